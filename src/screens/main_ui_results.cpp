// The result screens of the race HUD: game over, the win and loss panels,
// the two result buttons, the payout with its flying coins and the prize
// count-up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/sound.h"
#include "foundation/cfg.h"
#include "foundation/extensions.h"
#include "platform/analytics/analytics.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "race/game.h"
#include "screens/main_ui.h"
#include "screens/race_markers.h"
#include "skater/player_charactor.h"

namespace gb {

namespace {

constexpr int kCoins = 20;                // coins of one payout
const Vec2 kLossPrizeAt{170.0f, -40.0f};  // the prize box on the loss panel

SpritePtr uiSprite(const char* name) {
  return ResManager::Require().LoadSprite("ui", name, true);
}

template <class C>
C& componentOn(const Ref<SceneObject>& o, const char* what) {
  C* c = o ? o->getComponent<C>() : nullptr;
  if (!c)
    throw MissingObjectError(std::string("MainUI: no \"") + what + "\" with a " + typeName<C>());
  return *c;
}

// The uniform pulse of a result element: up to `peak` and back, forever.
Sequence pulse(Transform& t, float peak, float up) {
  // With -1 loops the sequence never completes, so the callers list the returned handle in
  // tweenList, where it can be killed. With a peak and rise of 1.2, one round takes 1.2 + 0.1 +
  // 1.0 + 0.1 = 2.4 seconds.
  Sequence s = Tweens::sequence(t.sceneObject().engine());
  s.append(Tweens::scaleTo(t, peak, up).setEase(Ease::Linear))
      .appendInterval(0.1f)
      .append(Tweens::scaleTo(t, 1.0f, 1.0f).setEase(Ease::Linear))
      .appendInterval(0.1f)
      .setLoops(-1);
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Game over
// ---------------------------------------------------------------------------
void MainUI::OnGameOver(Values&) {
  Tweens::fadeTo(componentOn<CanvasGroup>(LvlProgress, "LvlProgress"), 0.0f, 0.0f);
  Tweens::fadeTo(componentOn<CanvasGroup>(settle, "Settle"), 1.0f, 0.0f);

  DataManager& d = DataManager::Require();
  const int level = d.LevelId();
  PlayerCharactor& player = playerCharactor();
  const bool win = player.ranking == 1 && player.isReachEnd;
  // A racer that never crossed the line has no place in the table: it gets
  // the loss panel with nothing to pay rather than no result screen at all.
  const int place = player.ranking;
  const float reward = place >= 1 && place <= static_cast<int>(Cfg::Rank_Reward.size())
                           ? Cfg::Rank_Reward[static_cast<size_t>(place - 1)]
                           : 0.0f;
  // Kept in the store until the tap pays it; the panel shows that number.
  const int pay = static_cast<int>(std::ceil(reward));
  Text& prize = textOn(GetChildByName(tf(prizeBgImage), "PrizeText"), "PrizeText");
  Image& top = componentOn<Image>(topImage, "TopImage");
  // It waits inactive rather than just off screen: a tall screen shows what
  // lies above a wide one.
  topImage->setActive(true);
  Image& banner = componentOn<Image>(flag, "Flag");
  // The report goes to its outbox before the result is stored: a kill between
  // the two stores leaves a report whose result is lost (the race is raced
  // again), never a stored result without its report.
  Analytics::of(engine()).gameFinished(win, reward, std::to_string(level));

  if (win) {
    bgPanel->setActive(false);
    top.setSprite(uiSprite("ui_green"));
    d.KeepResult(true, pay);
    banner.setSprite(uiSprite("ui_level_conpleted"));
    banner.setNativeSize();
    passGold = reward;
    prize.setText(FloatText(float(pay)));
    Sound::PlayJingle(Sound::kWin);
    ShowSuccessUI();
  } else {
    bgPanel->setActive(true);
    top.setSprite(uiSprite("ui_red"));
    banner.setSprite(uiSprite("ui_you_lost"));
    banner.setNativeSize();
    prize.setText(FloatText(float(pay)));
    passGold = reward;
    if (resultText) {
      std::string line = PlaceText(place);
      if (raceSeconds_ >= 0) line += (line.empty() ? "" : "  ") + RaceTimeText(raceSeconds_);
      textOn(tf(resultText), "ResultText").setText(line);
    }
    Sound::PlayJingle(Sound::kLose);
    d.KeepResult(false, pay);
    ShowFailUI();
  }
}

// ---------------------------------------------------------------------------
// The two panels
// ---------------------------------------------------------------------------
void MainUI::ShowSuccessUI() {
  Transform& f = flag->transform();
  Transform& prizeBox = prizeBgImage->transform();
  Transform& next = oneButton->transform();
  Transform& top = topImage->transform();
  // For OneButton the zero scale is also a lock: ResultButtonReady skips a button of no size, and
  // this one starts to grow only after 0.4 + 0.3 + 0.3 = 1.0 second.
  f.setLocalScale(Vec3(0.0f));
  flag->setActive(true);
  prizeBgImage->setActive(true);
  prizeBox.setLocalScale(Vec3(0.0f));
  next.setLocalScale(Vec3(0.0f));
  oneButton->setActive(true);

  // The steps run end to end, so the final callback sets isCanAdd after about 1.3 seconds, and
  // ScoreIndicator leaves the prize text alone until then.
  Sequence s = Tweens::sequence(engine());
  s.append(Tweens::localMoveY(top, top.localPosition().y - 226.0f, 0.4f).setEase(Ease::OutBounce))
      .append(Tweens::scaleTo(f, Vec3(1.0f), 0.3f).setEase(Ease::OutSine).onComplete([this] {
        // The endless pulse is a sequence of its own. Appended to this one, it would hold back the
        // later steps, isCanAdd included.
        if (flag) tweenList.push_back(pulse(flag->transform(), 1.2f, 1.2f));
      }))
      .append(Tweens::scaleTo(prizeBox, Vec3(1.0f), 0.3f).setEase(Ease::OutBack))
      .append(Tweens::scaleTo(next, Vec3(1.0f), 0.3f).setEase(Ease::OutSine).onComplete([this] {
        if (oneButton) tweenList.push_back(pulse(oneButton->transform(), 1.1f, 1.1f));
      }))
      .onComplete([this] { isCanAdd = true; });
  tweenList.push_back(s);
}

void MainUI::ShowFailUI() {
  Transform& tryPic = tryImage->transform();
  Transform& f = flag->transform();
  Transform& again = againButton->transform();
  Transform& level = LevelText->transform();
  Transform& top = topImage->transform();
  tryPic.setLocalScale(Vec3(0.0f));
  f.setLocalScale(Vec3(0.0f));
  flag->setActive(true);
  again.setLocalScale(Vec3(0.0f));
  againButton->setActive(true);
  tryImage->setActive(true);
  level.setLocalScale(Vec3(0.0f));
  LevelText->setActive(true);
  // The loss pays too, so it shows what: the prize box stands in the right
  // column, beside the picture, with the place and time above the picture.
  Transform& prizeBox = prizeBgImage->transform();
  RectTransform::of(*prizeBgImage).setAnchoredPosition(kLossPrizeAt);
  prizeBox.setLocalScale(Vec3(0.0f));
  prizeBgImage->setActive(true);
  std::vector<Transform*> grow = {&f, &level, &tryPic, &prizeBox};
  if (resultText) {
    resultText->transform().setLocalScale(Vec3(0.0f));
    resultText->setActive(true);
    grow.push_back(&resultText->transform());
  }

  tweenList.push_back(
      Tweens::localMoveY(top, top.localPosition().y - 226.0f, 0.0f).setEase(Ease::Linear));
  for (Transform* t : grow)
    tweenList.push_back(Tweens::scaleTo(*t, Vec3(1.0f), 0.4f).setEase(Ease::OutBack));
  tweenList.push_back(
      Tweens::scaleTo(again, Vec3(1.0f), 0.4f).setEase(Ease::OutBack).onComplete([this] {
        if (againButton) tweenList.push_back(pulse(againButton->transform(), 1.1f, 1.1f));
      }));
}

// ---------------------------------------------------------------------------
// Result buttons
// ---------------------------------------------------------------------------
void MainUI::OnNextClick() {
  Sound::Play(Sound::kClick);
  componentOn<Button>(oneButton, "OneButton").setEnabled(false);  // paid once per race
  PlayGoldEffect(float(DataManager::Require().PendingGold()));
  Delay(this, 1.5f, [] {
    if (Game* g = Game::Instance()) g->EnterLevel();
  });
}

void MainUI::OnAgainClick() {
  Sound::Play(Sound::kClick);
  componentOn<Button>(againButton, "AgainButton").setEnabled(false);
  PlayGoldEffect(float(DataManager::Require().PendingGold()));
  Delay(this, 1.0f, [] {
    if (Game* g = Game::Instance()) g->EnterLevel();
  });
}

SceneObject* MainUI::ResultButtonReady() const {
  CanvasGroup* group = settle ? settle->getComponent<CanvasGroup>() : nullptr;
  if (group && group->alpha() <= 0.0f) return nullptr;
  for (const Ref<SceneObject>& o : {oneButton, againButton}) {
    SceneObject* b = o.get();
    if (!b || !b->activeInHierarchy()) continue;
    Button* button = b->getComponent<Button>();
    if (!button || !button->isInteractable()) continue;
    // This scale takes in the parents too, so a button below a parent shrunk to zero is not ready
    // either.
    Vec3 s = b->transform().lossyScale();
    if (s.x > 0.0f && s.y > 0.0f) return b;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Payout
// ---------------------------------------------------------------------------
std::string RaceTimeText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", std::max(0.0, seconds));
  return buf;
}

int CoinCount(int before, int paid, int landed, int coins) {
  if (coins <= 0) return before + paid;
  landed = std::clamp(landed, 0, coins);
  // Widened: a share of a large payout must not overflow on the way.
  return before + static_cast<int>(int64_t{paid} * landed / coins);
}

void MainUI::PlayGoldEffect(float gold) {
  if (gold == 0.0f) return;
  DataManager& d = DataManager::Require();
  // The counter counts up coin by coin from the gold before the payout.
  const int before = d.Gold();
  const int paid = static_cast<int>(std::ceil(gold));
  auto landed = std::make_shared<int>(0);
  d.PayGold(paid);  // clears the race's kept reward

  Random& random = engine().random();
  SpritePtr coinSprite = uiSprite("ui_Purple");
  Transform* goldImage = GetChildByName(tf(user), "GoldImage");
  Text& goldText = textOn(GetChildByName(tf(user), "GoldText"), "GoldText");
  Ref<Text> goldTextRef(&goldText);
  for (int i = 0; i < kCoins; ++i) {
    float s = random.range(0.0f, 0.1f);
    SceneObject& coin = scene().createObject("gold");
    coin.transform().setParent(&transform(), true);
    coin.addComponent<Image>()->setSprite(coinSprite);

    RectTransform& rt = RectTransform::of(coin);
    rt.setSizeDelta(Vec2(50.0f, 50.0f));
    coin.transform().setLocalScale(Vec3(s));
    rt.setAnchoredPosition(Vec2(0.5f, 0.5f));
    rt.setAnchorMin(Vec2(0.5f, 0.5f));
    rt.setAnchorMax(Vec2(0.5f, 0.5f));
    int dx = random.range(-80, 80);
    int dy = random.range(-80, 80);
    coin.transform().setLocalPosition(prizeBgImage->transform().localPosition() +
                                      Vec3(float(dx), float(dy), 0.0f));

    float dur = 0.2f + float(i) * 0.015f;
    Vec3 here = coin.transform().position();
    float e = here.z == 0.0f ? 1.0f : here.z;
    float rx = random.range(-5.0f, 5.0f);
    float ry = random.range(-5.0f, 5.0f);
    Vec3 p1 = here + Vec3(rx / e, ry / e, 0.0f);
    if (!goldImage) throw MissingObjectError("MainUI: no \"GoldImage\" under \"user\"");
    Vec3 p2 = goldImage->position();

    auto self = std::make_shared<Sequence>();
    Ref<SceneObject> coinRef(&coin);
    Sequence seq = Tweens::sequence(engine());
    seq.append(Tweens::scaleTo(coin.transform(), Vec3(1.0f), dur))
        .append(Tweens::moveTo(coin.transform(), p1, dur))
        .appendInterval(0.1f)
        .append(Tweens::moveTo(coin.transform(), p2, dur))
        .appendCallback([self, coinRef, landed, before, paid, goldTextRef] {
          self->kill();
          if (coinRef) coinRef->scene().destroy(coinRef.get());
          ++*landed;
          Sound::Play(Sound::kCoin, 0.5f);
          if (goldTextRef)
            goldTextRef->setText(std::to_string(CoinCount(before, paid, *landed, kCoins)));
        });
    *self = seq;
    tweenList.push_back(seq);
  }
}

// ---------------------------------------------------------------------------
// Prize count-up
// ---------------------------------------------------------------------------
void MainUI::ScoreIndicator() {
  // Each call adds one step. Nothing happens until OnSettleMult has set a step and the win panel
  // has finished coming in.
  if (add_step == 0.0f || !isCanAdd) return;
  if (!(curr_gold < total_gold)) return;
  curr_gold = std::min(curr_gold + add_step, total_gold);
  if (engine().time().frameCount % 3 == 0) Sound::Play(Sound::kCount, 0.4f);  // a tick, not a tone
  textOn(GetChildByName(tf(prizeBgImage), "PrizeText"), "PrizeText")
      .setText("+ " + FloatText(curr_gold));
}

void MainUI::OnSettleMult(Values&) {
  curr_gold = 100;
  total_gold = passGold =
      Cfg::Rank_Reward.at(static_cast<size_t>(DataManager::Require().Mult() - 1)) * 100.0f;
  add_step = std::ceil((total_gold - 100.0f) / (total_time * 60.0f));
  // The tap pays the stored reward, so the counted prize is what is stored.
  DataManager::Require().KeepReward(static_cast<int>(std::ceil(total_gold)));
  logDebug(FloatText(add_step));
}

}  // namespace gb
