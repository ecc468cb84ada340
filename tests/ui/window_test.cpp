// The UI drawn by the real renderer under a GL ES 3 context (Xvfb in CI),
// read back pixel by pixel.
#include "platform/ui/ui.h"
#include "render/render_fixture.h"

namespace {

using gb::Color;
using gb::Vec2;

bool near(Color a, Color b) {
  return std::abs(a.r - b.r) < 0.1f && std::abs(a.g - b.g) < 0.1f && std::abs(a.b - b.b) < 0.1f;
}

// Holds only references, so the engine must outlive it. The canvas has to exist before the
// backdrop, because image() puts its objects under it.
struct UiScene {
  gb::Engine& e;
  gb::SceneObject& canvas;
  explicit UiScene(gb::Engine& engine) : e(engine), canvas(engine.scene().createObject("Canvas")) {
    canvas.addComponent<gb::Canvas>();
    gbtest::sideCamera(e);
    // A black backdrop over the whole screen, so that only UI shows.
    image("backdrop", {0, 0, 0, 1}).rectTransform().stretchToParent();
  }
  // Without a parent the image goes directly under the canvas. The scene owns the object; callers
  // just borrow the reference.
  gb::Image& image(const std::string& name, Color c, gb::SceneObject* parent = nullptr) {
    gb::SceneObject& o = e.scene().createObject(name, &(parent ? *parent : canvas).transform());
    auto* img = o.addComponent<gb::Image>();
    img->color = c;
    return *img;
  }
};

TEST(UiWindow, HalfFilledImageCoversHalfItsRectangle) {
  GB_NEED_WINDOW(we, 160, 120);
  UiScene s(*we.engine);
  gb::Image& bar = s.image("Fill", {1, 0, 0, 1});
  bar.rectTransform().setSizeDelta({100, 40});  // x 30..130, y 40..80
  bar.imageType = gb::ImageType::Filled;
  bar.setFillAmount(0.5f);
  we.engine->runFrames(1);
  gb::Renderer& r = we.renderer();
  int red = 0, inside = 0;
  for (int y = 40; y < 80; ++y)
    for (int x = 30; x < 130; ++x) {
      ++inside;
      Color c = r.readPixel(x, y);
      bool isRed = near(c, {1, 0, 0, 1});
      red += isRed;
      // Half of the 100-wide bar ends at x = 80. The columns 78 to 82 may blend and are not
      // checked one by one.
      if (x < 78 || x > 82) {  // away from the filtered edge
        EXPECT_EQ(isRed, x < 80) << x << "," << y;
      }
    }
  // The slack of 0.02 is 80 of the 4000 pixels, or two columns of 40.
  EXPECT_NEAR(double(red) / inside, 0.5, 0.02);
  EXPECT_TRUE(near(r.readPixel(20, 60), {0, 0, 0, 1}));
}

TEST(UiWindow, TextGlyphsLandInsideTheirRectangle) {
  GB_NEED_WINDOW(we, 160, 120);
  UiScene s(*we.engine);
  gb::SceneObject& o = s.e.scene().createObject("GoldText", &s.canvas.transform());
  auto* t = o.addComponent<gb::Text>();
  t->text = "1250";
  t->style.fontSize = 28;
  t->style.alignment = gb::TextAnchor::MiddleCenter;
  t->rectTransform().setSizeDelta({90, 40});  // x 35..125, y 40..80
  we.engine->runFrames(1);
  gb::Renderer& r = we.renderer();
  int lit = 0;
  // Scans the whole window, not just the rectangle, so a glyph that strays outside is caught.
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x)
      if (r.readPixel(x, y).r > 0.3f) {
        ++lit;
        EXPECT_TRUE(x >= 35 && x < 125 && y >= 40 && y < 80) << "lit pixel at " << x << "," << y;
      }
  // Without this a frame with no text at all would pass the loop above.
  EXPECT_GT(lit, 100) << "the digits show";
}

// A glyph first needed after its font page went to the GPU: only the rows it
// changed are sent, and it shows.
TEST(UiWindow, NewGlyphsShowAndSendOnlyTheirRows) {
  GB_NEED_WINDOW(we, 160, 120);
  UiScene s(*we.engine);
  gb::SceneObject& o = s.e.scene().createObject("Label", &s.canvas.transform());
  auto* t = o.addComponent<gb::Text>();
  t->text = "1";
  t->style.fontSize = 28;
  t->style.alignment = gb::TextAnchor::MiddleLeft;
  t->rectTransform().setSizeDelta({150, 40});  // x 5..155, y 40..80
  // Counts pixels in the right half whose red byte is above 80. The data has four bytes per pixel,
  // row by row, hence (y * w + x) * 4.
  auto litRight = [&] {
    int w = 0, h = 0, lit = 0;
    std::vector<uint8_t> px = we.renderer().readPixels(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = w / 2; x < w; ++x) lit += px[(static_cast<size_t>(y) * w + x) * 4] > 80;
    return lit;
  };
  // Draws the first digit and gets the font page sent before the measured frame, so that first
  // upload is not counted below.
  we.engine->runFrames(2);
  EXPECT_EQ(litRight(), 0) << "one digit at the left";
  t->text = "1 WMQ";
  we.engine->runFrames(1);
  EXPECT_GT(litRight(), 100) << "the new letters show";
  // A full page of 1024 x 1024 at four bytes per pixel, about 4 MB; the new glyphs must need less
  // than a quarter of it.
  const size_t page = 1024 * 1024 * 4;
  EXPECT_LT(we.renderer().stats().uploadBytes, page / 4) << "their rows, not the whole page";
}

TEST(UiWindow, CanvasGroupAtAlphaZeroHidesItsSubtree) {
  GB_NEED_WINDOW(we, 160, 120);
  UiScene s(*we.engine);
  gb::SceneObject& panel = s.e.scene().createObject("Settle", &s.canvas.transform());
  auto* group = panel.addComponent<gb::CanvasGroup>();
  gb::Image& flag = s.image("Flag", {0, 1, 0, 1}, &panel);
  // Centred, this covers x 50..110 and y 30..90, and the blue child covers x 70..90 and y 50..70.
  // So (60,60) shows only the flag and (80,60) the child.
  flag.rectTransform().setSizeDelta({60, 60});
  gb::Image& deeper = s.image("Deeper", {0, 0, 1, 1}, &flag.sceneObject());
  deeper.rectTransform().setSizeDelta({20, 20});
  gb::Renderer& r = we.renderer();

  we.engine->runFrames(1);
  EXPECT_TRUE(near(r.readPixel(60, 60), {0, 1, 0, 1}));
  EXPECT_TRUE(near(r.readPixel(80, 60), {0, 0, 1, 1}));
  // Set on the panel alone, yet both the flag and the image nested inside it must vanish.
  group->setAlpha(0);
  we.engine->runFrames(1);
  EXPECT_TRUE(near(r.readPixel(60, 60), {0, 0, 0, 1}));
  EXPECT_TRUE(near(r.readPixel(80, 60), {0, 0, 0, 1}));
  group->setAlpha(0.5f);
  we.engine->runFrames(1);
  // Half-transparent green over the black backdrop gives 0.5 green.
  EXPECT_TRUE(near(r.readPixel(60, 60), {0, 0.5f, 0, 1}));
}

}  // namespace
