/*
 * Ties the screens to GamePause: a window takes a hold when enabled and gives it back when
 * disabled, and the overlay copies the waiting state to its panel on each update.
 */
#include "screens/pause_ui.h"

#include "foundation/game_pause.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(PauseWhileOpen, "PauseWhileOpen");
GB_COMPONENT(PauseOverlay, "PauseOverlay",
             [](Fields<PauseOverlay>& f) { f.add("panel", &PauseOverlay::panel); });

void PauseWhileOpen::onEnable() {
  if (holding_) return;
  if (GamePause* p = GamePause::Existing()) {
    p->Hold(GamePause::Reason::Window);
    // Set only once a hold was really taken, so onDisable never releases one that this window did
    // not make.
    holding_ = true;
  }
}

void PauseWhileOpen::onDisable() {
  if (!holding_) return;
  holding_ = false;
  if (GamePause* p = GamePause::Existing()) p->Release(GamePause::Reason::Window);
}

void PauseOverlay::onUpdate() {
  GamePause* p = GamePause::Existing();
  bool show = p && p->IsWaitingForTap();
  if (panel && panel->activeSelf() != show) panel->setActive(show);
}

}  // namespace gb
