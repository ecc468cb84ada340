/*
 * Times a car's run between two gates along world z, keeps the best time in Prefs, and shows the
 * run on screen. DriveRun moves from Ready to Driving to Finished in its fixed step, and only
 * restart() leads back to Ready. DriveHud holds no run state: each frame it reads speed, progress,
 * times and state from DriveRun, and its button calls restart().
 */
#include "driving/drive_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "driving/car_driver.h"
#include "foundation/extensions.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/prefs/prefs.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "vehicle/motor_controller.h"

namespace gb {

GB_COMPONENT(DriveRun, "DriveRun", [](Fields<DriveRun>& f) {
  f.add("car", &DriveRun::car);
  f.add("startGate", &DriveRun::startGate);
  f.add("finishGate", &DriveRun::finishGate);
  f.add("finishEffects", &DriveRun::finishEffects);
  f.add("quitAfterFinish", &DriveRun::quitAfterFinish);
});

GB_COMPONENT(DriveHud, "DriveHud", [](Fields<DriveHud>& f) { f.add("run", &DriveHud::run); });

// ---------------------------------------------------------------------------
// DriveRun
// ---------------------------------------------------------------------------
MotorController* DriveRun::motor() const {
  // Null when the car is gone or carries no MotorController; callers check for both.
  SceneObject* c = car.get();
  return c ? c->getComponent<MotorController>() : nullptr;
}

float DriveRun::progress() const {
  if (!car || !startGate || !finishGate) return 0;
  float z0 = startGate->transform().position().z;
  float z1 = finishGate->transform().position().z;
  // Gates level or in reverse order give 0, which also keeps the division below from a zero span.
  // With gates at z 10 and 210, a car at 60 gives 50 / 200 = 0.25.
  if (z1 <= z0) return 0;
  return std::clamp((car->transform().position().z - z0) / (z1 - z0), 0.0f, 1.0f);
}

void DriveRun::onCreate() {
  // The fixed step and restart() use these references without checking, so a scene lacking one
  // stops here.
  if (!car) throw MissingObjectError(sceneObject().path() + " (DriveRun): no car");
  if (!startGate || !finishGate)
    throw MissingObjectError(sceneObject().path() +
                             " (DriveRun): needs a startGate and a finishGate");
  // restart() returns the car to this pose, so it is taken before any step has moved the car.
  spawnPosition_ = car->transform().position();
  spawnRotation_ = car->transform().rotation();
  Prefs& prefs = engine().service<Prefs>();
  // -1 stands for no best time; finish() and the HUD both test for it.
  best_ = prefs.hasKey(kBestKey) ? prefs.getFloat(kBestKey, -1) : -1;
  // A stored value that is not a time is no best time.
  if (!std::isfinite(best_) || best_ <= 0) best_ = -1;
  // The scene is all built by now (this run comes last): the road's shape
  // (its tree and edge table, some 14 ms) is built here, as it loads, so
  // that the first step, which takes it, is not one long frame.
  PhysicsWorld& physics = engine().service<PhysicsWorld>();
  for (MeshCollider* c : scene().findObjectsOfType<MeshCollider>()) physics.prepareMeshShape(*c);
}

void DriveRun::onStart() {
  showEffects(false);
}

void DriveRun::restart() {
  SceneObject& c = *car;
  c.transform().setPositionAndRotation(spawnPosition_, spawnRotation_);
  // Moving the transform leaves the body's motion as it was, so without this the car would arrive
  // at the start still moving and spinning.
  if (auto* rb = c.getComponent<Rigidbody>()) {
    rb->setVelocity(Vec3(0.0f));
    rb->setAngularVelocity(Vec3(0.0f));
  }
  // Puts the motor torque back to its share after traction control: 2000 in full with a traction
  // control of 0.25 gives 1500, and 1 gives 0.
  if (MotorController* m = motor())
    m->m_CurrentTorque =
        m->m_FullTorqueOverAllWheels - m->m_TractionControl * m->m_FullTorqueOverAllWheels;
  if (auto* d = c.getComponent<CarDriver>()) d->holdBrakes = false;
  showEffects(false);
  // Ready arms the start gate again. The best time is left alone, since it outlives a run.
  state_ = State::Ready;
  elapsed_ = 0;
  sinceFinish_ = 0;
  newBest_ = false;
  topSpeed_ = 0;
  flipped_ = false;
}

void DriveRun::showEffects(bool on) {
  // Empty references in the list are skipped.
  for (Ref<SceneObject>& e : finishEffects)
    if (SceneObject* o = e.get()) o->setActive(on);
}

void DriveRun::finish() {
  state_ = State::Finished;
  sinceFinish_ = 0;
  float t = static_cast<float>(elapsed_);
  // The first finish always counts as a best; after that only a strictly shorter time does, so a
  // tie stores nothing.
  newBest_ = best_ < 0 || t < best_;
  if (newBest_) {
    // Set before the report below, which therefore prints the new best and not the one it beat.
    best_ = t;
    engine().service<Prefs>().setFloat(kBestKey, t);
  }
  // The car crosses the gate at speed, so its driver is told to brake until restart() lets go.
  if (auto* d = car->getComponent<CarDriver>()) d->holdBrakes = true;
  showEffects(true);
  char line[160];
  std::snprintf(line, sizeof line, "drive: finished in %.2f s (best %.2f s%s), top speed %.1f km/h",
                t, best_, newBest_ ? ", new best" : "",
                topSpeed_ * MotorController::kKphPerMetrePerSecond);
  logInfo(line);
}

void DriveRun::onFixedUpdate() {
  SceneObject& c = *car;
  Transform& t = c.transform();
  // Measured in every state, so speed gained before the start gate counts towards the reported top
  // speed.
  if (auto* rb = c.getComponent<Rigidbody>())
    topSpeed_ = std::max(topSpeed_, glm::length(rb->velocity()));
  // An up axis pointing below the horizon means a tilt of more than 90 degrees. The flag limits
  // the warning to one per run.
  if (!flipped_ && t.up().y < 0) {
    flipped_ = true;
    logWarning("drive: the car turned over at z " + std::to_string(t.position().z));
  }
  float z = t.position().z;
  switch (state_) {
    case State::Ready:
      // The crossing step itself adds no time; counting begins with the next one. At a fixed step
      // of 0.02 s, a finish 500 steps later reads 10.00 s.
      if (z >= startGate->transform().position().z) {
        state_ = State::Driving;
        elapsed_ = 0;
      }
      break;
    case State::Driving:
      elapsed_ += engine().time().fixedDeltaTime;
      if (z >= finishGate->transform().position().z) finish();
      break;
    case State::Finished:
      break;
  }
}

void DriveRun::onUpdate() {
  if (state_ != State::Finished) return;
  sinceFinish_ += engine().time().deltaTime;
  // Only a headless engine quits by itself, and a negative quitAfterFinish turns that off.
  if (engine().headless() && quitAfterFinish >= 0 && sinceFinish_ >= quitAfterFinish &&
      !engine().quitRequested())
    engine().quit();
}

// ---------------------------------------------------------------------------
// DriveHud
// ---------------------------------------------------------------------------
std::string DriveHud::formatTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  // Rounding to hundredths comes before the split, so 59.996 becomes 6000 and prints "1:00.00",
  // not "60.00". Likewise 75.678 becomes 7568, which is 1 minute and 15.68.
  long hundredths = std::lround(seconds * 100);
  long minutes = hundredths / 6000;
  double rest = (hundredths % 6000) / 100.0;
  char buf[32];
  if (minutes > 0)
    std::snprintf(buf, sizeof buf, "%ld:%05.2f", minutes, rest);
  else
    std::snprintf(buf, sizeof buf, "%.2f", rest);
  return buf;
}

