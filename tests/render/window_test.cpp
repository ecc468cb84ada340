// Drawing under a real GL ES 3 context (Xvfb in CI): pixels read back.
#include <filesystem>

#include <SDL2/SDL.h>

#include "platform/input/platform_events.h"
#include "platform/render/gl.h"
#include "platform/render/ui_draw.h"
#include "render_fixture.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

using gb::Color;
using gb::Vec3;

bool isRed(Color c) {
  return c.r > 0.6f && c.g < 0.25f && c.b < 0.25f;
}

// Frames of a 100-tick period: early ones wait for their slot on the grid,
// late ones go at once and never wait a whole extra period.
TEST(FramePacer, LateFramesGoAtOnceAndEarlyOnesKeepTheGrid) {
  struct Step {
    uint64_t now;    // when the frame's work ended
    uint64_t until;  // when it may be followed by the next
  };
  const Step steps[] = {
      {1000, 1000},                // the first frame sets the grid
      {1040, 1100},                // early: waits for its slot
      {1160, 1200}, {1303, 1303},  // 3 ticks late: shown at once, a new grid from here
      {1390, 1403}, {1600, 1600},  // a whole frame late: still no extra wait
      {1650, 1700},
  };
  gb::FramePacer p;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_EQ(p.deadline(s.now, 100), s.until);
  }
}

TEST(Window, RedBoxAtTheCentreIsRed) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  gbtest::sideCamera(e, {5, 0, 0});
  gbtest::meshObject(e, "box", {0, 0, 0}, {1, 0, 0, 1});
  e.runFrames(1);
  Color centre = we.renderer().readPixel(80, 60);
  EXPECT_TRUE(isRed(centre)) << centre.r << " " << centre.g << " " << centre.b;
  // Around it, the sky: bluish and brighter at the top than the box.
  Color top = we.renderer().readPixel(80, 115);
  EXPECT_GT(top.b, top.r);
  EXPECT_FALSE(isRed(top));
  // Moved, it is drawn where it now is (and no longer where it was).
  e.scene().find("thing")->transform().setPosition({0, 0, 2.5f});
  e.runFrames(1);
  EXPECT_FALSE(isRed(we.renderer().readPixel(80, 60)));
  EXPECT_TRUE(isRed(we.renderer().readPixel(132, 60)));
  EXPECT_EQ(gb::gl::errorCount(), 0);
}

// The GPU keeps a mesh once it is drawn; an edit after that is drawn as
// edited, however the object got there (still, moved, mirrored).
TEST(Window, MeshesChangedAfterTheirUploadAreDrawnChanged) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  gbtest::sideCamera(e, {5, 0, 0});
  auto mesh = std::make_shared<gb::Mesh>(*gb::primitiveMesh("box"));
  auto& r = gbtest::meshObject(e, "box", {0, 0, 0}, {1, 0, 0, 1});
  r.sceneObject().getComponent<gb::MeshFilter>()->mesh = mesh;
  e.runFrames(2);
  ASSERT_TRUE(isRed(we.renderer().readPixel(80, 60)));
  ASSERT_EQ(we.renderer().stats().uploadBytes, 0u) << "drawn from the GPU's copy";
  struct Case {
    const char* what;
    std::function<void()> change;
    int x, y;  // a pixel that is red after it, and the centre is not (x < 0: it is)
  };
  const Case cases[] = {
      {"vertices moved up by code",
       [&] {
         for (gb::Vec3& v : mesh->vertices) v.y += 1.5f;
         mesh->markChanged();
       },
       80, 100},
      {"and back",
       [&] {
         for (gb::Vec3& v : mesh->vertices) v.y -= 1.5f;
         mesh->markChanged();
       },
       -1, 0},
      {"the object moved right",
       [&] {
         r.transform().setPosition({0, 0, 2.5f});
       },
       132, 60},
      {"moved back and mirrored",
       [&] {
         r.transform().setPosition({0, 0, 0});
         r.transform().setLocalScale({1, 1, -1});
       },
       -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    e.runFrames(1);
    if (c.x < 0) {
      EXPECT_TRUE(isRed(we.renderer().readPixel(80, 60)));
    } else {
      EXPECT_FALSE(isRed(we.renderer().readPixel(80, 60)));
      EXPECT_TRUE(isRed(we.renderer().readPixel(c.x, c.y)));
    }
  }
  r.material.color = {0, 0, 1, 1};
  e.runFrames(1);
  Color c = we.renderer().readPixel(80, 60);
  EXPECT_GT(c.b, 0.5f) << "recoloured";
  EXPECT_LT(c.r, 0.3f);
  EXPECT_EQ(gb::gl::errorCount(), 0);
}

