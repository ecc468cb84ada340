#pragma once
// One drive from the start gate to the finish, and its HUD.
//
// DriveRun (on its own object in Scenes/drive) times the car from the moment
// it passes the start gate to the moment it passes the finish gate (gates are
// objects; their z is the line), keeps the best time in the preference store
// under "DRIVE_BEST" (seconds; absent until the first finish), holds the car
// with its brakes after the finish and restarts the drive on request. Each
// finish logs one line:
//
//   drive: finished in 31.42 s (best 31.42 s, new best), top speed 120.0 km/h
//
// A headless run ends `quitAfterFinish` seconds after the finish, so a
// scripted run of the scene stops by itself.
//
// DriveHud (on the HUD root under the canvas) shows the speed (the
// controller's CurrentSpeed in the unit its m_SpeedType names), the running
// time, the best time and the finish panel, and wires "RestartBtn".
#include <string>
#include <vector>

#include "platform/core/scene_object.h"

namespace gb {

class CarDriver;
class MotorController;
class Button;
class Image;
class Text;

class DriveRun : public Component {
 public:
  static constexpr const char* kBestKey = "DRIVE_BEST";
  enum class State { Ready, Driving, Finished };

  // Content fields.
  Ref<SceneObject> car;                         // with a MotorController and a CarDriver
  Ref<SceneObject> startGate;                   // timing starts when the car's z passes this z
  Ref<SceneObject> finishGate;                  // and stops when it passes this one
  std::vector<Ref<SceneObject>> finishEffects;  // shown from the finish on
  float quitAfterFinish = 1.5f;                 // headless runs only; negative: never

  State state() const { return state_; }
  // Seconds since the start gate (frozen at the finish).
  double elapsed() const { return elapsed_; }
  // The stored best, or a negative number when there is none yet.
  float best() const { return best_; }
  bool newBest() const { return newBest_; }
  // The highest body speed seen this drive, metres per second.
  float topSpeed() const { return topSpeed_; }
  // How far along the course the car is, 0 at the start gate, 1 at the finish.
  float progress() const;
  bool flipped() const { return flipped_; }

  MotorController* motor() const;
  // Puts the car back where it started, at rest, and clears the clock.
  void restart();

  void onCreate() override;
  void onStart() override;
  void onFixedUpdate() override;
  void onUpdate() override;

 private:
  void finish();
  void showEffects(bool on);
  State state_ = State::Ready;
  double elapsed_ = 0;
  double sinceFinish_ = 0;
  float best_ = -1;
  bool newBest_ = false;
  float topSpeed_ = 0;
  bool flipped_ = false;
  Vec3 spawnPosition_{0.0f};
  Quat spawnRotation_{1, 0, 0, 0};
};

class DriveHud : public Component {
 public:
  Ref<DriveRun> run;  // null: the one in the scene

  // "1:02.35" (minutes only from one minute on: "9.80").
  static std::string formatTime(double seconds);

  void onStart() override;
  void onUpdate() override;

 private:
  Text& text(const char* name) const;
  Text* speedText_ = nullptr;
  Text* unitText_ = nullptr;
  Text* timeText_ = nullptr;
  Text* bestText_ = nullptr;
  Text* finishTime_ = nullptr;
  Text* finishBest_ = nullptr;
  Image* speedFill_ = nullptr;
  Image* progressFill_ = nullptr;
  SceneObject* finishPanel_ = nullptr;
  SceneObject* hint_ = nullptr;
};

}  // namespace gb
