#include "skater/player_charactor.h"

#include "data/sound.h"
#include "platform/core/registry.h"
#include "race/game.h"

namespace gb {

void PlayerCharactor::onUpdate() {
  Charactor::onUpdate();
  if (!isAI && !isReachEnd && Game::Require().gameStatus == GameStatus::GAMING) {
    int32_t place = Game::Require().GetCurrRanking(id);
    if (lastPlace_ > 0 && place < lastPlace_) Sound::Play(Sound::kPass, 0.7f);
    lastPlace_ = place;
  }
  // Crossed the end line and at rest: hand over to the settle phase. Asked
  // every frame; the controller only acts on the first request.
  if (isReachEnd && !isCanMove && !isAI) {
    Game& game = Game::Require();
    game.SwitchCineCamera(2);
    game.SetGameStatus(GameStatus::READY_SETTLE);
  }
}

GB_COMPONENT(PlayerCharactor, "PlayerCharactor",
             [](Fields<PlayerCharactor>& f) { f.inherit<Charactor>(); });

}  // namespace gb
