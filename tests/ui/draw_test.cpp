// What the UI pass puts into the draw list: images (simple, filled,
// nine-slice), canvas group alpha, hierarchy order, texts and world texts.
#include "platform/render/camera.h"
#include "platform/tween/tween.h"
#include "ui_fixture.h"

namespace gb::test {
namespace {

// Gives a fully opaque white sprite that covers its whole texture, so an uncropped image has uv
// from 0 to 1. border holds the slice margins in pixels; the default of zero leaves nothing to
// slice.
SpritePtr whiteSprite(int w, int h, Vec4 border = Vec4(0.0f)) {
  auto tex = std::make_shared<Texture>();
  tex->name = "white";
  tex->width = w;
  tex->height = h;
  // Four bytes per pixel: 8 x 8 needs 256. Widening w first keeps the product out of int
  // arithmetic.
  tex->rgba.assign(size_t(w) * h * 4, 255);
  auto s = std::make_shared<Sprite>();
  s->name = "white";
  s->texture = tex;
  s->width = w;
  s->height = h;
  s->border = border;
  return s;
}

struct DrawTest : UiFixture {
  // A 200 x 100 image at the screen centre: (540,310)-(740,410).
  Image& image(const std::string& name = "img", SceneObject* parent = nullptr) {
    auto* img = centred(name, {0, 0}, {200, 100}, parent).sceneObject().addComponent<Image>();
    img->setSprite(whiteSprite(8, 8));
    return *img;
  }
  // Runs one frame so the UI pass sees the latest component changes, then returns the quads by
  // reference. Call it again after each change.
  const std::vector<UiQuad>& frame() {
    engine.runFrames(1);
    return quads();
  }
};

TEST_F(DrawTest, FilledImageCoversItsFillAmount) {
  // Origin 0 fills from the left and origin 1 from the right: a quarter of 200 is 50 pixels, so
  // the second case starts at 740 - 50 = 690. Amounts of zero or less must give no quad at all.
  struct Case {
    float amount;
    int origin;
    int quads;
    Rect bounds;
    float uMin, uMax;
  } cases[] = {
      {0.5f, 0, 1, {{540, 310}, {640, 410}}, 0, 0.5f},
      {0.25f, 1, 1, {{690, 310}, {740, 410}}, 0.75f, 1},
      {1.0f, 0, 1, {{540, 310}, {740, 410}}, 0, 1},
      {1.5f, 0, 1, {{540, 310}, {740, 410}}, 0, 1},  // held at 1
      {0.0f, 0, 0, {}, 0, 0},
      {-0.2f, 0, 0, {}, 0, 0},
  };
  Image& img = image();
  img.imageType = ImageType::Filled;
  for (const Case& c : cases) {
    img.setFillAmount(c.amount);
    EXPECT_GE(img.fillAmount(), 0.0f);
    EXPECT_LE(img.fillAmount(), 1.0f);
    img.fillOrigin = c.origin;
    const auto& q = frame();
    // ASSERT ends the test on a wrong count, so q[0] below is not read from an empty list.
    ASSERT_EQ(int(q.size()), c.quads) << c.amount;
    if (!c.quads) continue;
    EXPECT_TRUE(rectNear(quadBounds(q[0]), c.bounds)) << c.amount;
    // The uv range is cropped by the same share as the rectangle, so a partial fill reveals the
    // image instead of squeezing it.
    EXPECT_NEAR(q[0].v[0].uv.x, c.uMin, 1e-6f) << c.amount;
    EXPECT_NEAR(q[0].v[1].uv.x, c.uMax, 1e-6f) << c.amount;
  }
}

TEST_F(DrawTest, TweensDriveFillAndGroupAlphaWithinRange) {
  // The progress bar tweens its fill past 1 once the racer is beyond the
  // finish; the result screen fades groups with zero-length tweens.
  Image& img = image();
  img.imageType = ImageType::Filled;
  img.setFillAmount(0.5f);
  Tweens::fillTo(img, 1.4f, 0.2f).setEase(Ease::Linear);
  auto* group = img.sceneObject().addComponent<CanvasGroup>();
  // A zero-length fade takes effect at the next tween update. That update has to come before the
  // UI pass of the same frame, or the image would still show once.
  Tweens::fadeTo(*group, 0.0f, 0.0f);
  engine.runFrames(1);
  EXPECT_EQ(quads().size(), 0u) << "faded out at the first tween update";
  // 0.3 outlasts the 0.2 tween, so it has reached its end value of 1.4, which the image holds at
  // exactly 1.
  engine.simulate(0.3);
  EXPECT_EQ(img.fillAmount(), 1.0f);
  Tweens::fadeTo(*group, 1.0f, 0.0f);
  engine.runFrames(1);
  ASSERT_EQ(quads().size(), 1u);
  EXPECT_TRUE(rectNear(quadBounds(quads()[0]), {{540, 310}, {740, 410}}));
}

TEST_F(DrawTest, SlicedImageKeepsItsBorders) {
  Image& img = image();
  // Borders of 10 leave a 10 x 10 middle in the sprite. On the 200 x 100 rectangle the corners
  // stay 10 x 10 and the middle stretches to 180 x 80.
  img.setSprite(whiteSprite(30, 30, {10, 10, 10, 10}));
  img.imageType = ImageType::Sliced;
  const auto& q = frame();
  ASSERT_EQ(q.size(), 9u);
  EXPECT_TRUE(rectNear(quadBounds(q[0]), {{540, 310}, {550, 320}}));  // lower-left corner
  EXPECT_TRUE(rectNear(quadBounds(q[4]), {{550, 320}, {730, 400}}));  // stretched middle
  EXPECT_TRUE(rectNear(quadBounds(q[8]), {{730, 400}, {740, 410}}));  // upper-right corner
  // The lower-left corner shows the sprite's lower-left 10 x 10 pixels
  // (texture rows run top-down).
  EXPECT_NEAR(q[0].v[0].uv.y, 1.0f, 1e-6f);
  // v[2] is the quad's upper-right vertex. Ten pixels up from the bottom row gives v = 1 - 10/30 =
  // 20/30.
  EXPECT_NEAR(q[0].v[2].uv.x, 10.0f / 30, 1e-6f);
  EXPECT_NEAR(q[0].v[2].uv.y, 20.0f / 30, 1e-6f);

  img.fillCenter = false;
  EXPECT_EQ(frame().size(), 8u);
  // Smaller than two borders: the borders shrink together.
  img.rectTransform().setSizeDelta({10, 10});
  img.fillCenter = true;
  // The rectangle is now (635,355)-(645,365). Two borders need 20 pixels where only 10 exist, so
  // each is halved to 5.
  EXPECT_TRUE(rectNear(quadBounds(frame()[0]), {{635, 355}, {640, 360}}));
  // Without borders it draws as a simple image.
  img.setSprite(whiteSprite(30, 30));
  EXPECT_EQ(frame().size(), 1u);
}

TEST_F(DrawTest, NativeSizeAndPlainColour) {
  Image& img = image();
  img.setSprite(whiteSprite(30, 20));
  // Takes the sprite's 30 x 20 pixels as the size around the centre: 640 ± 15 and 360 ± 10. The
  // rectangle is current at once, without a frame.
  img.setNativeSize();
  EXPECT_TRUE(rectNear(img.rectTransform().screenRect(), {{625, 350}, {655, 370}}));
  // An image without a sprite still draws one quad, untextured and in its own colour.
  img.setSprite(nullptr);
  img.color = {0, 0, 1, 1};
  const auto& q = frame();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].texture, nullptr);
  EXPECT_EQ(q[0].v[0].color, Color(0, 0, 1, 1));
}

