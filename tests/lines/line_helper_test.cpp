// Finger strokes to world points: the camera ray, the clamp, the 0.1 step,
// the red stroke object, the hand-over to the bar and the second finger.
#include "lines/line_helper.h"

#include <gtest/gtest.h>

#include "lines/draw_3d_line.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/physics/physics.h"
#include "platform/render/camera.h"
#include "platform/render/line_renderer.h"
#include "platform/render/mesh_renderer.h"

namespace gb {
namespace {

// A camera at z = -10 looking along +z at a 10 x 10 board whose front is at
// z = 0.5, the bar at the origin, the pen beside them.
Json rig(bool withBar = true, bool withMaterial = true) {
  // The Bar object exists even without its Draw3DLine, so the pen's reference still names a real
  // object and only the component is absent.
  Json bar = {{"name", "Bar"}, {"components", Json::array({{{"type", "MeshRenderer"}}})}};
  if (withBar)
    bar["components"].push_back({{"type", "Draw3DLine"}, {"Y_width", 0.3}, {"Z_width", 0.5}});
  Json pen = {{"type", "LineHelper"}, {"line3d", {{"ref", "Bar"}}}};
  if (withMaterial) pen["material"] = {{"color", "#ffffff"}, {"lit", false}};
  // The root's name matters: the log test expects the pen's path as 'Rig/Pen'. The board is 1 deep
  // and centred at z = 1, which puts its front at 0.5.
  return {{"name", "Rig"},
          {"children",
           Json::array(
               {{{"name", "Main Camera"},
                 {"tag", "MainCamera"},
                 {"position", {0, 0, -10}},
                 {"components", Json::array({{{"type", "Camera"}, {"fieldOfView", 60}}})}},
                {{"name", "Board"},
                 {"layer", "DrawBoard"},
                 {"position", {0, 0, 1}},
                 {"components", Json::array({{{"type", "BoxCollider"}, {"size", {10, 10, 1}}}})}},
                bar,
                {{"name", "Pen"}, {"components", Json::array({pen})}}})}};
}

struct PenFixture : ::testing::Test {
  Engine engine;
  // Initialised from engine, so it has to be declared after it.
  FingerService& fingers = FingerService::of(engine);
  LineHelper* pen = nullptr;
  Draw3DLine* bar = nullptr;

