/*
 * Drains SDL's event queue in the poll phase and passes each event to the listeners in the order
 * they registered. Handles count up from 1 and are not reused, so removing one twice has no
 * effect.
 */
#include "platform/input/platform_events.h"

#include <SDL2/SDL.h>

#include <algorithm>

namespace gb {

PlatformEvents::PlatformEvents(Engine& engine) : engine_(engine) {
  phase_ = engine_.addPhase(
      Phase::Poll, [this] { poll(); }, -100);
}

PlatformEvents::~PlatformEvents() {
  engine_.removePhase(phase_);
}

int PlatformEvents::listen(Listener l) {
  listeners_.emplace_back(next_, std::move(l));
  return next_++;
}

void PlatformEvents::unlisten(int handle) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [&](auto& p) { return p.first == handle; }),
                   listeners_.end());
}

void PlatformEvents::dispatch(const SDL_Event& e) {
  // The copy also means that a listener added during an event first hears the next one.
  auto copy = listeners_;  // a listener may unlisten
  for (auto& [h, l] : copy) l(e);
}

void PlatformEvents::poll() {
  if (engine_.headless() || SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) dispatch(e);
}

}  // namespace gb