TEST_F(DrawTest, CanvasGroupAlphaMultipliesItsSubtree) {
  // deep sits under both groups and beside under neither. The two containers draw nothing
  // themselves, so at most two quads appear.
  SceneObject& outer = centred("outer", {0, 0}, {400, 400}).sceneObject();
  SceneObject& inner = centred("inner", {0, 0}, {300, 300}, &outer).sceneObject();
  Image& deep = image("deep", &inner);
  deep.color = {1, 0, 0, 0.8f};
  Image& beside = image("beside");
  (void)beside;
  auto* g1 = outer.addComponent<CanvasGroup>();
  auto* g2 = inner.addComponent<CanvasGroup>();
  // The alphas multiply down the tree: 0.8 * 0.5 * 0.5 = 0.2. A zero in either group removes
  // deep's quad entirely, leaving only beside.
  struct Case {
    float a1, a2;
    size_t quads;
    float deepAlpha;
  } cases[] = {
      {1, 1, 2, 0.8f}, {0.5f, 1, 2, 0.4f}, {0.5f, 0.5f, 2, 0.2f}, {0, 1, 1, 0}, {1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    g1->setAlpha(c.a1);
    g2->setAlpha(c.a2);
    const auto& q = frame();
    ASSERT_EQ(q.size(), c.quads) << c.a1 << " " << c.a2;
    // deep is drawn first, so q[0] is its quad only while both are present; with one quad q[0] is
    // beside.
    if (c.quads == 2) {
      EXPECT_NEAR(q[0].v[0].color.a, c.deepAlpha, 1e-6f);
    }
    EXPECT_EQ(q.back().v[0].color.a, 1.0f) << "outside the groups";
  }
  g1->setAlpha(3);
  EXPECT_EQ(g1->alpha(), 1.0f);
}

TEST_F(DrawTest, HierarchyOrderIsDrawOrder) {
  SceneObject& a = image("a").sceneObject();
  Image& a1 = image("a1", &a);
  Image& a2 = image("a2", &a);
  Image& b = image("b");
  Image& hidden = image("hidden", &a);
  hidden.sceneObject().setActive(false);
  a.getComponent<Image>()->color = {1, 0, 0, 1};
  a1.color = {0, 1, 0, 1};
  a2.color = {0, 0, 1, 1};
  b.color = {1, 1, 0, 1};
  auto order = [&] {
    std::vector<Color> out;
    for (const UiQuad& q : frame()) out.push_back(q.v[0].color);
    return out;
  };
  // A parent comes before its children, children follow sibling order, and a whole subtree ends
  // before the next sibling starts. The inactive image would have added a fifth colour.
  EXPECT_EQ(order(), (std::vector<Color>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}}));
  a2.transform().setSiblingIndex(0);
  EXPECT_EQ(order(), (std::vector<Color>{{1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}));
  // Switching off the parent also drops a1 and a2, though they are still active themselves.
  a.setActive(false);
  EXPECT_EQ(order(), (std::vector<Color>{{1, 1, 0, 1}}));
  EXPECT_EQ(ui().lastStats().quads, 1);
}

