/*
 * Runs the life of the balls from drop to removal. BallSpout builds each ball from primitives on a
 * timer and keeps a reference to it, while DrawBall watches its own height, rest and time in the
 * basket and destroys itself. BallBasket's trigger marks a ball through Catch and raises the
 * count. Since balls can go without telling the spout, its list may hold dead references, which
 * are weeded out at the next drop.
 */
#include "drawing/balls.h"

#include <algorithm>
#include <cstdio>

#include "lines/draw_3d_line.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/primitives.h"
#include "platform/ui/text.h"

namespace gb {

GB_COMPONENT(BallSpout, "BallSpout", [](Fields<BallSpout>& f) {
  f.add("interval", &BallSpout::interval);
  f.add("firstDelay", &BallSpout::firstDelay);
  f.add("radius", &BallSpout::radius);
  f.add("maxBalls", &BallSpout::maxBalls);
  f.add("floorY", &BallSpout::floorY);
  f.add("colors", &BallSpout::colors);
});
GB_COMPONENT(DrawBall, "DrawBall", [](Fields<DrawBall>& f) {
  f.add("number", &DrawBall::number);
  f.add("floorY", &DrawBall::floorY);
});
GB_COMPONENT(BallBasket, "BallBasket",
             [](Fields<BallBasket>& f) { f.add("counter", &BallBasket::counter); });

namespace {
std::string xy(const Vec3& p) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "(%.2f, %.2f)", p.x, p.y);
  return buf;
}
}  // namespace

// ---------------------------------------------------------------------------
// BallSpout
// ---------------------------------------------------------------------------
void BallSpout::onUpdate() {
  timer_ += engine().time().deltaTime;
  // The first drop, and the first after Clear, waits firstDelay; later ones wait interval.
  float wait = first_ ? firstDelay : interval;
  if (timer_ < wait) return;
  // Time past the wait is dropped, not carried over, so a long frame releases one ball, never a
  // burst.
  timer_ = 0;
  first_ = false;
  Drop();
}

int BallSpout::ballCount() const {
  return static_cast<int>(std::count_if(balls_.begin(), balls_.end(),
                                        [](const Ref<SceneObject>& b) { return b.alive(); }));
}

SceneObject& BallSpout::Drop() {
  // Balls that destroyed themselves must leave the list first, or they would count against
  // maxBalls and push out live ones.
  balls_.erase(std::remove_if(balls_.begin(), balls_.end(),
                              [](const Ref<SceneObject>& b) { return !b.alive(); }),
               balls_.end());
  // Makes room for the new ball: with maxBalls 12 and 12 alive, the oldest goes and 11 remain.
  // Zero or less means no limit.
  while (maxBalls > 0 && static_cast<int>(balls_.size()) >= maxBalls) {
    scene().destroy(balls_.front().get());
    balls_.erase(balls_.begin());
  }
  ++dropped_;
  SceneObject& ball = scene().createObject("ball" + std::to_string(dropped_));
  // A little sideways scatter so that a stack of balls rolls apart.
  float jitter = engine().random().range(-0.04f, 0.04f);
  ball.transform().setPosition(transform().position() + Vec3(jitter, 0, 0));
  // The sphere's own radius is 0.5, so a radius of 0.3 needs a scale of 0.6.
  ball.transform().setLocalScale(Vec3(2 * radius));
  int layer = engine().project().layerIndex("Ignore Raycast");
  ball.setLayer(std::max(layer, 0));
  ball.addComponent<MeshFilter>()->mesh = primitiveMesh("sphere");
  auto* look = ball.addComponent<MeshRenderer>();
  // dropped_ was already raised, hence the -1: with two colours, ball 1 takes index 0, ball 2
  // index 1 and ball 3 index 0 again.
  look->material.color = colors.empty() ? Color(1.0f) : colors[(dropped_ - 1) % colors.size()];
  look->material.flat = true;
  auto* shape = ball.addComponent<SphereCollider>();
  shape->radius = 0.5f;  // of the unit sphere, scaled with the object
  shape->material.bounciness = 0.25f;
  shape->material.dynamicFriction = 0.5f;
  auto* body = ball.addComponent<Rigidbody>();
  // Balls roll in the plane of the board.
  body->constraints = RigidbodyConstraints::FreezePositionZ |
                      RigidbodyConstraints::FreezeRotationX | RigidbodyConstraints::FreezeRotationY;
  body->angularDrag = 2.0f;
  body->drag = 0.05f;
  auto* b = ball.addComponent<DrawBall>();
  b->number = dropped_;
  b->floorY = floorY;
  balls_.emplace_back(&ball);
  return ball;
}

void BallSpout::Clear() {
  // dropped_ is left alone, so numbers and colours carry on after a clear.
  for (auto& b : balls_)
    if (b.alive()) scene().destroy(b.get());
  balls_.clear();
  timer_ = 0;
  first_ = true;
}

// ---------------------------------------------------------------------------
// DrawBall
// ---------------------------------------------------------------------------
void DrawBall::onUpdate() {
  float dt = engine().time().deltaTime;
  const Vec3 p = transform().position();
  if (p.y < floorY) {
    scene().destroy(&sceneObject());
    return;
  }
  // A caught ball skips the rest check and goes after 1.5 s, but the floor test above still
  // applies to it.
  if (caught) {
    caughtTime_ += dt;
    if (caughtTime_ > 1.5f) scene().destroy(&sceneObject());
    return;
  }
  auto* body = sceneObject().getComponent<Rigidbody>();
  // Rest must be unbroken: losing the bar or moving faster than 0.1 units/s starts the half second
  // again.
  if (!onBar_ || !body || glm::length(body->velocity()) > 0.1f) {
    restTime_ = 0;
    return;
  }
  restTime_ += dt;
  if (restTime_ > 0.5f && !restLogged_) {
    restLogged_ = true;
    logInfo("draw: ball " + std::to_string(number) + " rests on the bar at " + xy(p));
  }
}

namespace {
bool isBar(const Collision& c) {
  return c.sceneObject && c.sceneObject->getComponent<Draw3DLine>() != nullptr;
}
}  // namespace

void DrawBall::onCollisionEnter(const Collision& c) {
  if (isBar(c)) onBar_ = true;
}
void DrawBall::onCollisionStay(const Collision& c) {
  // Ending one contact clears the flag even if another bar contact remains; the next stay event
  // sets it again.
  if (isBar(c)) onBar_ = true;
}
void DrawBall::onCollisionExit(const Collision& c) {
  if (isBar(c)) onBar_ = false;
}

void DrawBall::Catch() {
  caught = true;
  caughtTime_ = 0;
}

// ---------------------------------------------------------------------------
// BallBasket
// ---------------------------------------------------------------------------
void BallBasket::onStart() {
  show();
}

void BallBasket::onTriggerEnter(Collider& other) {
  auto* ball = other.sceneObject().getComponent<DrawBall>();
  // A caught ball lingers and may enter the trigger again; the flag keeps it from counting twice.
  if (!ball || ball->caught) return;
  ball->Catch();
  ++caught;
  show();
  logInfo("draw: ball " + std::to_string(ball->number) + " caught (" + std::to_string(caught) +
          " in all)");
}

void BallBasket::ResetCount() {
  caught = 0;
  show();
}

void BallBasket::show() {
  if (counter) counter->setText(std::to_string(caught));
}

}  // namespace gb
