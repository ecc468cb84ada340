#pragma once
// The drawing scene's frame and rules.
//
// DrawingLayout fits the scene around the pen's accepted screen area (a fixed
// pixel rectangle, so its place in the world changes with the screen's shape):
// the signboard and its marked drawing area, the spout above the area and the
// basket in its lower right corner. It lays out again whenever the screen
// size changes.
//
// DrawingScene holds the rules: the reset button clears the balls, the count
// and the bar, and one report line per built bar, written at the end of the
// frame that built it (after the previous bar's colliders and markers went):
//
//   [info] draw: bar 1 of 7 points: 48 vertices, 276 indices, 6 box colliders, 6 markers
#include <vector>

#include "platform/core/mesh.h"
#include "platform/core/scene_object.h"

namespace gb {

class LineHelper;
class Draw3DLine;
class BallSpout;
class BallBasket;
class Button;
class WorldText;

class DrawingLayout : public Component {
 public:
  Ref<LineHelper> pen;
  Ref<SceneObject> board;   // holds a MeshFilter: the signboard is built into it
  Ref<SceneObject> spout;   // placed above the area, a little right of its left edge
  Ref<SceneObject> basket;  // placed in the area's lower right corner
  Ref<WorldText> label;     // "draw here", in the area's upper left corner
  float boardZ = 0.45f;     // the signboard's face, behind the bars and balls
  float margin = 0.7f;      // board around the area, world units

  void onStart() override;
  void onLateUpdate() override;
  // Lays out for the current screen now.
  void Layout();
  // The accepted area on the plane z = `z`: min and max corners.
  bool AreaOnPlane(float z, Vec2& lo, Vec2& hi) const;

 private:
  void buildBoard(const Vec2& lo, const Vec2& hi);
  int laidOutW_ = 0, laidOutH_ = 0;
  MeshPtr mesh_;
};

class DrawingScene : public Component {
 public:
  Ref<Draw3DLine> bar;
  Ref<BallSpout> spout;
  Ref<BallBasket> basket;
  Ref<Button> resetButton;

  void onStart() override;
  void onDestroy() override;
  void Reset();

 private:
  void report();
  int phase_ = 0;
  int reported_ = 0;
};

}  // namespace gb