TEST_F(DrawTest, TextGlyphsLandInsideTheRectangleAsAligned) {
  RectTransform& rt = centred("GoldText", {0, 0}, {400, 100});
  Text& t = *rt.sceneObject().addComponent<Text>();
  t.text = "Gold 1250";
  t.style.fontSize = 32;
  const Rect box{{440, 310}, {840, 410}};
  // The nine anchors run left to right, then top to bottom: 5 gives column 2 and row 1, which is
  // right and middle.
  for (int a = 0; a < 9; ++a) {
    t.style.alignment = TextAnchor(a);
    const auto& q = frame();
    ASSERT_EQ(q.size(), 8u) << "one quad per visible glyph";
    Rect b = quadBounds(q[0]);
    for (const UiQuad& g : q) {
      Rect gb = quadBounds(g);
      b.min = glm::min(b.min, gb.min);
      b.max = glm::max(b.max, gb.max);
    }
    SCOPED_TRACE("alignment " + std::to_string(a));
    EXPECT_TRUE(box.contains(b.min) && box.contains(b.max));
    int col = a % 3, row = a / 3;
    float cx = (b.min.x + b.max.x) / 2, cy = (b.min.y + b.max.y) / 2;
    // Distance of the glyphs from the edges they align to.
    float gap[3][3] = {{b.min.x - box.min.x, std::abs(cx - 640), box.max.x - b.max.x},
                       {box.max.y - b.max.y, std::abs(cy - 360), b.min.y - box.min.y}};
    // The limits are loose because glyph shapes do not fill their line box, least of all
    // vertically.
    EXPECT_LT(gap[0][col], 4);
    EXPECT_LT(gap[1][row], 12);
    // Whole pixels: the glyphs stay sharp.
    EXPECT_EQ(q[0].v[0].position, glm::round(q[0].v[0].position));
  }
}

