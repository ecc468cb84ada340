/*
 * Turns SDL's touch, mouse and keyboard events into the finger service's raw input. Attaching
 * registers a listener with the platform event service, and each event handed to it is translated
 * at once into a queue or keyboard call, so subscribers hear of it in the next input phase.
 * Positions leave here as screen pixels measured from the lower-left, whatever units the event
 * used. The listener holds both the engine and the finger service by reference, so it must be
 * detached before either goes away.
 */
#include "platform/input/sdl_fingers.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_touch.h>

#include "platform/input/platform_events.h"

namespace gb {

namespace {

Key keyFromSdl(SDL_Keycode k) {
  // SDL's codes for letters and digits are their ASCII codes, as in Key, so a cast is enough.
  // SDLK_a is 97, which is Key::A.
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(k);
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(k);
  switch (k) {
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_AC_BACK:
      return Key::Back;
    case SDLK_RETURN:
      return Key::Return;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    default:
      break;
  }
  // Both enums number F1 to F12 consecutively but from different bases, so only the offset carries
  // over: F3 gives 1100 + 2.
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  return Key::Unknown;
}

void translate(Engine& engine, FingerService& fingers, const SDL_Event& e) {
  const float w = static_cast<float>(engine.screenWidth());
  const float h = static_cast<float>(engine.screenHeight());
  // Mouse events come in window points; the screen is in drawable pixels
  // (twice as many on a high-DPI screen).
  auto mousePixels = [&](Uint32 windowId, int x, int y) {
    float sx = 1.0f, sy = 1.0f;
    // Without a window, or with one of zero size, the scale stays 1. On a 2560x1440 screen in a
    // 1280x720 window, a click at (320, 180) becomes (640, 1440 - 360) = (640, 1080).
    if (SDL_Window* win = windowId ? SDL_GetWindowFromID(windowId) : nullptr) {
      int ww = 0, wh = 0;
      SDL_GetWindowSize(win, &ww, &wh);
      if (ww > 0 && wh > 0) {
        sx = w / static_cast<float>(ww);
        sy = h / static_cast<float>(wh);
      }
    }
    return Vec2(static_cast<float>(x) * sx, h - static_cast<float>(y) * sy);
  };
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // the mouse, already a finger
      // Touch coordinates are 0..1 from the top-left.
      Vec2 p(e.tfinger.x * w, (1.0f - e.tfinger.y) * h);
      int64_t id = static_cast<int64_t>(e.tfinger.fingerId) ^
                   (static_cast<int64_t>(e.tfinger.touchId) << 20);
      if (e.type == SDL_FINGERDOWN)
        fingers.queueDown(id, p, FingerSource::Touch);
      else if (e.type == SDL_FINGERUP)
        fingers.queueUp(id, p, FingerSource::Touch);
      else
        fingers.queueMove(id, p, FingerSource::Touch);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // SDL also makes mouse events out of touches; taking them would put a second finger under
      // each touch.
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      Vec2 p = mousePixels(e.button.windowID, e.button.x, e.button.y);
      if (e.type == SDL_MOUSEBUTTONDOWN)
        fingers.queueDown(0, p, FingerSource::Mouse);
      else
        fingers.queueUp(0, p, FingerSource::Mouse);
      break;
    }
    case SDL_MOUSEMOTION:
      // A hovering mouse is no finger, so motion counts only while the left button is held.
      if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) break;
      fingers.queueMove(0, mousePixels(e.motion.windowID, e.motion.x, e.motion.y),
                        FingerSource::Mouse);
      break;
    case SDL_KEYDOWN: {
      // The keyboard call expects real presses only, not auto-repeats.
      if (e.key.repeat) break;
      Key k = keyFromSdl(e.key.keysym.sym);
      if (k != Key::Unknown) fingers.keyboardDown(k);
      break;
    }
    case SDL_KEYUP: {
      Key k = keyFromSdl(e.key.keysym.sym);
      if (k != Key::Unknown) fingers.keyboardUp(k);
      break;
    }
    default:
      break;
  }
}

}  // namespace

int attachSdlFingers(Engine& engine, FingerService& fingers) {
  return engine.service<PlatformEvents>().listen(
      [&engine, &fingers](const SDL_Event& e) { translate(engine, fingers, e); });
}

void detachSdlFingers(Engine& engine, int handle) {
  if (auto* pe = engine.findService<PlatformEvents>()) pe->unlisten(handle);
}

}  // namespace gb
