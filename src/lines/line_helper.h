#pragma once
// LineHelper: turns a finger stroke into world points. While a finger is down
// the stroke shows as a thin red line (a temporary child "line" on the layer
// "DrawBoard"); when it lifts, the points go to the Draw3DLine on `line3d`,
// which builds a solid bar from them. Screen positions become world points
// where a ray from the main camera first meets a collider (normally a
// drawing board facing -z), clamped to a fixed pixel rectangle.
//
// Content: { "type": "LineHelper", "line3d": {"ref": "Bar"},
//            "material": { "color": "#ffffff", "lit": false } }
#include <optional>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/render/material.h"

namespace gb {

class Draw3DLine;
class LineRenderer;
struct Finger;

class LineHelper : public Component {
 public:
  Ref<SceneObject> line3d;           // carries the Draw3DLine
  std::optional<Material> material;  // of the on-screen stroke
  float paintSize = 0.15f;           // stroke width at both ends
  Ref<Draw3DLine> draw3DLine;        // found on line3d on creation
  Color paintColor{1, 0, 0, 1};
  std::vector<Vec3> paintPos;  // world points of the current stroke
  bool isPressed = false;
  Ref<LineRenderer> ren;  // the current stroke's renderer
  Vec3 lastPos{0.0f};     // the last point taken into paintPos
  // The accepted screen area in pixels (origin lower-left); fixed, it does
  // not scale with the screen.
  Vec2 minScreenPoint{10, 10};
  Vec2 maxScreenPoint{710, 450};

  // Where a ray through the screen point first meets a collider, moved 0.01
  // towards -z; (0, 0, 0) when it meets none.
  Vec3 GetTouchPosition(Vec2 pos) const;
  // The finger's position clamped into the accepted area, axis by axis.
  Vec2 GetValidScreenPoint(const Finger& finger) const;
  void FingerDown(const Finger& finger);
  void FingerUpdate(const Finger& finger);
  void FingerUp(const Finger& finger);

  void onCreate() override;
  void onEnable() override;
  void onDisable() override;

 private:
  void refreshRenderer();
  int downSub_ = 0, updateSub_ = 0, upSub_ = 0;
  bool capLogged_ = false;  // this stroke reached the point limit
};

}  // namespace gb