  // Call this first in a test, since pen and bar are null until then. With rig(false, ...) bar
  // stays null afterwards too. The closing frame lets the rig settle before any finger is queued.
  void build(const Json& node) {
    Template t("Tests/rig", "rig.json", node);
    SceneObject& root = engine.scene().instantiate(t);
    pen = root.getComponentInChildren<LineHelper>();
    bar = root.getComponentInChildren<Draw3DLine>();
    engine.runFrames(1);
  }
  void SetUp() override {}
  // Counts direct children named "line", so other objects under the pen are not included.
  int strokeObjects() const {
    int n = 0;
    for (Transform* c : pen->transform().children()) n += c->sceneObject().name() == "line";
    return n;
  }
  void frame() { engine.runFrames(1); }
};

Finger at(Vec2 p) {
  Finger f;
  f.screenPosition = p;
  return f;
}

TEST_F(PenFixture, ATapGivesOnePointAndNoBarAndTheStrokeObjectGoes) {
  build(rig());
  // Queued finger events take effect when the next frame runs, hence the frame() after each one.
  fingers.queueDown(1, {640, 360});
  frame();
  EXPECT_TRUE(pen->isPressed);
  ASSERT_EQ(pen->paintPos.size(), 1u);
  // Through the screen centre onto the board's front, 0.01 nearer.
  EXPECT_NEAR(pen->paintPos[0].x, 0, 1e-3f);
  EXPECT_NEAR(pen->paintPos[0].y, 0, 1e-3f);
  // The board's front at 0.5 less the 0.01 offset.
  EXPECT_NEAR(pen->paintPos[0].z, 0.49f, 1e-3f);
  ASSERT_EQ(strokeObjects(), 1);
  SceneObject& line = pen->transform().child(0)->sceneObject();
  EXPECT_EQ(line.layer(), engine.project().layerIndex("DrawBoard"));
  auto* r = line.getComponent<LineRenderer>();
  ASSERT_TRUE(r && pen->ren.get() == r);
  EXPECT_EQ(r->positionCount(), 1);
  EXPECT_EQ(r->startColor, Color(1, 0, 0, 1));
  EXPECT_FLOAT_EQ(r->startWidth, 0.15f);
  EXPECT_EQ(r->numCapVertices, 2);
  EXPECT_EQ(r->numCornerVertices, 2);

  fingers.queueUp(1);
  frame();
  EXPECT_FALSE(pen->isPressed);
  EXPECT_TRUE(pen->paintPos.empty());
  EXPECT_EQ(strokeObjects(), 0);
  EXPECT_FALSE(pen->ren);
  // A single point has no length, so the pen must not ask the bar to build.
  EXPECT_EQ(bar->buildCount(), 0);
}

TEST_F(PenFixture, AStrokeBecomesABarOfItsPoints) {
  build(rig());
  fingers.queueDown(1, {500, 300});
  frame();
  // One pixel is about 0.01 units on the board: too little for a point.
  fingers.queueMove(1, {505, 300});
  // Five pixels come to roughly 0.08 units, under the 0.1 step, so neither the point list nor the
  // drawn line may grow.
  frame();
  EXPECT_EQ(pen->paintPos.size(), 1u);
  EXPECT_EQ(pen->ren->positionCount(), 1);
  for (int i = 1; i <= 6; ++i) {
    // Each move is about 41 pixels, well over the step. The last one goes to x = 740, beyond the
    // area's right edge at 710; held to that edge it still lies 10 pixels right of and 10 above
    // the previous point, enough for a seventh.
    fingers.queueMove(1, {500.0f + 40 * i, 300.0f + 10 * i});
    frame();
  }
  ASSERT_EQ(pen->paintPos.size(), 7u);
  EXPECT_EQ(pen->ren->positionCount(), 7);
  EXPECT_EQ(pen->ren->positions, pen->paintPos);
  fingers.queueUp(1);
  frame();
  ASSERT_EQ(bar->buildCount(), 1);
  ASSERT_EQ(bar->points.size(), 7u);
  // Stroke points lie at z = 0.49, but the bar receives them with the depth flattened to zero.
  EXPECT_EQ(bar->points[0].z, 0.0f);
  EXPECT_EQ(bar->vertices.size(), 48u);
  // For seven points this is 336 - 60 = 276. The six colliders below match the six gaps between
  // the points.
  EXPECT_EQ(bar->triangles.size(), 48u * 7 - 60);
  EXPECT_EQ(bar->sceneObject().getComponents<BoxCollider>().size(), 6u);
  EXPECT_EQ(strokeObjects(), 0);
}

// Each axis is limited on its own: (900, 20) loses only its x. Together the cases pin the area to
// 10..710 across and 10..450 up.
TEST_F(PenFixture, FingersOutsideTheAreaDrawAlongItsEdge) {
  build(rig());
  struct Case {
    Vec2 in, out;
  } cases[] = {
      {{900, 20}, {710, 20}},    // right of the area
      {{0, 0}, {10, 10}},        // below and left
      {{300, 700}, {300, 450}},  // above
      {{300, 200}, {300, 200}},  // inside: unchanged
  };
  for (const Case& c : cases) {
    Vec2 got = pen->GetValidScreenPoint(at(c.in));
    EXPECT_EQ(got, c.out) << c.in.x << "," << c.in.y;
  }
}

TEST_F(PenFixture, ARayThatMissesEverythingGivesTheOrigin) {
  build(rig());
  // The board covers |x| < 5: the left edge of the screen looks past it.
  EXPECT_EQ(pen->GetTouchPosition({10, 360}), Vec3(0.0f));
  // x = 10 is the lowest value the area allows, so the stroke casts the same ray as the direct
  // call above. The miss still counts as a point.
  fingers.queueDown(1, {10, 360});
  frame();
  ASSERT_EQ(pen->paintPos.size(), 1u);
  EXPECT_EQ(pen->paintPos[0], Vec3(0.0f));
}

TEST_F(PenFixture, ASecondFingerStartsASecondLineAndTheFirstUpEndsBoth) {
  build(rig());
  fingers.queueDown(1, {400, 300});
  frame();
  LineRenderer* first = pen->ren.get();
  fingers.queueDown(2, {600, 300});
  frame();
  EXPECT_EQ(strokeObjects(), 2);
  // ren follows the newest line; the first line object stays alive beside it.
  EXPECT_NE(pen->ren.get(), first);
  // Both fingers feed the one stroke.
  size_t before = pen->paintPos.size();
  // Both moves are queued before one frame, and each must add its own point to the shared list.
  fingers.queueMove(1, {400, 200});
  fingers.queueMove(2, {600, 200});
  frame();
  EXPECT_EQ(pen->paintPos.size(), before + 2);
  fingers.queueUp(1);
  frame();
  EXPECT_FALSE(pen->isPressed);
  EXPECT_EQ(strokeObjects(), 0);
  EXPECT_EQ(bar->buildCount(), 1);
  // The second finger no longer draws; its up hands over no points.
  fingers.queueMove(2, {650, 150});
  frame();
  EXPECT_TRUE(pen->paintPos.empty());
  fingers.queueUp(2);
  frame();
  EXPECT_EQ(bar->buildCount(), 1);
}

TEST_F(PenFixture, TheFirstFingerUpClearsEveryChildOfThePen) {
  build(rig());
  // A child the pen did not make; the check uses childCount, so it has to go as well.
  engine.scene().createObject("stray", &pen->transform());
  // Down and up are queued together, so a single frame sees the whole tap.
  fingers.queueDown(1, {400, 300});
  fingers.queueUp(1);
  frame();
  engine.runFrames(1);
  EXPECT_EQ(pen->transform().childCount(), 0);
}

TEST_F(PenFixture, AMissingBarOrMaterialIsLoggedOnceAndStrokesStillEnd) {
  // Must exist before build(), because the warnings come while the rig is being set up.
  LogCapture log;
  build(rig(false, false));
  EXPECT_EQ(log.count(LogLevel::Warning, "has no Draw3DLine"), 1);
  EXPECT_EQ(log.count(LogLevel::Warning, "no material"), 1);
  EXPECT_TRUE(log.contains("'Rig/Pen'"));
  fingers.queueDown(1, {400, 300});
  frame();
  fingers.queueMove(1, {600, 200});
  frame();
  // The stroke has two distant points, enough for a bar, but there is none to take them; it must
  // still clean up without an error.
  fingers.queueUp(1);
  frame();
  EXPECT_EQ(strokeObjects(), 0);
  EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(PenFixture, ALongStrokeStopsGrowingAtTheBarsLimit) {
  build(rig());
  LogCapture log;
  fingers.queueDown(1, {600, 200});
  frame();
  // Back and forth on the board, 0.6 units each frame.
  for (int i = 0; i < Draw3DLine::kMaxPoints + 50; ++i) {
    // The first move goes to 640, away from the start at 600, so each step covers 40 pixels and
    // qualifies as a point. That offers kMaxPoints + 51 points with the down included; the last 51
    // are refused, with one warning between them.
    fingers.queueMove(1, {i % 2 ? 600.0f : 640.0f, 200});
    frame();
  }
  EXPECT_EQ(pen->paintPos.size(), size_t(Draw3DLine::kMaxPoints));
  EXPECT_EQ(log.count(LogLevel::Warning, "stops growing"), 1);
  fingers.queueUp(1);
  frame();
  // The points kept before the limit still reach the bar in full.
  EXPECT_EQ(bar->points.size(), size_t(Draw3DLine::kMaxPoints));
}

}  // namespace
}  // namespace gb
