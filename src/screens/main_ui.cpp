// The race HUD: creation, start, per-frame step, destroy and the race-time
// handlers. The result screens are in main_ui_results.cpp.
#include "screens/main_ui.h"

#include <cmath>
#include <cstdint>

#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/sound.h"
#include "foundation/cfg.h"
#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "foundation/game_launch.h"
#include "platform/core/errors.h"
#include "platform/core/number_text.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/input/fingers.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "race/game.h"
#include "screens/ui_manager.h"
#include "skater/player_charactor.h"

namespace gb {

// The two hint templates are not looked up in onCreate; OnHintNumber dereferences them unchecked,
// so they must be set before the first HINT_NUMBER.
GB_COMPONENT(MainUI, "MainUI", [](Fields<MainUI>& f) {
  f.add("hintText", &MainUI::hintText);
  f.add("hintPrizeText", &MainUI::hintPrizeText);
  f.add("total_time", &MainUI::total_time);
});

namespace {

// The HUD's handlers, in registration order.
struct Handler {
  CTEventType type;
  void (MainUI::*op)(Values&);
};
// onCreate subscribes from this table and onDestroy unsubscribes from it, so a handler added here
// is covered on both sides.
constexpr Handler kHandlers[] = {
    {CTEventType::GAME_OVER, &MainUI::OnGameOver},
    {CTEventType::PLAYER_RANKING, &MainUI::OnGameRanking},
    {CTEventType::PLAYER_LVL_PROGRESS, &MainUI::OnPlayerLvlProgress},
    {CTEventType::START_GAME, &MainUI::OnStartGame},
    {CTEventType::HINT_NUMBER, &MainUI::OnHintNumber},
    {CTEventType::SETTEL_MULT, &MainUI::OnSettleMult},
    {CTEventType::PLAYER_NAME, &MainUI::OnPlayerName},
    {CTEventType::PRESS_SCREEN_MOVE, &MainUI::OnPressScreenMove},
    {CTEventType::PRESS_OR_RELEASE_SCREEN, &MainUI::OnPressOrReleaseScreen},
    {CTEventType::PRESS_BLOCKED, &MainUI::OnPressBlocked},
};

// Returns an empty reference when no such child exists. onCreate dereferences some results
// straight away, which makes those children mandatory; the ones it tests first, ResultText and
// BlockedHint, may be absent from a layout.
Ref<SceneObject> find(Transform* root, const std::string& name) {
  Transform* t = GetChildByName(root, name);
  return t ? Ref<SceneObject>(&t->sceneObject()) : Ref<SceneObject>();
}
}  // namespace

Transform* MainUI::tf(const Ref<SceneObject>& o) {
  return o ? &o->transform() : nullptr;
}

std::string FloatText(float v) {
  return shortestText(v);
}

// Accepts a null transform, so callers can pass a lookup result on unchecked: a missing object and
// an object without a Text both end in the same error, which carries the given name.
Text& MainUI::textOn(Transform* t, const std::string& what) {
  Text* text = t ? t->sceneObject().getComponent<Text>() : nullptr;
  if (!text) throw MissingObjectError("MainUI: no \"" + what + "\" with a Text");
  return *text;
}

// The player's racer is the one at index 0 of the game's list. The component is looked up on each
// call and nothing is cached.
PlayerCharactor& MainUI::playerCharactor() const {
  SceneObject& racer = *Game::Require().players.at(0);
  auto* pc = racer.getComponent<PlayerCharactor>();
  if (!pc) throw MissingObjectError("MainUI: " + racer.path() + " has no PlayerCharactor");
  return *pc;
}

// ---------------------------------------------------------------------------
// Creation, start, frame, destroy
// ---------------------------------------------------------------------------
void MainUI::onCreate() {
  Transform* root = &transform();
  user = find(root, "user");
  guide = find(root, "Guide");
  countDown = find(root, "CountDown");
  settle = find(root, "Settle");
  // Searched below the panel, so settle has to be assigned before this and the other lookups that
  // start from it.
  oneButton = find(tf(settle), "OneButton");
  flag = find(tf(settle), "Flag");
  againButton = find(tf(settle), "AgainButton");
  LevelText = find(root, "LevelText");
  bgPanel = find(root, "bgPanel");
  setup = find(root, "setup");
  setupBtn = find(root, "setupBtn");
  LvlProgress = find(root, "LvlProgress");
  tryImage = find(root, "TryImage");
  topImage = find(root, "TopImage");
  prizeBgImage = find(root, "PrizeBgImage");
  cupBgImage = find(root, "CupBgImage");
  ballNumText = find(root, "ballNumText");

  tryImage->setActive(false);
  LevelText->setActive(false);
  prizeBgImage->setActive(false);
  resultText = find(tf(settle), "ResultText");
  if (resultText) resultText->setActive(false);

  playerInfos = find(root, "playerInfos");
  hintGuide = find(root, "HintGuide");
  pressImage = find(root, "PressImage");
  pressImage->setActive(false);
  holdFingerImage = find(root, "holdFingerImage");
  holdFingerImage->setActive(GameLaunch::Require().isHintPress);
  blockedHint = find(root, "BlockedHint");
  if (blockedHint) blockedHint->setActive(false);

  // The child count is read again on every step.
  for (int i = 0; i < playerInfos->transform().childCount(); ++i) {
    // Slots are named by number from 0 and pushed in that order, so the position in playerList
    // equals the number in the name. OnPlayerName relies on this when it indexes the list by racer
    // id.
    Ref<SceneObject> slot = find(root, "player" + std::to_string(i));
    if (!slot) throw MissingObjectError("MainUI: no name slot \"player" + std::to_string(i) + "\"");
    slot->setActive(false);
    playerList.push_back(slot);
  }

  EventManager& bus = EventManager::Require();
  for (const Handler& h : kHandlers) bus.On(h.type, CallBack(this, h.op));
}

void MainUI::onStart() {
  initLvlProgress();
  ShowGuide();
  textOn(GetChildByName(tf(user), "GoldText"), "GoldText")
      .setText(std::to_string(DataManager::Require().Gold()));
  textOn(tf(LevelText), "LevelText")
      .setText("LEVEL " + std::to_string(DataManager::Require().LevelId()));

  // Turns a missing button into an error naming it at start, rather than a result panel that
  // cannot be left later.
  auto button = [](const Ref<SceneObject>& o, const char* name) -> Button& {
    Button* b = o ? o->getComponent<Button>() : nullptr;
    if (!b) throw MissingObjectError(std::string("MainUI: no \"") + name + "\" with a Button");
    return *b;
  };
  button(oneButton, "OneButton").clicks().subscribe(*this, [this] { OnNextClick(); });
  button(againButton, "AgainButton").clicks().subscribe(*this, [this] { OnAgainClick(); });
  button(setupBtn, "setupBtn").clicks().subscribe(*this, [this] { OpenSettings(); });
}

void MainUI::onUpdate() {
  // A keyboard shortcut to the win panel; phones have no A key.
  FingerService& keys = FingerService::of(engine());
  if (keys.keyDown(Key::A)) ShowSuccessUI();
  if (keys.keyDown(Key::Escape) || keys.keyDown(Key::Back)) TogglePause();
  WatchFinish();
  ScoreIndicator();
}

void MainUI::OpenSettings() {
  Sound::Play(Sound::kClick);
  if (EventManager* bus = EventManager::Instance())
    bus->Emit(CTEventType::SHOW_WINDOW, {Cfg::windows::setup});
}

void MainUI::TogglePause() {
  // The settings window is the pause: the key opens it as the gear does,
  // and closes the latest one open as its close button does.
  if (UIManager* ui = UIManager::Instance()) {
    // Walks from the newest window to the oldest and skips empty references and other windows. If
    // no settings window with a PopupBase turns up, control falls through to opening one.
    for (auto it = ui->m_windows.rbegin(); it != ui->m_windows.rend(); ++it) {
      if (!*it || (*it)->name() != Cfg::windows::setup) continue;
      if (PopupBase* popup = (*it)->getComponent<PopupBase>()) {
        popup->OnClose();
        return;
      }
    }
  }
  OpenSettings();
}

void MainUI::WatchFinish() {
  // Runs only between the start and the first sighting of the crossing. raceStart_ is -1 until
  // OnStartGame, and raceSeconds_ stays at -1 until it is set below, after which this line keeps
  // later frames from overwriting it.
  if (raceStart_ < 0 || raceSeconds_ >= 0) return;
  Game* g = Game::Instance();
  if (!g || g->players.empty() || !g->players[0]) return;
  // The line is crossed in a fixed step of this frame, before this update.
  if (auto* c = g->players[0]->getComponent<PlayerCharactor>(); c && c->isReachEnd)
    raceSeconds_ = engine().time().time - raceStart_;
}

void MainUI::onDestroy() {
  // Tweens go first, so that no listed one keeps driving HUD objects or runs a callback on this
  // component after it is gone.
  cleanAllSequence();
  // During application quit the bus may already be gone.
  if (EventManager* bus = EventManager::Existing())
    for (const Handler& h : kHandlers) bus->Off(h.type, CallBack(this, h.op));
}

void MainUI::initLvlProgress() {
  int level = DataManager::Require().LevelId();
  textOn(GetChildByName(tf(LvlProgress), "minLvlText"), "minLvlText")
      .setText(std::to_string(level));
  textOn(GetChildByName(tf(LvlProgress), "maxLvlText"), "maxLvlText")
      .setText(std::to_string(int64_t{level} + 1));  // a stored level may be the int limit
}

void MainUI::ShowGuide() {
  guide->setActive(true);
  if (Transform* finger = GetChildByName(tf(guide), "FingerImage")) {
    // One round takes 1.02 seconds: growth and shrinkage of 0.5 each, plus two pauses of 0.01. It
    // repeats without end, so it has to be in tweenList to be stopped.
    Sequence s = Tweens::sequence(engine());
    s.appendInterval(0.01f)
        .append(Tweens::scaleTo(*finger, 1.4f, 0.5f).setEase(Ease::OutSine))
        .appendInterval(0.01f)
        .append(Tweens::scaleTo(*finger, 1.0f, 0.5f).setEase(Ease::OutSine))
        .setLoops(-1);
    tweenList.push_back(s);
  }
  hintGuide->setActive(true);
}

void MainUI::cleanAllSequence() {
  for (Tween& t : tweenList) t.kill();
  tweenList.clear();
}

// ---------------------------------------------------------------------------
// Race-time handlers
// ---------------------------------------------------------------------------
void MainUI::OnGameRanking(Values& args) {
  Transform* t = args.at(0).as<Transform*>();
  // A null transform still adds an empty entry, so the later ones keep their place in the order.
  rankList.push_back(t ? Ref<SceneObject>(&t->sceneObject()) : Ref<SceneObject>());
}

void MainUI::OnPlayerLvlProgress(Values&) {
  PlayerCharactor& player = playerCharactor();
  Transform* fill = GetChildByName(tf(LvlProgress), "Fill");
  Image* image = fill ? fill->sceneObject().getComponent<Image>() : nullptr;
  if (!image) return;
  Game& g = Game::Require();
  // The share of the track covered, measured along z alone: with the start at 10 and the end at
  // 210, a player at 60 gives 0.25. The two ends must differ in z. No clamping happens here, so a
  // player behind the start yields a negative value.
  float progress =
      (player.transform().position().z - g.start_pos.z) / (g.end_pos.z - g.start_pos.z);
  tweenList.push_back(Tweens::fillTo(*image, progress, 0.2f).setEase(Ease::Linear));
}

void MainUI::OnStartGame(Values&) {
  Game::Require().SetGameStatus(GameStatus::GAMING);
  // Starts the clock that WatchFinish reads; until this is set, no finish is noted.
  raceStart_ = engine().time().time;
  Delay(this, 2.0f, [this] { guide->setActive(false); });
  // This tween is not put in tweenList, so cleanAllSequence does not reach it. Its callback
  // therefore holds its own reference and tests it, instead of going through this component.
  Ref<SceneObject> hint = hintGuide;
  Tweens::scaleTo(hint->transform(), 0.0f, 0.3f).setEase(Ease::InSine).onComplete([hint] {
    if (hint) hint->setActive(false);
  });
}

void MainUI::OnHintNumber(Values& args) {
  Vec3 p = args.at(0).as<Vec3>();
  int n = args.at(1).as<int32_t>();
  // The number picks the template as well as the text: 1 uses hintText, and other values use
  // hintPrizeText. The same test further down picks the rotation and offset.
  SceneObject& copy = scene().instantiate(n == 1 ? *hintText : *hintPrizeText);
  WorldText* text = copy.getComponent<WorldText>();
  if (!text) throw MissingObjectError("MainUI: " + copy.path() + " has no WorldText");
  text->setText("+" + std::to_string(n));
  RectTransform& rt = RectTransform::of(copy);
  rt.setSizeDelta(Vec2(50.0f, 50.0f));
  copy.transform().setLocalScale(Vec3(1.0f));
  rt.setAnchoredPosition(Vec2(0.5f, 0.5f));
  rt.setAnchorMin(Vec2(0.5f, 0.5f));
  rt.setAnchorMax(Vec2(0.5f, 0.5f));
  if (n == 1) {
    copy.transform().setLocalRotation(quatFromEuler(0.0f, -55.0f, 0.0f));
    // Set after the anchors and the anchored position, so the event's point, shifted slightly,
    // decides where the copy ends up.
    copy.transform().setLocalPosition(Vec3(p.x + 0.4f, p.y, p.z - 0.3f));
  } else {
    copy.transform().setLocalRotation(quatFromEuler(0.0f, 0.0f, 0.0f));
    copy.transform().setLocalPosition(Vec3(p.x + 0.4f, p.y + 0.4f, p.z));
  }
  Ref<SceneObject> hint(&copy);
  // The copy stands for 0.8 seconds, shrinks for 0.15 and is then destroyed. It may disappear
  // earlier by other means, so the reference is tested again at both stages.
  Delay(this, 0.8f, [this, hint] {
    if (!hint) return;
    Scene* s = &hint->scene();
    tweenList.push_back(Tweens::scaleTo(hint->transform(), 0.0f, 0.15f)
                            .setEase(Ease::OutCubic)
                            .onComplete([s, hint] {
                              if (hint) s->destroy(hint.get());
                            }));
  });
}

void MainUI::OnPlayerName(Values& args) {
  Transform* t = args.at(0).as<Transform*>();
  if (!t) throw MissingObjectError("MainUI: PLAYER_NAME without a racer");
  // The player's component is tried first and the base type second, so the player and the other
  // racers are handled alike from here on.
  Charactor* c = t->sceneObject().getComponent<PlayerCharactor>();
  if (!c) c = t->sceneObject().getComponent<Charactor>();
  if (!c) throw MissingObjectError("MainUI: " + t->sceneObject().path() + " has no Charactor");
  // The id must match an existing slot. The checked access throws for one past the end, and a
  // negative id becomes a huge index through the cast and throws as well.
  Ref<SceneObject>& slot = playerList.at(static_cast<size_t>(c->id));
  textOn(GetChildByName(tf(slot), "TextName"), "TextName").setText(c->charactorName);
}

void MainUI::OnPressScreenMove(Values& args) {
  Vec3 p = args.at(0).as<Vec3>();
  // Only x and y are taken from the event, with z fixed at 0. Both markers move even while one is
  // hidden, so each is already in place when it is shown.
  pressImage->transform().setPosition(Vec3(p.x, p.y, 0.0f));
  holdFingerImage->transform().setPosition(Vec3(p.x, p.y, 0.0f));
}

void MainUI::OnPressOrReleaseScreen(Values& args) {
  bool pressed = args.at(0).as<bool>();
  Vec3 p = args.at(1).as<Vec3>();
  pressImage->setActive(pressed);
  pressImage->transform().setPosition(Vec3(p.x, p.y, 0.0f));
  holdFingerImage->transform().setPosition(Vec3(p.x, p.y, 0.0f));
  Image* image = holdFingerImage->getComponent<Image>();
  if (!image) throw MissingObjectError("MainUI: \"holdFingerImage\" has no Image");
  image->setSprite(ResManager::Require().LoadSprite("ui", pressed ? "hold" : "release", true));
  // The press itself does not change pressBlocked_; this reapplies the last known state to the
  // hint and the ring.
  ShowPressBlocked();
}

void MainUI::OnPressBlocked(Values& args) {
  const bool blocked = args.at(0).as<bool>();
  // Sounds only on the change from free to blocked, so it must compare before the new state is
  // stored. The reports true, true, false, true play it twice.
  if (blocked && !pressBlocked_) Sound::Play(Sound::kBlocked, 0.9f);
  pressBlocked_ = blocked;
  ShowPressBlocked();
}

// Paints from pressBlocked_ alone, so it can be called at any time and repeatedly. The hint and
// the ring are each skipped when absent.
void MainUI::ShowPressBlocked() {
  if (blockedHint) blockedHint->setActive(pressBlocked_);
  // The ring under the finger turns red while the zone refuses it.
  if (Image* ring = pressImage ? pressImage->getComponent<Image>() : nullptr)
    ring->color = pressBlocked_ ? Color(1.0f, 0.29f, 0.23f, 1.0f) : Color(1.0f);
}

}  // namespace gb
