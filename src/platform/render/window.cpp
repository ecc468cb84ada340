#include "platform/render/window.h"

#include <SDL2/SDL.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#endif

#include <algorithm>
#include <vector>

#include "platform/core/host.h"
#include "platform/input/platform_events.h"
#include "platform/render/gl.h"
#include "platform/render/renderer.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace gb {

Window::Window(Engine& engine) : engine_(engine) {}

// The order matters: the listener captures this window, so it goes first, and the renderer must
// let go of its GL side while the context still exists. Only then can the context, the window and
// the video subsystem go.
Window::~Window() {
  if (auto* ev = engine_.findService<PlatformEvents>(); ev && listener_) ev->unlisten(listener_);
  if (auto* r = engine_.findService<Renderer>(); r && context_) r->detachGpu();
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(window_);
  if (ownsSdlVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A failed create() leaves the service registered without a window, so the service alone proves
// nothing. Testing window_ as well lets open() try again after a failure.
Window* Window::get(Engine& engine) {
  Window* w = engine.findService<Window>();
  return w && w->window_ ? w : nullptr;
}

std::string Window::open(Engine& engine, int width, int height, const std::string& title,
                         const WindowOptions& options) {
  if (engine.headless()) return "a headless run has no window";
  if (get(engine)) return "";
  return engine.service<Window>().create(width, height, title, options);
}

std::string Window::create(int width, int height, const std::string& title,
                           const WindowOptions& o) {
#if defined(__linux__) && !defined(__ANDROID__)
  // Probing for a display when there is none prints noise from the platform
  // libraries; say it once ourselves instead.
  auto set = [](const char* v) {
    const char* s = SDL_getenv(v);
    return s && *s;
  };
  if (!set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER"))
    return "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  if (!set("WAYLAND_DISPLAY") && !set("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  // Android's back button arrives as a key (the game pauses on it) instead
  // of ending the activity.
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
#endif
  // Connecting to an X server now and then fails at once for no lasting
  // reason (a few in a hundred under Xvfb on a busy machine); a display that
  // is really missing fails every time.
  int tries = 0;
  while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (++tries == 5) return std::string("cannot open a window (no display?): ") + SDL_GetError();
    SDL_Delay(20);
  }
  ownsSdlVideo_ = true;
  fixedFrame_ = o.fixedFrame;
  // With no display SDL falls back to its offscreen driver, which shows
  // nothing: that is "no display" unless someone asked for it by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* wanted = SDL_getenv("SDL_VIDEODRIVER");
  if (driver && (std::string(driver) == "offscreen" || std::string(driver) == "dummy") &&
      !(wanted && std::string(wanted) == driver))
    return "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // we draw offscreen, then copy
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (o.hidden) flags |= SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(width, 1), std::max(height, 1), flags);
  if (!window_) return std::string("cannot open a window: ") + SDL_GetError();
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    std::string err = std::string("cannot create a GL ES 3 context: ") + SDL_GetError();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return err;
  }
  SDL_GL_MakeCurrent(window_, static_cast<SDL_GLContext>(context_));
  vsync_ = o.vsync && SDL_GL_SetSwapInterval(1) == 0;
  if (!o.vsync) SDL_GL_SetSwapInterval(0);
  gl::check("context creation", __FILE__, __LINE__);  // drop anything left by the driver

  listener_ = engine_.service<PlatformEvents>().listen([this](const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT:
        engine_.quit();
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) engine_.quit();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            e.window.event == SDL_WINDOWEVENT_RESIZED)
          updateSize();
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
            e.window.event == SDL_WINDOWEVENT_MINIMIZED)
          pauseApp();
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
            e.window.event == SDL_WINDOWEVENT_RESTORED)
          resumeApp();
#ifdef __EMSCRIPTEN__
        // A hidden page (another tab, the phone locked) is a minimised window.
        if (e.window.event == SDL_WINDOWEVENT_HIDDEN) {
          pauseApp();
          host::pausedByPage(true);
        }
        if (e.window.event == SDL_WINDOWEVENT_SHOWN) resumeApp();
#endif
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        pauseApp();
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        resumeApp();
        break;
      case SDL_KEYDOWN:
        if (e.key.keysym.sym == SDLK_F11 && !e.key.repeat) setFullscreen(!fullscreen_);
        break;
      default:
        break;
    }
  });
#ifdef __EMSCRIPTEN__
  // SDL hears of a hidden page only in the next frame, and a hidden page
  // draws none: the race and the music are stopped at once instead.
  emscripten_set_visibilitychange_callback(
      this, false, [](int, const EmscriptenVisibilityChangeEvent* e, void* self) -> EM_BOOL {
        static_cast<Window*>(self)->pageVisibility(e->hidden != 0);
        return false;
      });
#endif
  updateSize();
  int samples = o.msaaSamples;
  if (samples < 0) samples = gl::softwareRenderer() ? 0 : 4;
  engine_.service<Renderer>().attachGpu(samples);
  lastCounter_ = SDL_GetPerformanceCounter();
  return "";
}