// A missing child and a child without a Text raise the same error, so a broken HUD layout shows at
// start and not in a later frame.
Text& DriveHud::text(const char* name) const {
  Transform* t = GetChildByName(transform(), name);
  Text* x = t ? t->sceneObject().getComponent<Text>() : nullptr;
  if (!x) throw MissingObjectError(sceneObject().path() + ": no Text named \"" + name + "\"");
  return *x;
}

void DriveHud::onStart() {
  if (!run) run = scene().findObjectOfType<DriveRun>();
  if (!run)
    throw MissingObjectError(sceneObject().path() + " (DriveHud): no DriveRun in the scene");
  // Looked up once and kept as plain pointers that onUpdate uses every frame without checking.
  speedText_ = &text("SpeedText");
  unitText_ = &text("SpeedUnit");
  timeText_ = &text("TimeText");
  bestText_ = &text("BestText");
  finishTime_ = &text("FinishTime");
  finishBest_ = &text("FinishBest");
  auto image = [this](const char* name) {
    Transform* t = GetChildByName(transform(), name);
    Image* i = t ? t->sceneObject().getComponent<Image>() : nullptr;
    if (!i) throw MissingObjectError(sceneObject().path() + ": no Image named \"" + name + "\"");
    return i;
  };
  speedFill_ = image("SpeedFill");
  progressFill_ = image("ProgressFill");
  Transform* panel = GetChildByName(transform(), "FinishPanel");
  if (!panel) throw MissingObjectError(sceneObject().path() + ": no child named \"FinishPanel\"");
  finishPanel_ = &panel->sceneObject();
  Transform* hint = GetChildByName(transform(), "Hint");
  // The hint is the one optional child; onUpdate skips it when null.
  hint_ = hint ? &hint->sceneObject() : nullptr;
  Transform* btn = GetChildByName(transform(), "RestartBtn");
  Button* b = btn ? btn->sceneObject().getComponent<Button>() : nullptr;
  if (!b) throw MissingObjectError(sceneObject().path() + ": no Button named \"RestartBtn\"");
  b->clicks().subscribe(*this, [this] {
    if (run) run->restart();
  });
  if (MotorController* m = run->motor())
    unitText_->setText(m->m_SpeedType == SpeedType::KPH ? "km/h" : "mph");
}

void DriveHud::onUpdate() {
  if (!run) return;
  DriveRun& r = *run;
  // A top of 1 keeps the fill's division valid when the car has no motor.
  float speed = 0, top = 1;
  if (MotorController* m = r.motor()) {
    float factor = MotorController::unitFactor(m->m_SpeedType);
    // CurrentSpeed is always in miles per hour; show the car's own unit.
    speed = m->CurrentSpeed() / MotorController::kMphPerMetrePerSecond * factor;
    top = std::max(m->MaxSpeed(), 1.0f);
  }
  speedText_->setText(std::to_string(std::lround(speed)));
  speedFill_->setFillAmount(speed / top);
  progressFill_->setFillAmount(r.progress());
  timeText_->setText(formatTime(r.elapsed()));
  bestText_->setText(r.best() > 0 ? "BEST " + formatTime(r.best()) : "BEST --");
  bool done = r.state() == DriveRun::State::Finished;
  // The active state is touched only when it changes, not on every frame.
  if (finishPanel_->activeSelf() != done) finishPanel_->setActive(done);
  if (done) {
    finishTime_->setText(formatTime(r.elapsed()));
    finishBest_->setText(r.newBest() ? "NEW BEST!" : "BEST " + formatTime(r.best()));
  }
  if (hint_) {
    bool show = r.state() == DriveRun::State::Ready;
    if (hint_->activeSelf() != show) hint_->setActive(show);
  }
}

}  // namespace gb
