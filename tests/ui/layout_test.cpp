// Rectangle layout: anchors, pivot, insets, nesting, resizes, and the way
// code that moves transforms directly stays in step with the rectangles.
#include "ui_fixture.h"

namespace gb::test {
namespace {

using LayoutTest = UiFixture;

// One placement and its expected pixels. The size is added to the span between the anchors, and
// pos moves the pivot away from the matching point of that span.
struct AnchorCase {
  const char* what;
  Vec2 anchorMin, anchorMax, pivot, pos, size;
  Rect want;  // on a 1280 x 720 screen
};

TEST_F(LayoutTest, AnchorsPivotAndSizePlaceTheRectangle) {
  // Worked through for the top strip: the anchors span the full 1280, and -40 leaves a width of
  // 1240. The pivot at the middle of the top edge sits at (640, 720 - 10), which gives
  // (20,650)-(1260,710).
  const AnchorCase cases[] = {
      {"centred", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 50}, {{590, 335}, {690, 385}}},
      {"centred, offset",
       {.5f, .5f},
       {.5f, .5f},
       {.5f, .5f},
       {10, -20},
       {100, 50},
       {{600, 315}, {700, 365}}},
      {"pivot lower-left on the centre",
       {.5f, .5f},
       {.5f, .5f},
       {0, 0},
       {0, 0},
       {100, 100},
       {{640, 360}, {740, 460}}},
      {"lower-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {{10, 20}, {110, 70}}},
      {"upper-right corner",
       {1, 1},
       {1, 1},
       {1, 1},
       {-10, -20},
       {100, 50},
       {{1170, 650}, {1270, 700}}},
      {"full stretch, shrunk by 20 x 40",
       {0, 0},
       {1, 1},
       {.5f, .5f},
       {0, 0},
       {-20, -40},
       {{10, 20}, {1270, 700}}},
      {"top strip", {0, 1}, {1, 1}, {.5f, 1}, {0, -10}, {-40, 60}, {{20, 650}, {1260, 710}}},
      {"middle quarter",
       {.25f, .25f},
       {.75f, .75f},
       {.5f, .5f},
       {0, 0},
       {0, 0},
       {{320, 180}, {960, 540}}},
      {"stretch with pivot off-centre",
       {0, 0},
       {1, 1},
       {0, 0},
       {5, 5},
       {0, 0},
       {{5, 5}, {1285, 725}}},
  };
  for (const AnchorCase& c : cases) {
    // Each case adds its own element and reads it without running a frame, so the rectangle must
    // be worked out on demand.
    RectTransform& rt = element(c.what, c.anchorMin, c.anchorMax, c.pivot, c.pos, c.size);
    EXPECT_TRUE(rectNear(rt.screenRect(), c.want)) << c.what;
    // The transform carries the pivot: world position = pivot in pixels.
    Vec2 pivotAt = c.want.min + c.want.size() * c.pivot;
    // Two rectangles of zero size let rectNear compare points with its tolerance.
    EXPECT_TRUE(rectNear({Vec2(rt.transform().position()), Vec2(rt.transform().position())},
                         {pivotAt, pivotAt}))
        << c.what;
  }
}

TEST_F(LayoutTest, InsetsFromParentEdges) {
  // The inset is measured inwards from the named edge: right with inset 10 and size 100 ends at
  // 1280 - 10 = 1270 and starts at 1170.
  struct Case {
    const char* what;
    RectTransform::Edge edge;
    float inset, size;
    Rect want;  // the other axis stays centred 100 high / wide
  } cases[] = {
      {"left", RectTransform::Edge::Left, 10, 100, {{10, 310}, {110, 410}}},
      {"right", RectTransform::Edge::Right, 10, 100, {{1170, 310}, {1270, 410}}},
      {"bottom", RectTransform::Edge::Bottom, 20, 50, {{590, 20}, {690, 70}}},
      {"top", RectTransform::Edge::Top, 20, 50, {{590, 650}, {690, 700}}},
  };
  for (const Case& c : cases) {
    RectTransform& rt = centred(c.what, {0, 0}, {100, 100});
    // Only the axis of the named edge is placed anew; the other keeps its centred 100 pixels.
    rt.setInsetAndSizeFromParentEdge(c.edge, c.inset, c.size);
    EXPECT_TRUE(rectNear(rt.screenRect(), c.want)) << c.what;
  }

  RectTransform& stretched = centred("stretched", {0, 0}, {100, 100});
  // The arguments are left, bottom, right and top: the right edge is 1280 - 30 = 1250 and the top
  // is 720 - 40 = 680.
  stretched.stretchToParent(10, 20, 30, 40);
  EXPECT_TRUE(rectNear(stretched.screenRect(), {{10, 20}, {1250, 680}}));
  EXPECT_EQ(stretched.offsetMin(), Vec2(10, 20));
  // The upper offset is measured from the upper-right anchor, so an inset there reads as negative.
  EXPECT_EQ(stretched.offsetMax(), Vec2(-30, -40));

  // Moving one corner keeps the other where it was.
  stretched.setOffsetMin({0, 0});
  EXPECT_TRUE(rectNear(stretched.screenRect(), {{0, 0}, {1250, 680}}));
  stretched.setOffsetMax({0, 0});
  EXPECT_TRUE(rectNear(stretched.screenRect(), {{0, 0}, {1280, 720}}));
}

TEST_F(LayoutTest, WindowCoverSequenceCoversTheCanvas) {
  // A window template placed over the canvas the way the window manager
  // does it: parented keeping its world placement, then pinned edge by edge.
  SceneObject& w = build(R"({"name": "setup_ui", "position": [40, 50, 0],
      "components": [{"type": "RectTransform", "sizeDelta": [300, 200]}]})",
                         nullptr);
  w.transform().setParent(nullptr, true);
  w.transform().setParent(&canvas.transform(), true);
  RectTransform& rt = *w.getComponent<RectTransform>();
  w.transform().setLocalPosition({0, 0, 0});
  w.transform().setLocalScale({1, 1, 1});
  // This half pixel does not survive, because the inset calls below place both axes again.
  rt.setAnchoredPosition({0.5f, 0.5f});
  // Two calls fall on each axis and the later one replaces the earlier. Afterwards position and
  // size are zero on both axes.
  for (auto e : {RectTransform::Edge::Top, RectTransform::Edge::Right, RectTransform::Edge::Bottom,
                 RectTransform::Edge::Left})
    rt.setInsetAndSizeFromParentEdge(e, 0, 0);
  // Anchor setters keep the anchored position and size delta, not the pixels. With both at zero,
  // spreading the anchors turns an empty rectangle into one that covers the parent.
  rt.setAnchorMin({0, 0});
  rt.setAnchorMax({1, 1});
  EXPECT_TRUE(rectNear(rt.screenRect(), {{0, 0}, {1280, 720}}));
  // A second size shows that the cover comes from the anchors and not from a stored pixel size.
  engine.setScreenSize(800, 600);
  engine.runFrames(1);
  EXPECT_TRUE(rectNear(rt.screenRect(), {{0, 0}, {800, 600}}));
}