TEST_F(DrawTest, TextWrapsOutlinesShadowsAndFades) {
  RectTransform& rt = centred("Label", {0, 0}, {150, 300});
  Text& t = *rt.sceneObject().addComponent<Text>();
  t.text = "one two three four five";
  t.style.fontSize = 24;
  // The spaces draw nothing: 3 + 3 + 5 + 4 + 4 = 19 letters. The count is copied because later
  // frames change the list.
  size_t glyphs = frame().size();
  EXPECT_EQ(glyphs, 19u);
  EXPECT_GE(t.layout().lineCount(), 3);
  // Layout coordinates are relative to the rectangle's centre, so a width of 150 allows -75 to 75.
  EXPECT_GE(t.layout().bounds().min.x, -75.0f);
  EXPECT_LE(t.layout().bounds().max.x, 75.0f);
  t.style.wrap = false;
  frame();
  EXPECT_EQ(t.layout().lineCount(), 1);

  t.style.outlineWidth = 2;
  // The outline adds eight copies of each glyph to the glyph itself: 19 * 9 = 171 quads.
  EXPECT_EQ(frame().size(), glyphs * 9);
  t.style.shadowOffset = {2, -2};
  // The shadow costs one more quad per glyph, 190 in all, so it gets no outline of its own.
  EXPECT_EQ(frame().size(), glyphs * 10);
  rt.sceneObject().addComponent<CanvasGroup>()->setAlpha(0);
  EXPECT_EQ(frame().size(), 0u);
}

TEST_F(DrawTest, TextLayoutIsReusedUntilSomethingChanges) {
  RectTransform& rt = centred("Label", {0, 0}, {300, 60});
  Text& t = *rt.sceneObject().addComponent<Text>();
  t.text = "150";
  t.style.alignment = TextAnchor::MiddleCenter;
  frame();
  const TextLayout::Quad* first = &t.layout().quads()[0];
  // Copied by value, since the pointer may no longer be valid once the text changes and the layout
  // is rebuilt.
  Vec2 before = first->min;
  frame();
  EXPECT_EQ(&t.layout().quads()[0], first);
  t.text = "1500";
  frame();
  EXPECT_EQ(t.layout().quads().size(), 4u);
  // Both texts begin with the same glyph, so only the centring can move its corner.
  EXPECT_NE(t.layout().quads()[0].min, before) << "centred text moves when it grows";
}

TEST_F(DrawTest, MissingFontFallsBackWithAMessage) {
  Text& t = *centred("T", {0, 0}, {300, 60}).sceneObject().addComponent<Text>();
  t.text = "ok";
  t.style.font = "Fonts/NoSuch.ttf";
  // Capture starts before the first frame, because the font is looked up while drawing.
  LogCapture log;
  EXPECT_EQ(frame().size(), 2u);
  EXPECT_EQ(log.count(LogLevel::Error, "Fonts/NoSuch.ttf"), 1);
  frame();
  EXPECT_EQ(log.count(LogLevel::Error, "Fonts/NoSuch.ttf"), 1) << "reported once";
  t.style.font = "../outside.ttf";
  EXPECT_EQ(frame().size(), 2u);
}

TEST_F(DrawTest, WorldTextProjectsThroughTheMainCamera) {
  SceneObject& camObj = engine.scene().createObject("Main Camera");
  camObj.setTag("MainCamera");
  // From x = 10 the camera looks along -x at the hint, which stays at the origin, so the text
  // should land at the screen centre (640,360).
  camObj.transform().setPosition({10, 0, 0});
  camObj.transform().setRotation(lookRotation({-1, 0, 0}));
  camObj.addComponent<Camera>();
  SceneObject& hint = engine.scene().createObject("hint");
  auto* wt = hint.addComponent<WorldText>();
  wt->text = "+1";
  wt->faceCamera = true;
  Image& hud = image("hud");  // the canvas draws over world texts
  hud.color = {1, 0, 0, 1};
  // Two glyph quads come first, then the HUD image.
  const auto& q = frame();
  ASSERT_EQ(q.size(), 3u);
  Rect b = quadBounds(q[0]);
  b.max = glm::max(b.max, quadBounds(q[1]).max);
  EXPECT_NEAR(b.center().x, 640, 8);
  EXPECT_NEAR(b.center().y, 360, 12);
  // One world unit at distance 10 under a 60 degree view is about 62 pixels.
  EXPECT_GT(b.height(), 25);
  EXPECT_LT(b.height(), 70);
  EXPECT_EQ(q[2].v[0].color, Color(1, 0, 0, 1));

  // The camera at x = 10 faces away from x = 20, so only the HUD quad is left.
  hint.transform().setPosition({20, 0, 0});  // behind the camera
  EXPECT_EQ(frame().size(), 1u);
}

}  // namespace
}  // namespace gb::test