void Window::pauseApp() {
  resumeInFrames_ = 0;
  engine_.setAppPaused(true);
}

void Window::resumeApp() {
#ifdef __EMSCRIPTEN__
  // A page shown again hears of both its hiding and its showing in its first
  // frame back: the game gets a frame paused first, so it waits for a tap as
  // after a minimised window.
  resumeInFrames_ = 2;
#else
  engine_.setAppPaused(false);
#endif
}

#ifdef __EMSCRIPTEN__
void Window::pageVisibility(bool hidden) {
  // As the SDL event: every listener (the window, the music) hears it now.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = hidden ? SDL_WINDOWEVENT_HIDDEN : SDL_WINDOWEVENT_SHOWN;
  e.window.windowID = window_ ? SDL_GetWindowID(window_) : 0;
  engine_.service<PlatformEvents>().dispatch(e);
}
#endif

void Window::updateSize() {
  int pw = 0, ph = 0, ww = 0, wh = 0;
  SDL_GL_GetDrawableSize(window_, &pw, &ph);
  SDL_GetWindowSize(window_, &ww, &wh);
  if (pw <= 0 || ph <= 0) return;  // minimised: keep the last size
  pixelScale_ = ww > 0 ? static_cast<float>(pw) / static_cast<float>(ww) : 1.0f;
  engine_.setScreenSize(pw, ph);
}

// fullscreen_ changes only when SDL accepts the switch, so a refused one leaves the flag matching
// the screen and the next F11 tries the same change again.
void Window::setFullscreen(bool on) {
  if (!window_) return;
  if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0)
    fullscreen_ = on;
  updateSize();
}

void Window::frame() {
  uint64_t now = SDL_GetPerformanceCounter();
  double elapsed =
      static_cast<double>(now - lastCounter_) / static_cast<double>(SDL_GetPerformanceFrequency());
  lastCounter_ = now;
  if (resumeInFrames_ > 0 && --resumeInFrames_ == 0) {
    engine_.setAppPaused(false);
    host::pausedByPage(false);
  }
  if (fixedFrame_ > 0) elapsed = fixedFrame_;
  // A stall (debugger, window drag) must not become one huge step.
  engine_.frame(static_cast<float>(std::clamp(elapsed, 0.0, 0.1)));
  present();
#ifndef __EMSCRIPTEN__
  pace();  // in a browser the page's display frames pace the game
#endif
}

void Window::present() {
  if (!window_) return;
  int pw = 0, ph = 0;
  SDL_GL_GetDrawableSize(window_, &pw, &ph);
  engine_.service<Renderer>().blitToScreen(pw, ph);
  SDL_GL_SwapWindow(window_);
}

// Without a target, vsync alone sets the pace, or 60 is used when there is no vsync. With vsync on
// a 60 Hz display, targets of 59 and up return early, while a target of 30 still waits here.
void Window::pace() {
  int target = engine_.time().targetFrameRate;
  if (target <= 0) {
    if (vsync_) return;
    target = 60;
  }
  // Vsync already holds the frame to the display; waiting again on top of it
  // would only add jitter.
  SDL_DisplayMode mode;
  if (vsync_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0 &&
      target >= mode.refresh_rate - 1)
    return;
  uint64_t freq = SDL_GetPerformanceFrequency();
  uint64_t period = freq / static_cast<uint64_t>(target);
  uint64_t until = pacer_.deadline(SDL_GetPerformanceCounter(), period);
  while (true) {
    uint64_t now = SDL_GetPerformanceCounter();
    if (now >= until) break;
    // Sleeps are coarse and can overrun, so the sleep stops short: with 5.4 ms left, ms is 5 and
    // the sleep lasts 4 ms.
    uint64_t ms = (until - now) * 1000 / freq;
    if (ms > 1) SDL_Delay(static_cast<Uint32>(ms - 1));  // then spin the last millisecond
  }
}

// With a period of 10, a first call at 100 returns 100 and sets the next slot to 110. A frame
// ending at 107 waits until 110 and moves the slot to 120; one ending at 125 is late, returns 125
// and restarts the grid at 135. Zero means no grid has begun.
uint64_t FramePacer::deadline(uint64_t now, uint64_t period) {
  if (nextDeadline == 0 || now >= nextDeadline) {
    nextDeadline = now + period;
    return now;
  }
  uint64_t until = nextDeadline;
  nextDeadline += period;
  return until;
}

std::string Window::saveScreenshot(const std::string& file) {
  int w = 0, h = 0;
  std::vector<uint8_t> px = engine_.service<Renderer>().readPixels(w, h);
  if (px.empty()) return "no frame has been drawn to save as " + file;
  // Opaque: the offscreen alpha is blending bookkeeping, not transparency.
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  if (!stbi_write_png(file.c_str(), w, h, 4, px.data(), w * 4))
    return "cannot write the screenshot " + file;
  return "";
}

}  // namespace gb