TEST_F(LayoutTest, NestedLayoutFollowsResize) {
  RectTransform& panel = element("panel", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-80, -80});
  RectTransform& corner =
      element("corner", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {50, 50}, &panel.sceneObject());
  RectTransform& half =
      element("half", {0, 0}, {.5f, 1}, {0, 0}, {0, 0}, {0, 0}, &panel.sceneObject());
  RectTransform& centre = centred("box", {0, 0}, {400, 200});
  RectTransform& topLeft =
      element("topLeft", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {50, 50}, &centre.sceneObject());

  // Expected pixels for the panel and its two children, and for the child of the centred box. At
  // 1280 wide the panel spans 1200, so half ends at 40 + 600 = 640. The box starts at (440,260)
  // and is 200 high, so topLeft hangs 5 pixels inside (440,460).
  struct Case {
    int w, h;
    Rect panel, corner, half, topLeft;
  } cases[] = {
      {1280,
       720,
       {{40, 40}, {1240, 680}},
       {{1185, 625}, {1235, 675}},
       {{40, 40}, {640, 680}},
       {{445, 405}, {495, 455}}},
      {1920,
       1080,
       {{40, 40}, {1880, 1040}},
       {{1825, 985}, {1875, 1035}},
       {{40, 40}, {960, 1040}},
       {{765, 585}, {815, 635}}},
      {640,
       480,
       {{40, 40}, {600, 440}},
       {{545, 385}, {595, 435}},
       {{40, 40}, {320, 440}},
       {{125, 285}, {175, 335}}},
  };
  for (const Case& c : cases) {
    engine.setScreenSize(c.w, c.h);
    engine.runFrames(1);  // the UI pass lays everything out again
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_TRUE(rectNear(panel.screenRect(), c.panel));
    EXPECT_TRUE(rectNear(corner.screenRect(), c.corner));
    EXPECT_TRUE(rectNear(half.screenRect(), c.half));
    EXPECT_TRUE(rectNear(topLeft.screenRect(), c.topLeft));
  }
}