TEST(Window, LinesAndTexturedMeshesDraw) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  gbtest::sideCamera(e, {5, 0, 0});
  // A red stroke across the upper half, screen left to right.
  auto* line = e.scene().createObject("line").addComponent<gb::LineRenderer>();
  line->positions = {{0, 1.5f, -2}, {0, 1.5f, 0}, {0, 1.5f, 2}};
  line->startWidth = line->endWidth = 0.3f;
  line->startColor = line->endColor = {1, 0, 0, 1};
  line->numCapVertices = line->numCornerVertices = 2;
  // A quad below it facing the camera (+x), textured black | white.
  auto& q = gbtest::meshObject(e, "quad", {0, -1, 0});
  q.transform().setRotation(gb::lookRotation({-1, 0, 0}));
  q.transform().setLocalScale(Vec3(2));
  q.material.lit = false;
  auto tex = std::make_shared<gb::Texture>();
  tex->width = 2;
  tex->height = 1;
  tex->linearFilter = false;
  tex->rgba = {0, 0, 0, 255, 255, 255, 255, 255};
  q.material.texture = tex;
  e.runFrames(1);
  gb::Camera& cam = *e.scene().find("Main Camera")->getComponent<gb::Camera>();
  for (float z : {-1.5f, 0.0f, 1.5f}) {
    Vec3 p = cam.worldToScreenPoint({0, 1.5f, z});
    EXPECT_TRUE(isRed(we.renderer().readPixel(int(p.x), int(p.y)))) << "line at z " << z;
  }
  // Texture u runs with screen x for a quad that faces the camera.
  Vec3 left = cam.worldToScreenPoint({0, -1, -0.5f}), right = cam.worldToScreenPoint({0, -1, 0.5f});
  EXPECT_LT(we.renderer().readPixel(int(left.x), int(left.y)).r, 0.1f);
  EXPECT_GT(we.renderer().readPixel(int(right.x), int(right.y)).r, 0.9f);
  EXPECT_EQ(gb::gl::errorCount(), 0);
}

