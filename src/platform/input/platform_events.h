#pragma once
// The one place that drains the platform's (SDL's) event queue, in the poll
// phase of each frame, and hands every event to the listeners: the window
// (resize, close, F11), finger input (touch, mouse, keys). Headless runs never
// initialise SDL video, so the queue is never polled there.
#include <functional>
#include <vector>

#include <SDL2/SDL_events.h>

#include "platform/core/engine.h"

namespace gb {

class PlatformEvents : public Service {
 public:
  explicit PlatformEvents(Engine& engine);
  ~PlatformEvents() override;
  using Listener = std::function<void(const SDL_Event&)>;
  int listen(Listener l);
  void unlisten(int handle);
  // Called by the poll phase; also usable by tests to inject an event.
  void dispatch(const SDL_Event& e);

 private:
  void poll();
  Engine& engine_;
  int phase_ = 0;
  int next_ = 1;
  std::vector<std::pair<int, Listener>> listeners_;
};

}  // namespace gb