TEST_F(LayoutTest, TransformWritesAreAdoptedAndKeptAcrossResize) {
  RectTransform& rt = element("tr", {1, 1}, {1, 1}, {.5f, .5f}, {-100, -100}, {40, 40});
  // A tween moving the local y down by 226, as the result header does.
  Vec3 lp = rt.transform().localPosition();
  rt.transform().setLocalPosition(lp - Vec3(0, 226, 0));
  // The write is turned into an anchored position as soon as it is read, before any frame: -100 -
  // 226 = -326.
  EXPECT_EQ(rt.anchoredPosition(), Vec2(-100, -326));
  engine.setScreenSize(1000, 1000);
  engine.runFrames(1);
  // The adopted offset now counts from the new corner: the pivot is at (1000 - 100, 1000 - 326) =
  // (900,674), with 20 pixels on each side.
  EXPECT_TRUE(rectNear(rt.screenRect(), {{880, 654}, {920, 694}}));

  // A world position in pixels (the finger hint) lands there.
  rt.transform().setPosition({200, 300, 0});
  EXPECT_TRUE(rectNear(rt.screenRect(), {{180, 280}, {220, 320}}));
  // The layout pass must not put the rectangle back to where it was before the write.
  engine.runFrames(1);
  EXPECT_TRUE(rectNear(rt.screenRect(), {{180, 280}, {220, 320}}));

  // A rectangle setter after a transform write wins, and the other way round.
  rt.transform().setLocalPosition({1, 2, 0});
  rt.setAnchoredPosition({-50, -50});
  // The pivot is at 1000 - 50 = 950 on both axes, so nothing of the local position (1,2) is left.
  EXPECT_TRUE(rectNear(rt.screenRect(), {{930, 930}, {970, 970}}));
  rt.setAnchoredPosition({-60, -60});
  // localPosition() must already include the setter above; a stale value would make the sum start
  // from the wrong place.
  rt.transform().setLocalPosition(rt.transform().localPosition() + Vec3(10, 0, 0));
  EXPECT_EQ(rt.anchoredPosition(), Vec2(-50, -60));
}

TEST_F(LayoutTest, ReparentingKeepsWorldOrAnchoredPlacement) {
  RectTransform& a = element("a", {0, 0}, {0, 0}, {0, 0}, {100, 100}, {200, 200});
  // Hangs from the upper-right corner and so covers (1080,520)-(1280,720).
  RectTransform& b = element("b", {1, 1}, {1, 1}, {1, 1}, {0, 0}, {200, 200});
  RectTransform& kid = element("kid", {0, 0}, {0, 0}, {0, 0}, {10, 10}, {20, 20}, &a.sceneObject());
  EXPECT_TRUE(rectNear(kid.screenRect(), {{110, 110}, {130, 130}}));

  // Keeping the world placement: same pixels under the new parent.
  kid.transform().setParent(&b.transform(), true);
  EXPECT_TRUE(rectNear(kid.screenRect(), {{110, 110}, {130, 130}}));
  // A frame must not move the child either, so the new offsets have to be stored and not just the
  // world position.
  engine.runFrames(1);
  EXPECT_TRUE(rectNear(kid.screenRect(), {{110, 110}, {130, 130}}));

  // Keeping the local placement: same anchors and offsets in the new parent.
  kid.transform().setParent(&a.transform(), true);
  kid.setAnchoredPosition({10, 10});
  kid.transform().setParent(&b.transform(), false);
  // The child keeps its offset of (10,10), now from b's lower-left corner at (1080,520).
  EXPECT_TRUE(rectNear(kid.screenRect(), {{1090, 530}, {1110, 550}}));
}

TEST_F(LayoutTest, ScaleAndReferenceResolution) {
  RectTransform& rt = centred("scaled", {0, 0}, {100, 100});
  rt.transform().setLocalScale({0.5f, 0.5f, 1});  // around the pivot
  EXPECT_TRUE(rectNear(rt.screenRect(), {{615, 335}, {665, 385}}));
  rt.transform().setLocalScale({0, 0, 0});
  // A zero scale leaves no area, so even the pivot's own pixel counts as outside.
  EXPECT_FALSE(rt.containsScreenPoint({640, 360}));

  Canvas& c = *canvas.getComponent<Canvas>();
  c.referenceResolution = {1280, 720};
  engine.setScreenSize(2560, 1440);
  rt.transform().setLocalScale({1, 1, 1});
  EXPECT_FLOAT_EQ(c.scaleFactor(), 2.0f);
  // The size is in canvas units: 100 units at factor 2 are 200 pixels around the new centre
  // (1280,720).
  EXPECT_TRUE(rectNear(rt.screenRect(), {{1180, 620}, {1380, 820}}));
  // Half as wide, as tall: blending width and height in log space.
  engine.setScreenSize(640, 720);
  c.matchWidthOrHeight = 0.5f;
  // The width ratio is 0.5 and the height ratio 1. Halfway between their logarithms is the square
  // root of 0.5, about 0.707, where a plain average would give 0.75.
  EXPECT_NEAR(c.scaleFactor(), std::sqrt(0.5f), 1e-5f);
}