TEST(Window, LeftHandedViewAndFaceCulling) {
  struct Case {
    const char* what;
    Vec3 cameraPos, lookDir, boxPos;
    int px;  // where the box must show along the screen's x
  };
  // The view is 4:3 with a 60 degree vertical field: at distance 5 the screen
  // spans z from -3.85 to 3.85.
  const Case cases[] = {
      // A camera on +x looking at -x shows +z as screen right.
      {"+z is screen right", {5, 0, 0}, {-1, 0, 0}, {0, 0, 2.5f}, 132},
      {"-z is screen left", {5, 0, 0}, {-1, 0, 0}, {0, 0, -2.5f}, 28},
      {"from -x, +z is screen left", {-5, 0, 0}, {1, 0, 0}, {0, 0, 2.5f}, 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GB_NEED_WINDOW(we, 160, 120);
    gb::Engine& e = *we.engine;
    gb::Camera& cam = gbtest::sideCamera(e, c.cameraPos);
    cam.transform().setRotation(gb::lookRotation(c.lookDir));
    auto& box = gbtest::meshObject(e, "box", c.boxPos, {1, 0, 0, 1});
    box.material.lit = false;
    box.transform().setLocalScale(Vec3(0.5f));
    e.runFrames(1);
    EXPECT_TRUE(isRed(we.renderer().readPixel(c.px, 60)));
    EXPECT_FALSE(isRed(we.renderer().readPixel(160 - c.px, 60)));
  }
  // A quad faces -z: seen from -z, culled from behind unless double-sided.
  for (bool doubleSided : {false, true}) {
    GB_NEED_WINDOW(we, 160, 120);
    gb::Engine& e = *we.engine;
    gb::Camera& cam = gbtest::sideCamera(e, {0, 0, 3});
    cam.transform().setRotation(gb::lookRotation({0, 0, -1}));
    auto& q = gbtest::meshObject(e, "quad", {0, 0, 0}, {1, 0, 0, 1});
    q.material.doubleSided = doubleSided;
    q.material.lit = false;
    e.runFrames(1);
    EXPECT_EQ(isRed(we.renderer().readPixel(80, 60)), doubleSided) << "from behind";
    cam.transform().setPosition({0, 0, -3});
    cam.transform().setRotation(gb::lookRotation({0, 0, 1}));
    e.runFrames(1);
    EXPECT_TRUE(isRed(we.renderer().readPixel(80, 60))) << "from the front";
  }
}

TEST(Window, FogFadesFarThingsIntoTheSky) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  gbtest::sideCamera(e, {5, 0, 0});
  auto* rs = e.scene().createObject("look").addComponent<gb::RenderSettings>();
  rs->fogStart = 10;
  rs->fogEnd = 50;
  auto& near = gbtest::meshObject(e, "box", {0, 0, -1.5f}, {1, 0, 0, 1});
  auto& far = gbtest::meshObject(e, "box", {-95, 0, 20}, {1, 0, 0, 1});
  far.transform().setLocalScale(Vec3(20));
  e.runFrames(1);
  gb::Vec3 nearPx = e.scene()
                        .find("Main Camera")
                        ->getComponent<gb::Camera>()
                        ->worldToScreenPoint(near.transform().position());
  gb::Vec3 farPx = e.scene()
                       .find("Main Camera")
                       ->getComponent<gb::Camera>()
                       ->worldToScreenPoint(far.transform().position());
  Color n = we.renderer().readPixel(int(nearPx.x), int(nearPx.y));
  Color f = we.renderer().readPixel(int(farPx.x), int(farPx.y));
  EXPECT_TRUE(isRed(n));
  EXPECT_FALSE(isRed(f)) << f.r << " " << f.g << " " << f.b;
  EXPECT_GT(f.b, 0.6f) << "it has become the sky's colour";
}

TEST(Window, UiDrawsLastInScreenPixelsWithAlpha) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  gbtest::sideCamera(e, {5, 0, 0});
  gbtest::meshObject(e, "box", {0, 0, 0}, {1, 0, 0, 1}).transform().setLocalScale(Vec3(3));
  auto& ui = e.service<gb::UiDrawList>();
  // A green rectangle over the box's centre, and a half-transparent white one.
  ui.addRect(nullptr, {70, 50}, {90, 70}, {0, 0}, {1, 1}, {0, 1, 0, 1});
  ui.addRect(nullptr, {0, 0}, {20, 20}, {0, 0}, {1, 1}, {1, 1, 1, 0.5f});
  // A textured quad: left half black, right half white, clipped to x < 130.
  auto tex = std::make_shared<gb::Texture>();
  tex->width = 2;
  tex->height = 1;
  tex->linearFilter = false;
  tex->rgba = {0, 0, 0, 255, 255, 255, 255, 255};
  ui.addRect(tex, {100, 90}, {140, 110}, {0, 0}, {1, 1}, {1, 1, 1, 1});
  gb::UiQuad clipped = ui.quads().back();
  ui.clear();
  ui.addRect(nullptr, {70, 50}, {90, 70}, {0, 0}, {1, 1}, {0, 1, 0, 1});
  ui.addRect(nullptr, {0, 0}, {20, 20}, {0, 0}, {1, 1}, {1, 1, 1, 0.5f});
  clipped.clip = {0, 0, 130, 120};
  ui.add(clipped);
  e.runFrames(1);
  gb::Renderer& r = we.renderer();
  Color g = r.readPixel(80, 60);
  EXPECT_GT(g.g, 0.9f);
  EXPECT_LT(g.r, 0.1f);
  Color sky = r.readPixel(150, 5), blend = r.readPixel(10, 10);
  // Half white over the background: halfway between it and white.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(blend[i], (sky[i] + 1.0f) * 0.5f, 0.06f) << i;
  EXPECT_LT(r.readPixel(105, 100).r, 0.05f) << "texel 0 is black";
  EXPECT_GT(r.readPixel(125, 100).r, 0.95f) << "texel 1 is white";
  Color outside = r.readPixel(135, 100);
  EXPECT_LT(outside.r, 0.95f) << "clipped away: the sky shows";
  EXPECT_EQ(r.stats().uiDrawCalls, 2) << "the two plain quads share a call";
  EXPECT_EQ(gb::gl::errorCount(), 0);
}

