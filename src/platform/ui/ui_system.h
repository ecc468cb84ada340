#pragma once
// The UI pass and UI input, one per engine.
//
// After late update (Phase::LateUpdate, after the camera brain) it fills
// gb::UiDrawList: world-space texts first (far to near), then every root
// Canvas by sortingOrder, each subtree depth first in child order, laying out
// every RectTransform on the way. A subtree under a canvas group at alpha 0
// draws nothing and takes no fingers.
//
// Fingers of the finger service (platform/input/fingers.h) reach buttons and
// sliders through pointerDown/Move/Up. The scripted "tap <object name>" asks
// tapPoint() for the centre of that active UI object's rectangle.
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/core/engine.h"
#include "platform/ui/graphic.h"

namespace gb {

class Canvas;
class RectTransform;
class Button;
class Slider;
class WorldText;

class UiSystem : public Service {
 public:
  explicit UiSystem(Engine& engine);
  ~UiSystem() override;

  // Lays out every canvas and refills the draw list (the late-update pass).
  void fill();
  // False in headless runs that draw nothing: the pass is skipped (every
  // rectangle still lays itself out when a tap or a position asks).
  bool paint = true;

  struct Stats {
    int elements = 0;  // objects with a RectTransform visited
    int quads = 0;
  };
  const Stats& lastStats() const { return stats_; }

  // The topmost UI object a screen point hits, or nullptr.
  SceneObject* raycast(Vec2 screen);

  // True when a finger going down at `screen` would press a button or slider.
  bool overInteractable(Vec2 screen);

  // Finger input, screen pixels from the lower-left corner.
  void pointerDown(int finger, Vec2 screen);
  void pointerMove(int finger, Vec2 screen);
  void pointerUp(int finger, Vec2 screen);

  // The screen centre of the rectangle of the first active UI object named
  // `name`, or nothing.
  std::optional<Vec2> tapPoint(const std::string& name);

  void addCanvas(Canvas& c);
  void addWorldText(WorldText& t);

 private:
  struct Press {
    Ref<Button> button;
    Ref<Slider> slider;
    bool over = false;
  };
  struct Visit {
    Mat4 world{1.0f};
    Rect parentRect;
    float alpha = 1;
    float pixelsPerUnit = 1;
    bool interactable = true;  // no canvas group above says otherwise
    // This visit carried into object `o`: alpha and world matrix, and the
    // rectangle its children lay out in, which is its own (set in `rect`,
    // empty without a RectTransform, which is laid out on the way).
    Visit enter(const SceneObject& o, RectTransform* rt, float alphaOf, Rect& rect) const;
  };
  void visitDraw(SceneObject& o, const Visit& parent, UiDrawList& list);
  void visitHit(SceneObject& o, const Visit& parent, Vec2 screen, SceneObject*& hit);
  // The button or slider that handles a finger on `hit` (nearest enabled one
  // up the hierarchy).
  Component* handlerFor(SceneObject* hit) const;
  std::vector<Canvas*> rootCanvases();
  void setOver(Press& p, bool over);

  Engine& engine_;
  int phase_ = 0;
  int fingerSubs_[3] = {0, 0, 0};
  std::vector<Ref<Canvas>> canvases_;
  std::vector<Ref<WorldText>> worldTexts_;
  std::unordered_map<int, Press> presses_;
  Stats stats_;
};

}  // namespace gb
