#pragma once
// The race HUD: gold counter, level progress bar, the hold-a-finger guide,
// the finger hint, the racers' name slots, and at the end of the race the
// win or loss panel with its payout.
//
// [SECTION] Fields      in declaration order; children found by name on creation
// [SECTION] Race        creation, start, per-frame step, race-time handlers
// [SECTION] Results     game over, the two panels, the payout, the count-up
//
// The race controller instantiates "GUI/main_ui" under "Canvas" and adds this
// component by its registered name; it destroys the whole HUD at the next
// level entry, which kills every tween in `tweenList` without completing it.
//
// Where the work lives: main_ui.cpp (race), main_ui_results.cpp (results).
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/core/value.h"
#include "platform/tween/tween.h"

namespace gb {

class PlayerCharactor;
class Text;

class MainUI : public Component {
 public:
  // -------------------------------------------------------------------------
  // [SECTION] Fields
  // -------------------------------------------------------------------------
  Ref<SceneObject> hintText;       // template of the hint text of the number 1
  Ref<SceneObject> hintPrizeText;  // template of the hint text of other numbers
  Ref<SceneObject> guide;          // "Guide", holding "FingerImage"
  Ref<SceneObject> countDown;      // "CountDown"
  Ref<SceneObject> threeButton;    // never set
  Ref<SceneObject> oneButton;      // "OneButton" under "Settle": next race (win)
  Ref<SceneObject> againButton;    // "AgainButton" under "Settle": retry (loss)
  Ref<SceneObject> settle;         // "Settle": the result panel, with a CanvasGroup
  Ref<SceneObject> flag;           // "Flag" under "Settle": the result banner
  Ref<SceneObject> user;           // "user": "GoldText" and "GoldImage"
  Ref<SceneObject> setup;          // "setup"
  Ref<SceneObject> setupBtn;       // "setupBtn": opens the settings window
  Ref<SceneObject> LevelText;      // "LevelText": "LEVEL n", shown on a loss
  Ref<SceneObject> LvlProgress;    // "LvlProgress": the bar, with a CanvasGroup
  std::vector<Ref<SceneObject>> rankList;
  std::vector<Tween> tweenList;              // killed, without completion, on destroy
  float passGold = 0;                        // the reward reported; the tap pays the stored one
  Ref<SceneObject> bgPanel;                  // "bgPanel": backdrop of the loss panel
  Ref<SceneObject> tryImage;                 // "TryImage": loss picture
  Ref<SceneObject> topImage;                 // "TopImage": result header
  Ref<SceneObject> prizeBgImage;             // "PrizeBgImage": prize box with "PrizeText"
  Ref<SceneObject> cupBgImage;               // "CupBgImage"
  Ref<SceneObject> ballNumText;              // "ballNumText"
  Ref<SceneObject> playerInfos;              // "playerInfos": one child per name slot
  Ref<SceneObject> hintGuide;                // "HintGuide": press hint until the race starts
  std::vector<Ref<SceneObject>> playerList;  // "player0", "player1", ...
  Ref<SceneObject> pressImage;               // "PressImage": marker under a finger that is down
  Ref<SceneObject> holdFingerImage;          // "holdFingerImage": "hold" / "release"
  float total_time = 1;                      // seconds of the prize count-up
  float total_gold = 0;
  float curr_gold = 0;
  float add_step = 0;
  bool isCanAdd = false;
  Ref<SceneObject> resultText;   // "ResultText" under "Settle": place and time on a loss
  Ref<SceneObject> blockedHint;  // "BlockedHint": shown while a zone refuses the press

  // -------------------------------------------------------------------------
  // [SECTION] Race
  // -------------------------------------------------------------------------
  void onCreate() override;
  void onStart() override;
  void onUpdate() override;
  void onDestroy() override;

  void initLvlProgress();
  // The gear's click: opens the settings window, which pauses the race.
  void OpenSettings();
  // Escape or a phone's back: the gear's click, or the settings window's
  // close when one is open.
  void TogglePause();
  void ShowGuide();
  // Kills every listed tween without completing it and empties the list.
  void cleanAllSequence();

  void OnGameRanking(Values& args);
  void OnPlayerLvlProgress(Values& args);
  void OnStartGame(Values& args);
  void OnHintNumber(Values& args);
  void OnPlayerName(Values& args);
  void OnPressScreenMove(Values& args);
  void OnPressOrReleaseScreen(Values& args);
  // [0] bool: a no-press zone refuses the player's press (true) or no
  // longer does. The refused press knocks once and the HUD says why.
  void OnPressBlocked(Values& args);

  // -------------------------------------------------------------------------
  // [SECTION] Results
  // -------------------------------------------------------------------------
  // Win exactly when the player's racer is first and has reached the end.
  // A place outside the reward table (the racer never finished) shows the
  // loss panel with a reward of 0.
  void OnGameOver(Values& args);
  void ShowSuccessUI();
  void ShowFailUI();
  // Pays `gold` (rounded up) into Gold at once and flies 20 coins to the
  // gold counter; the count climbs with each landed coin and the last one
  // lands on the stored gold exactly.
  void PlayGoldEffect(float gold);
  void ScoreIndicator();
  void OnSettleMult(Values& args);
  void OnNextClick();   // "OneButton"
  void OnAgainClick();  // "AgainButton"

  // The result button that would take a tap now ("OneButton" or
  // "AgainButton": active, not yet clicked, on a visible panel and grown
  // past nothing), or nullptr. For scripted players.
  SceneObject* ResultButtonReady() const;

 private:
  // Notes the race time of the player's racer when it crosses the line.
  void WatchFinish();
  void ShowPressBlocked();
  bool pressBlocked_ = false;
  double raceStart_ = -1;    // scaled time of the start, -1 before it
  double raceSeconds_ = -1;  // start to the line, -1 until crossed
  PlayerCharactor& playerCharactor() const;
  static Text& textOn(Transform* t, const std::string& what);
  static Transform* tf(const Ref<SceneObject>& o);  // null for a null reference
};

// Shortest decimal text that reads back as the same float: 50 -> "50",
// 12.5 -> "12.5".
std::string FloatText(float v);

// The gold counter once `landed` of `coins` coins carrying `paid` have
// landed on it, counting from `before`: never past before + paid, and
// exactly there with the last coin.
int CoinCount(int before, int paid, int landed, int coins);

// A race time for the result panel: "41.03 s".
std::string RaceTimeText(double seconds);

}  // namespace gb
