#pragma once
// Helpers for the render tests: small scenes and a window under Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/core/core.h"
#include "platform/render/camera.h"
#include "platform/render/line_renderer.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/primitives.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"

namespace gbtest {

// A camera on +x looking along -x (the game's side-on view), tagged as main.
inline gb::Camera& sideCamera(gb::Engine& e, gb::Vec3 pos = {10, 0, 0}) {
  gb::SceneObject& o = e.scene().createObject("Main Camera");
  o.setTag("MainCamera");
  o.transform().setPosition(pos);
  o.transform().setRotation(gb::lookRotation({-1, 0, 0}));
  return *o.addComponent<gb::Camera>();
}

inline gb::MeshRenderer& meshObject(gb::Engine& e, const std::string& primitive, gb::Vec3 pos,
                                    gb::Color color = {1, 1, 1, 1},
                                    const std::string& name = "thing") {
  gb::SceneObject& o = e.scene().createObject(name);
  o.transform().setPosition(pos);
  o.addComponent<gb::MeshFilter>()->mesh = gb::primitiveMesh(primitive);
  auto* r = o.addComponent<gb::MeshRenderer>();
  r->material.color = color;
  return *r;
}

// A windowed engine drawing offscreen at a small size; skips when there is
// no display at all, and fails when there is one but no window opens.
struct WindowedEngine {
  std::unique_ptr<gb::Engine> engine;
  bool open(int w = 160, int h = 120, int samples = 0) {
    if (!std::getenv("DISPLAY")) return false;
    gb::EngineOptions o;
    o.headless = false;
    o.screenWidth = w;
    o.screenHeight = h;
    engine = std::make_unique<gb::Engine>(o);
    gb::WindowOptions wo;
    wo.hidden = true;
    wo.vsync = false;
    wo.msaaSamples = samples;
    std::string err = gb::Window::open(*engine, w, h, "render test", wo);
    EXPECT_EQ(err, "");
    return err.empty();
  }
  gb::Renderer& renderer() { return engine->service<gb::Renderer>(); }
};

#define GB_NEED_WINDOW(we, ...)                                \
  gbtest::WindowedEngine we;                                   \
  if (!we.open(__VA_ARGS__)) {                                 \
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY"; \
    return;                                                    \
  }

}  // namespace gbtest