TEST(Window, ScreenshotIsAPngOfTheLastFrame) {
  GB_NEED_WINDOW(we, 64, 48, 4);
  gb::Engine& e = *we.engine;
  gbtest::sideCamera(e, {3, 0, 0});
  gbtest::meshObject(e, "sphere", {0, 0, 0}, {1, 0, 0, 1});
  e.runFrames(2);
  gb::Window* win = gb::Window::get(e);
  ASSERT_NE(win, nullptr);
  auto file = std::filesystem::temp_directory_path() / "gb_render_shot.png";
  EXPECT_EQ(win->saveScreenshot(file.string()), "");
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(file.string().c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  const unsigned char* c = px + (24 * 64 + 32) * 4;  // centre (rows from the top)
  EXPECT_GT(c[0], 150);
  EXPECT_LT(c[1], 70);
  EXPECT_EQ(px[3], 255) << "opaque";
  stbi_image_free(px);
  std::filesystem::remove(file);
  EXPECT_NE(win->saveScreenshot("/nonexistent-dir/shot.png"), "");
}

TEST(Window, CloseResizeAndFullscreenEvents) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  gb::Window* win = gb::Window::get(e);
  SDL_SetWindowSize(win->sdlWindow(), 200, 100);
  ev.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.service<gb::PlatformEvents>().dispatch(ev);
  EXPECT_EQ(e.screenWidth(), int(200 * win->pixelScale()));
  EXPECT_EQ(e.screenHeight(), int(100 * win->pixelScale()));
  e.runFrames(1);
  int w = 0, h = 0;
  we.renderer().readPixels(w, h);
  EXPECT_EQ(w, e.screenWidth()) << "the offscreen frame follows the window";

  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F11;
  e.service<gb::PlatformEvents>().dispatch(key);
  EXPECT_TRUE(win->fullscreen());
  e.service<gb::PlatformEvents>().dispatch(key);
  EXPECT_FALSE(win->fullscreen());

  ev.window.event = SDL_WINDOWEVENT_CLOSE;
  e.service<gb::PlatformEvents>().dispatch(ev);
  EXPECT_TRUE(e.quitRequested());
}

}  // namespace

namespace {

TEST(Window, ParticlesFaceTheCamera) {
  GB_NEED_WINDOW(we, 160, 120);
  gb::Engine& e = *we.engine;
  gb::Camera& cam = gbtest::sideCamera(e, {5, 0, 0});
  gb::SceneObject& o = e.scene().createObject("puff");
  auto* ps = o.addComponent<gb::ParticleSystem>();
  ps->playOnAwake = false;
  ps->startSpeed = {0, 0};
  ps->startLifetime = {10, 10};
  ps->startSize = {2, 2};
  ps->startColor = {1, 0, 0, 1};
  ps->shape = gb::ParticleShape::Point;
  ps->radius = 0;
  ps->emit(5);
  e.runFrames(1);
  EXPECT_TRUE(isRed(we.renderer().readPixel(80, 60)));
  // Seen from another side, still a disc facing the camera.
  cam.transform().setPosition({0, 0, -5});
  cam.transform().setRotation(gb::lookRotation({0, 0, 1}));
  e.runFrames(1);
  EXPECT_TRUE(isRed(we.renderer().readPixel(80, 60)));
  EXPECT_EQ(gb::gl::errorCount(), 0);
}

}  // namespace
