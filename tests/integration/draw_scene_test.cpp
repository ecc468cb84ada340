// The drawing scene headless through the real content: scripted strokes
// become bars, balls rest on them or roll into the basket, reset clears all.
#include <gtest/gtest.h>

#include "drawing/balls.h"
#include "drawing/drawing_scene.h"
#include "lines/draw_3d_line.h"
#include "lines/line_helper.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/text.h"

namespace gb {
namespace {

// Boots the drawing scene from its real content with a fixed seed, draws on it by touch script,
// and inspects the bar, its colliders, the balls, the basket and the log. Script positions are in
// screen pixels, so a stroke only fits the screen size passed in here. Each test boots its own
// engine, loads one script and then runs game time past the moments of interest. The helpers after
// this one look the bar up afresh on every call.
std::unique_ptr<Engine> bootDrawScene(int w = 1280, int h = 720) {
  EngineOptions o;
  o.seed = 3;
  o.screenWidth = w;
  o.screenHeight = h;
  auto engine = std::make_unique<Engine>(o);
  engine->service<Renderer>().visibilityOnly = true;
  engine->scene().loadScene("Scenes/draw");
  return engine;
}

// The scene must contain a bar, because the result of the search is dereferenced unchecked.
Draw3DLine& barOf(Engine& e) {
  return *e.scene().findObjectOfType<Draw3DLine>();
}
int boxesOf(Engine& e) {
  return static_cast<int>(barOf(e).sceneObject().getComponents<BoxCollider>().size());
}

// A V under the spout (1280 x 720): balls that drop into it stay.
const char* kValley =
    "0.5 down 60 330\n0.6 move 120 300\n0.7 move 180 270\n0.8 move 240 250\n"
    "0.9 move 300 270\n1.0 move 360 300\n1.1 move 420 330\n1.2 up\n";

TEST(DrawScene, AStrokeBuildsABarOfItsPointsAndABallRestsOnIt) {
  auto engine = bootDrawScene();
  LogCapture log;
  FingerService::of(*engine).loadScriptText(kValley, "valley.touch");
  Draw3DLine& bar = barOf(*engine);
  // Gives up after about 200 frames, over 3 s, while the stroke ends at 1.2 s. Stopping at the
  // build lets the checks below see the bar before further frames run.
  int frames = 0;
  while (bar.buildCount() == 0 && frames++ < 200) engine->frame(Engine::kHeadlessFrame);
  ASSERT_EQ(bar.buildCount(), 1);
  const int n = static_cast<int>(bar.points.size());
  // The down and the six moves each give one point; the up adds none.
  EXPECT_EQ(n, 7);
  // For 7 points this is 8 * 7 - 8 = 48 vertices and 48 * 7 - 60 = 276 indices, the same figures
  // as in the log line below.
  EXPECT_EQ(bar.mesh->vertices.size(), size_t(8 * n - 8));
  EXPECT_EQ(bar.mesh->triangles.size(), size_t(48 * n - 60));
  // At the end of the frame that built it.
  EXPECT_EQ(boxesOf(*engine), n - 1);
  EXPECT_EQ(log.count(LogLevel::Info,
                      "draw: bar 1 of 7 points: 48 vertices, 276 indices, "
                      "6 box colliders, 6 markers"),
            1);

  engine->simulate(8.0);
  EXPECT_GE(log.count("rests on the bar"), 2);
  // Every ball that dropped is still there, lying on the bar.
  auto balls = engine->scene().findObjectsOfType<DrawBall>();
  ASSERT_GE(balls.size(), 2u);
  for (DrawBall* b : balls) {
    Vec3 p = b->transform().position();
    // A ball more than 0.5 above the bar's highest point has not landed yet, so it proves nothing
    // either way.
    if (p.y > bar.mesh->bounds().max().y + 0.5f) continue;  // still falling
    EXPECT_GT(p.y, bar.mesh->bounds().min().y) << b->name() << " fell through the bar";
    EXPECT_EQ(p.z, 0.0f);
  }
}

// Fingers swept across the edges of what the pen draws on: a ray that
// passes an edge misses, and one that hits lands on the surface it hit,
// never thousands of units away.
TEST(DrawScene, FingerRaysAcrossEdgesHitTheSurfaceOrMiss) {
  auto engine = bootDrawScene();
  // A board smaller than the screen, so that its edges are in view.
  SceneObject* board = engine->scene().find("Board");
  ASSERT_NE(board, nullptr);
  board->transform().setLocalScale({0.04f, 0.03f, 1.0f});
  engine->frame(Engine::kHeadlessFrame);
  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  auto& physics = engine->service<PhysicsWorld>();
  int hits = 0, misses = 0, off = 0;
  std::string first;
  auto probe = [&](float x, float y) {
    Ray ray = cam->screenPointToRay({x, y, 0});
    RaycastHit hit;
    if (!physics.raycast(ray.origin, ray.direction, hit, PhysicsWorld::kInfinity,
                         PhysicsWorld::kDefaultRaycastLayers)) {
      ++misses;
      return;
    }
    ++hits;
    Bounds b = hit.collider->bounds();
    const Vec3 lo = b.min() - Vec3(0.01f), hi = b.max() + Vec3(0.01f);
    const Vec3 p = hit.point;
    bool on =
        p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
    if (!on && off++ == 0)
      first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") gave (" +
              std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) +
              ") on " + hit.collider->sceneObject().path();
  };
  // Rows and columns over the whole screen in fractions of a pixel, so that
  // every edge is crossed many times.
  for (float y : {0.0f, 10.0f, 20.0f, 240.0f, 450.0f, 600.0f, 719.0f})
    for (float x = 0; x <= 1280; x += 1.37f) probe(x, y);
  for (float x : {0.0f, 10.0f, 337.06f, 710.0f, 900.0f, 1279.0f})
    for (float y = 0; y <= 720; y += 0.93f) probe(x, y);
  EXPECT_GT(hits, 0);
  EXPECT_GT(misses, 0);
  EXPECT_EQ(off, 0) << first;
}

TEST(DrawScene, ARampLeadsBallsIntoTheBasketAndResetClearsEverything) {
  auto engine = bootDrawScene();
  LogCapture log;
  FingerService::of(*engine).loadScriptText(
      "0.3 down 60 420\n0.4 move 200 350\n0.5 move 350 270\n0.6 move 500 190\n"
      "0.7 move 590 150\n0.8 up\n12.0 tap Reset\n",
      "ramp.touch");
  // Stops before the tap on Reset at 12.0 so that the catches can be read first. The further
  // second below takes the run to 12.5, past the tap.
  engine->simulate(11.5);
  auto* basket = engine->scene().findObjectOfType<BallBasket>();
  ASSERT_NE(basket, nullptr);
  EXPECT_GE(basket->caught, 2);
  ASSERT_TRUE(basket->counter);
  EXPECT_EQ(basket->counter->text, std::to_string(basket->caught));
  // Each catch logs one line, so the log and the counter have to agree.
  EXPECT_EQ(log.count("caught ("), basket->caught);

  engine->simulate(1.0);
  EXPECT_EQ(log.count("draw: reset"), 1);
  EXPECT_EQ(basket->caught, 0);
  EXPECT_EQ(basket->counter->text, "0");
  EXPECT_TRUE(barOf(*engine).mesh->vertices.empty());
  EXPECT_EQ(boxesOf(*engine), 0);
  // Allows one ball because the scene runs on for about half a second after the reset.
  EXPECT_LE(engine->scene().findObjectsOfType<DrawBall>().size(), 1u);
}

TEST(DrawScene, OnATallPhoneScreenTheAreaSpoutAndBasketStayInView) {
  auto engine = bootDrawScene(720, 1280);
  // Frames have to run before the camera is read, so that the layout can adjust to the tall
  // screen.
  engine->runFrames(2);
  auto* layout = engine->scene().findObjectOfType<DrawingLayout>();
  ASSERT_NE(layout, nullptr);
  Camera* cam = Camera::main();
  ASSERT_NE(cam, nullptr);
  for (const char* name : {"Spout", "Basket"}) {
    SceneObject* o = engine->scene().find(name);
    ASSERT_NE(o, nullptr);
    Vec3 s = cam->worldToScreenPoint(o->transform().position());
    EXPECT_GT(s.x, 0) << name;
    EXPECT_LT(s.x, 720) << name;
    EXPECT_GT(s.y, 0) << name;
    EXPECT_LT(s.y, 1280) << name;
  }
  // A stroke across the area still builds a bar.
  FingerService::of(*engine).loadScriptText(
      "0.1 down 100 300\n0.2 move 400 250\n0.3 move 650 200\n0.4 up\n", "phone.touch");
  engine->simulate(1.0);
  EXPECT_EQ(barOf(*engine).buildCount(), 1);
  // One box per segment, compared with the bar's own point count and not a fixed number.
  EXPECT_EQ(boxesOf(*engine), static_cast<int>(barOf(*engine).points.size()) - 1);
}

}  // namespace
}  // namespace gb
