/*
 * Renders a row of riders, one for each requested animator state, and saves a screenshot to look
 * at. The environment steers it: STATES lists the states and the test is skipped without it, while
 * the other variables have defaults. The riders stand along z, the camera looks at the middle of
 * the row, and the window runs some frames before the picture is taken so that the clips have
 * advanced.
 */
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include "platform/core/core.h"
#include "platform/render/window.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/primitives.h"
#include "platform/physics/rigidbody.h"
#include "platform/anim/animator.h"
using namespace gb;
TEST(ScratchView, Shots) {
  const char* states = getenv("STATES");
  if (!states) GTEST_SKIP();
  EngineOptions o; o.headless = false; o.seed = 1; o.screenWidth = 1200; o.screenHeight = 500;
  Engine e(o);
  ASSERT_EQ(Window::open(e, 1200, 500, "view", {false, 0, true}), "");
  // Splits at the commas: "1,5,9" gives 1, 5 and 9. A piece that is not a number reads as 0.
  std::vector<int> st; { std::string s = states; size_t p = 0; while (p < s.size()) { size_t c = s.find(',', p); if (c == std::string::npos) c = s.size(); st.push_back(atoi(s.substr(p, c-p).c_str())); p = c + 1; } }
  float spacing = 2.2f;
  float mid = (st.size() - 1) * spacing / 2;
  auto& cam = e.scene().createObject("Main Camera");
  cam.setTag("MainCamera");
  auto* c = cam.addComponent<Camera>(); c->fieldOfView = 30;
  float dist = getenv("DIST") ? atof(getenv("DIST")) : 12;
  float yaw = getenv("YAW") ? atof(getenv("YAW")) : 0;
  float hgt = getenv("HGT") ? atof(getenv("HGT")) : 2;
  Vec3 target(0, 0.9f, mid);
  // Yaw 0 puts the camera on the +x side, and HGT counts from the target's height of 0.9, so the
  // default 2 means y 2.9.
  cam.transform().setPosition(target + Vec3(dist * std::cos(yaw*kDeg2Rad), hgt, dist * std::sin(yaw*kDeg2Rad)));
  cam.transform().setRotation(lookRotation(target - cam.transform().position()));
  { auto& g = e.scene().createObject("ground"); g.transform().setLocalScale({3, 1, 3}); g.transform().setPosition({0, 0, mid}); g.addComponent<MeshFilter>()->mesh = primitiveMesh("plane"); g.addComponent<MeshRenderer>()->material.color = {0.5f, 0.8f, 0.4f, 1}; }
  std::string racer = getenv("RACER") ? getenv("RACER") : "0";
  for (size_t k = 0; k < st.size(); ++k) {
    SceneObject* r = e.scene().instantiate("Characters/PlayerBoard_" + (racer == "all" ? std::to_string(k % 4) : racer));
    r->transform().setPosition({0, 0, k * spacing});
    // Kinematic, so that gravity does not move the racer out of the row.
    r->getComponent<Rigidbody>()->isKinematic = true;
    Transform* pl = r->transform().find("player");
    pl->sceneObject().getComponent<Animator>()->setInteger("state", st[k]);
    if (st[k] == 1 || st[k] == 6 || st[k] == 8 || st[k] == 9) pl->setLocalPosition({-0.076f, 0.02f, 0});
  }
  Window& w = *Window::get(e);
  float t = getenv("T") ? atof(getenv("T")) : 0.7f;
  // T is turned into frames at 60 a second: 0.5 runs 30.
  for (int i = 0; i < int(t * 60); ++i) w.frame();
  printf("%s\n", w.saveScreenshot(getenv("OUT") ? getenv("OUT") : "/tmp/riders.png").c_str());
}
