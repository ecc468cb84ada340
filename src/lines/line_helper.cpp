/*
 * Collects a finger stroke as world points and hands them to the bar builder when the finger
 * lifts. Finger down creates the line object and the first point, updates add points that lie far
 * enough from the last one, and finger up passes the points on and clears the stroke. These
 * handlers share paintPos, lastPos, isPressed and ren, and are subscribed between onEnable and
 * onDisable.
 */
#include "lines/line_helper.h"

#include <algorithm>

#include "lines/draw_3d_line.h"
#include "platform/core/engine.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/input/fingers.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/line_renderer.h"
// The one include against the folder order: a stroke stops growing while
// the race settles.
#include "race/game.h"

namespace gb {

GB_COMPONENT(LineHelper, "LineHelper", [](Fields<LineHelper>& f) {
  f.add("line3d", &LineHelper::line3d);
  f.add("material", &LineHelper::material);
});

// Missing content gives a warning, not an error: the stroke is still drawn on screen, and FingerUp
// skips the bar when draw3DLine is empty.
void LineHelper::onCreate() {
  const std::string where = "LineHelper on '" + sceneObject().path() + "': ";
  if (!line3d) {
    logWarning(where + "line3d is not set; strokes build no bar");
  } else if (auto* d = line3d->getComponent<Draw3DLine>()) {
    draw3DLine = Ref<Draw3DLine>(d);
  } else {
    logWarning(where + "line3d '" + line3d->path() + "' has no Draw3DLine; strokes build no bar");
  }
  if (!material) logWarning(where + "no material; strokes are drawn with the plain line material");
}

void LineHelper::onEnable() {
  auto& fingers = FingerService::of(engine());
  // Every finger, even one that began on a button, whatever the finger
  // layer's filter is set to.
  const FingerFilter all = FingerFilter::Every;
  downSub_ = fingers.onFingerDown([this](const Finger& f) { FingerDown(f); }, this, all);
  updateSub_ = fingers.onFingerUpdate([this](const Finger& f) { FingerUpdate(f); }, this, all);
  upSub_ = fingers.onFingerUp([this](const Finger& f) { FingerUp(f); }, this, all);
}

void LineHelper::onDisable() {
  auto& fingers = FingerService::of(engine());
  fingers.unsubscribe(downSub_);
  fingers.unsubscribe(updateSub_);
  fingers.unsubscribe(upSub_);
  downSub_ = updateSub_ = upSub_ = 0;
}

Vec3 LineHelper::GetTouchPosition(Vec2 pos) const {
  Camera* cam = Camera::main();
  if (!cam) throw MissingObjectError(sceneObject().path() + ": no main camera to draw through");
  Ray ray = cam->screenPointToRay({pos.x, pos.y, 0});
  RaycastHit hit;
  // For a board facing -z the small shift puts the stroke just in front of the surface it was
  // drawn on, not inside it.
  if (engine().service<PhysicsWorld>().raycast(ray.origin, ray.direction, hit,
                                               PhysicsWorld::kInfinity,
                                               PhysicsWorld::kDefaultRaycastLayers))
    return hit.point - Vec3(0, 0, 0.01f);
  return Vec3(0.0f);
}

Vec2 LineHelper::GetValidScreenPoint(const Finger& finger) const {
  // With the default limits, a finger at (800, 5) gives (710, 10).
  Vec2 p = finger.screenPosition;
  return {std::max(minScreenPoint.x, std::min(maxScreenPoint.x, p.x)),
          std::max(minScreenPoint.y, std::min(maxScreenPoint.y, p.y))};
}

void LineHelper::FingerDown(const Finger& finger) {
  SceneObject& line = scene().createObject("line");
  // The line becomes a child of this object because FingerUp clears a stroke by destroying the
  // children.
  line.transform().setParent(&transform(), true);
  int layer = engine().project().layerIndex("DrawBoard");
  line.setLayer(layer >= 0 ? layer : 0);
  auto* r = line.addComponent<LineRenderer>();
  ren = Ref<LineRenderer>(r);
  r->material = material ? *material : Material::lines();
  r->startColor = r->endColor = paintColor;
  r->startWidth = r->endWidth = paintSize;
  r->numCapVertices = 2;
  r->numCornerVertices = 2;
  Vec3 p = GetTouchPosition(GetValidScreenPoint(finger));
  lastPos = p;
  paintPos.push_back(p);
  capLogged_ = false;
  refreshRenderer();
  isPressed = true;
}

void LineHelper::FingerUpdate(const Finger& finger) {
  Game* game = Game::Existing();
  // isPressed keeps updates out once the stroke has ended; with no Game the status check is passed
  // over.
  if ((game && game->gameStatus == GameStatus::READY_SETTLE) || !isPressed) return;
  Vec2 s = GetValidScreenPoint(finger);
  Vec3 p = GetTouchPosition(s);
  // The distance is measured from the last point taken, not the last one seen, so slow movement
  // still adds up: at x = 0, 0.06 and 0.12 the second is skipped and the third is kept.
  if (glm::distance(lastPos, p) > 0.1f) {
    if (static_cast<int>(paintPos.size()) < Draw3DLine::kMaxPoints) {
      paintPos.push_back(GetTouchPosition(s));
      lastPos = GetTouchPosition(s);
    } else if (!capLogged_) {
      // A bar longer than this is refused; the stroke stops growing instead.
      logWarning("LineHelper on '" + sceneObject().path() + "': the stroke reached " +
                 std::to_string(Draw3DLine::kMaxPoints) + " points and stops growing");
      capLogged_ = true;
    }
  }
  refreshRenderer();
}

void LineHelper::FingerUp(const Finger&) {
  std::vector<Vec3> copy = paintPos;
  // The bar is built before paintPos is cleared and the on-screen line goes.
  if (draw3DLine) draw3DLine->DrawLine3d(copy);
  isPressed = false;
  paintPos.clear();
  // Destruction waits for the end of the frame, so the count holds.
  for (int i = 0; i < transform().childCount(); ++i)
    scene().destroy(&transform().child(i)->sceneObject());
  ren.reset();
}

void LineHelper::refreshRenderer() {
  // Without a renderer the points are still kept in paintPos for the bar.
  if (!ren) return;
  ren->setPositionCount(static_cast<int>(paintPos.size()));
  ren->setPositions(paintPos);
}

}  // namespace gb
