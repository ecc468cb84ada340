#pragma once
// The drawing scene's balls: a spout that drops one every few seconds, the
// ball itself (it notices when it comes to rest on a drawn bar), and the
// basket that counts the balls it catches.
//
//   { "type": "BallSpout", "interval": 3, "firstDelay": 1, "radius": 0.3,
//     "maxBalls": 12, "colors": ["#ff5a5f", "#3fa7ff"] }
//   { "type": "BallBasket", "counter": {"ref": "Canvas/Counter/CaughtText"} }  (on a trigger)
#include <string>
#include <vector>

#include "platform/core/scene_object.h"

namespace gb {

class Text;

class BallSpout : public Component {
 public:
  float interval = 3.0f;    // seconds between drops
  float firstDelay = 1.0f;  // before the first drop
  float radius = 0.3f;
  int maxBalls = 12;   // the oldest ball goes when one more drops
  float floorY = -40;  // balls that fall below this height go
  std::vector<Color> colors{{1.0f, 0.35f, 0.37f, 1.0f}};

  void onUpdate() override;
  // Drops one ball now at the spout's mouth (this object's position).
  SceneObject& Drop();
  // Removes every ball and starts the timer again.
  void Clear();
  int dropped() const { return dropped_; }
  int ballCount() const;

 private:
  float timer_ = 0;
  bool first_ = true;
  int dropped_ = 0;
  std::vector<Ref<SceneObject>> balls_;
};

class DrawBall : public Component {
 public:
  int number = 0;      // 1 for the first ball the spout dropped
  float floorY = -40;  // gone below this
  bool caught = false;

  void onUpdate() override;
  void onCollisionEnter(const Collision& c) override;
  void onCollisionStay(const Collision& c) override;
  void onCollisionExit(const Collision& c) override;
  // Caught: it stays in the basket a moment, then goes.
  void Catch();

 private:
  bool onBar_ = false;
  bool restLogged_ = false;
  float restTime_ = 0;
  float caughtTime_ = 0;
};

class BallBasket : public Component {
 public:
  Ref<Text> counter;  // shows the number caught
  int caught = 0;

  void onStart() override;
  void onTriggerEnter(Collider& other) override;
  void ResetCount();

 private:
  void show();
};

}  // namespace gb
