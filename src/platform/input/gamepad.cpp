/*
 * Reads the two analogue triggers of one controller through SDL. Each device read goes through
 * open(), which starts the subsystem on first use, lets go of a controller that was unplugged and
 * takes the first one that opens, so replugging needs no event handling. Injected values bypass
 * the device.
 */
#include "platform/input/gamepad.h"

#include <algorithm>

#include <SDL2/SDL.h>

#include "platform/core/log.h"

namespace gb {

Gamepads::Gamepads(Engine& engine) : engine_(engine) {}

Gamepads::~Gamepads() {
  if (controller_) SDL_GameControllerClose(static_cast<SDL_GameController*>(controller_));
  if (initialised_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool Gamepads::open() {
  if (engine_.headless() || failed_) return false;
  if (!initialised_) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
      // Remembered, so that later reads return at once and the warning is logged a single time.
      failed_ = true;
      logWarning(std::string("game controllers unavailable: ") + SDL_GetError());
      return false;
    }
    initialised_ = true;
  }
  auto* gc = static_cast<SDL_GameController*>(controller_);
  if (gc && !SDL_GameControllerGetAttached(gc)) {
    SDL_GameControllerClose(gc);
    controller_ = nullptr;
  }
  if (!controller_)
    for (int i = 0; i < SDL_NumJoysticks() && !controller_; ++i)
      if (SDL_IsGameController(i)) controller_ = SDL_GameControllerOpen(i);
  return controller_ != nullptr;
}

float Gamepads::axis(int which) {
  if (!open()) return 0;
  Sint16 v = SDL_GameControllerGetAxis(static_cast<SDL_GameController*>(controller_),
                                       static_cast<SDL_GameControllerAxis>(which));
  // SDL reports triggers from 0 to 32767, so 16384 gives about 0.5.
  return std::clamp(static_cast<float>(v) / 32767.0f, 0.0f, 1.0f);
}

float Gamepads::leftTrigger() {
  return injected_ ? injected_->left : axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
}

float Gamepads::rightTrigger() {
  return injected_ ? injected_->right : axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
}

bool Gamepads::connected() {
  return injected_ || open();
}

}  // namespace gb
