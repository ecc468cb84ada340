#pragma once
// The game window: SDL2 with a GL ES 3 context, high-DPI aware, resizable,
// F11 for fullscreen, closing it quits the engine (engine.quit(); the caller
// then runs engine.notifyQuit()). Only windowed runs make one: a headless
// engine is refused, so headless runs never touch SDL video or GL.
//
//   if (std::string err = gb::Window::open(engine, 1280, 720, "Gravity Board"); !err.empty()) {
//     std::fprintf(stderr, "gravityboard: %s\n", err.c_str());
//     return 2;
//   }
//   gb::Window& win = *gb::Window::get(engine);
//   while (!engine.quitRequested()) win.frame();   // loop, present, pacing
//   win.saveScreenshot("shot.png");                // the last frame, "" or an error text
#include <cstdint>
#include <string>

#include "platform/core/engine.h"

struct SDL_Window;

namespace gb {

class Renderer;

struct WindowOptions {
  bool vsync = true;
  // Multisampling: -1 picks 4 on a GPU and none on a software rasteriser,
  // where it would cost the frame rate.
  int msaaSamples = -1;
  bool hidden = false;  // tests: draw offscreen without showing the window
  // Every frame advances the game by this many seconds instead of the time
  // that passed (0: the real clock), so a seeded windowed run repeats to the
  // pixel, as a headless one does: pictures of two builds can be compared.
  double fixedFrame = 0;
};

// Frame pacing on a grid of periods, in performance-counter ticks. A frame
// that finishes early waits for its slot; one that finishes late is shown at
// once and starts a new grid from now, so an overrun of a millisecond costs a
// millisecond, never a whole extra period (which would halve the frame rate
// of a renderer that runs close to the period).
struct FramePacer {
  uint64_t nextDeadline = 0;
  // The tick to wait for after a frame that ends at `now` (now itself: no wait).
  uint64_t deadline(uint64_t now, uint64_t period);
};

class Window : public Service {
 public:
  explicit Window(Engine& engine);
  ~Window() override;

  // Opens the window and its GL context and attaches the renderer. Returns ""
  // or one line saying why not (no display, no GL ES 3, a headless engine).
  static std::string open(Engine& engine, int width, int height, const std::string& title,
                          const WindowOptions& options = {});
  // The open window of this engine, or nullptr.
  static Window* get(Engine& engine);

  // One real-time frame: engine.frame(elapsed seconds, at most 0.1), the
  // drawn frame to the screen, then waits for vsync or the frame-rate target
  // (engine.time().targetFrameRate; -1 without vsync: 60).
  void frame();
  // Shows the last drawn frame (frame() does this).
  void present();
  // Writes the last drawn frame as a PNG; "" or an error text.
  std::string saveScreenshot(const std::string& file);

  void setFullscreen(bool on);
  bool fullscreen() const { return fullscreen_; }
  // Drawable pixels per window point (2 on a high-DPI screen). The engine's
  // screen size is in drawable pixels; SDL mouse and touch events are in
  // points and must be scaled by this.
  float pixelScale() const { return pixelScale_; }
  bool vsync() const { return vsync_; }
  SDL_Window* sdlWindow() const { return window_; }

 private:
  std::string create(int width, int height, const std::string& title, const WindowOptions& o);
  void updateSize();
  void pace();
  // The app goes to or comes back from the background (minimised, focus,
  // a hidden page).
  void pauseApp();
  void resumeApp();
#ifdef __EMSCRIPTEN__
  // The page was hidden or shown: told at once, between frames.
  void pageVisibility(bool hidden);
#endif

  Engine& engine_;
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  int listener_ = 0;
  bool fullscreen_ = false;
  bool vsync_ = false;
  bool ownsSdlVideo_ = false;
  float pixelScale_ = 1.0f;
  uint64_t lastCounter_ = 0;
  double fixedFrame_ = 0;
  FramePacer pacer_;
  // Frames until a resume takes effect (0: none due).
  int resumeInFrames_ = 0;
};

}  // namespace gb
