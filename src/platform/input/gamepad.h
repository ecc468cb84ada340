#pragma once
// Game controllers: the analogue triggers of the first connected controller,
// as pulls from 0 (released) to 1 (fully pulled).
//
//   auto& pads = gb::Gamepads::of(engine());
//   float throttle = pads.rightTrigger();
//
// Headless runs open no device and read 0, unless a test injects values.
// Windowed runs open the controller subsystem on the first read and pick up
// controllers plugged in later.
#include <optional>

#include "platform/core/engine.h"

namespace gb {

class Gamepads : public Service {
 public:
  explicit Gamepads(Engine& engine);
  ~Gamepads() override;
  static Gamepads& of(Engine& e) { return e.service<Gamepads>(); }

  float leftTrigger();
  float rightTrigger();
  bool connected();

  // Tests: these values stand in for a device until cleared.
  void inject(float left, float right) { injected_ = {{left, right}}; }
  void clearInjected() { injected_.reset(); }

 private:
  bool open();
  float axis(int which);
  Engine& engine_;
  bool initialised_ = false;
  bool failed_ = false;
  void* controller_ = nullptr;  // SDL_GameController*
  struct Pulls {
    float left, right;
  };
  std::optional<Pulls> injected_;
};

}  // namespace gb