// Expand: the whole reference rectangle is on screen whatever its shape, so a
// layout made for 1280 x 720 is never cut, only given room along one side.
TEST_F(LayoutTest, ExpandKeepsTheReferenceLayoutOnEveryScreenShape) {
  Canvas& c = *canvas.getComponent<Canvas>();
  c.referenceResolution = {1280, 720};
  c.screenMatchMode = Canvas::ScaleMode::Expand;
  RectTransform& panel = centred("panel", {0, 0}, {1280, 720});
  RectTransform& g = element("gear", {1, 1}, {1, 1}, {0.5f, 0.5f}, {-66, -58}, {104, 104});
  struct Case {
    int w, h;
    float scale;
  };
  // Expand takes the smaller of the two ratios: 1024 x 768 gives 0.8 by width and about 1.07 by
  // height, so 0.8.
  for (Case k : {Case{720, 1280, 0.5625f}, Case{1280, 720, 1.0f}, Case{1024, 768, 0.8f},
                 Case{2400, 1080, 1.5f}, Case{800, 600, 0.625f}}) {
    SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
    engine.setScreenSize(k.w, k.h);
    EXPECT_FLOAT_EQ(c.scaleFactor(), k.scale);
    // The panel exactly fills at least one side of the screen, so rounding needs the small margin.
    auto inside = [&](const Rect& r) {
      return r.min.x >= -0.01f && r.min.y >= -0.01f && r.max.x <= k.w + 0.01f &&
             r.max.y <= k.h + 0.01f;
    };
    EXPECT_TRUE(inside(panel.screenRect())) << "the reference layout is cut";
    Rect gr = g.screenRect();
    EXPECT_TRUE(inside(gr));
    // The gear's centre is 66 units from the right edge and its half width is 52, which leaves a
    // gap of 14 units. At scale 1.5 that is 21 pixels, so on a 2400 wide screen it ends at 2379.
    EXPECT_NEAR(gr.max.x, k.w - (66 - 52) * k.scale, 0.01f) << "the gear left its corner";
  }
  // Shrink fills the screen instead: the reference rectangle may be cut.
  c.screenMatchMode = Canvas::ScaleMode::Shrink;
  engine.setScreenSize(720, 1280);
  // Shrink takes the larger ratio, here the height's, about 1.78. The 1280 units of width then
  // need far more than the 720 pixels there are.
  EXPECT_FLOAT_EQ(c.scaleFactor(), 1280.0f / 720.0f);
}

TEST_F(LayoutTest, TemplateFieldsAndInsets) {
  SceneObject& root = build(R"({"name": "panel", "components": [
      {"type": "RectTransform", "pivot": [0, 1], "insets": [10, 20, 30, 40]}],
    "children": [{"name": "badge", "components": [
      {"type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
       "anchoredPosition": [-4, 6], "sizeDelta": [32, 16]}]}]})");
  // The insets read left, bottom, right, top, and the off-centre pivot does not shift the result.
  EXPECT_TRUE(rectNear(root.getComponent<RectTransform>()->screenRect(), {{10, 20}, {1250, 680}}));
  RectTransform& badge =
      *root.transform().find("badge")->sceneObject().getComponent<RectTransform>();
  // The badge hangs from the panel's lower-right corner (1250,20): its pivot is at (1246,26), and
  // it extends 32 to the left and 16 up.
  EXPECT_TRUE(rectNear(badge.screenRect(), {{1214, 26}, {1246, 42}}));

  // A copy of a live object lays out the same, moves by code included.
  badge.transform().setLocalPosition(badge.transform().localPosition() + Vec3(0, 10, 0));
  // Copied before any frame runs, so the copy has to pick up the direct transform write, not just
  // the template's fields.
  SceneObject& copy = engine.scene().instantiate(root, &canvas.transform());
  auto* copyBadge = copy.transform().find("badge")->sceneObject().getComponent<RectTransform>();
  EXPECT_TRUE(rectNear(copyBadge->screenRect(), {{1214, 36}, {1246, 52}}));
}

TEST_F(LayoutTest, BadLayoutContentNamesFileAndObject) {
  try {
    // The second pivot element is a string where a number is needed.
    build(R"({"name": "panel", "components": [{"type": "RectTransform", "pivot": [0, "x"]}]})");
    // FAIL leaves the test here, so content that loads without an error cannot pass unnoticed.
    FAIL() << "no error";
  } catch (const ContentError& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("inline.json"), std::string::npos) << m;
    EXPECT_NE(m.find("panel"), std::string::npos) << m;
    EXPECT_NE(m.find("pivot"), std::string::npos) << m;
  }
}

}  // namespace
}  // namespace gb::test
