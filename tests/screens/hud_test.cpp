// The race HUD: what it shows when a race is built, the finger hint, the
// start, the progress bar, the name slots, one HUD per race, the settings
// button and the A-key shortcut.
#include <gtest/gtest.h>

#include "data/sound.h"
#include "platform/audio/audio.h"
#include "platform/input/fingers.h"
#include "screens/hud_fixture.h"
#include "screens/ui_manager.h"

namespace {

using gb::CTEventType;
using gb::Vec3;

// Gold and level go in through DataManager before start(), since the first frame of start() builds
// the HUD that is read below. The two cases differ in whether isHintPress shows the hold finger,
// and level 9 also takes the upper label to two digits, "10".
TEST(Hud, ShowsTheStoredProgressAndHidesWhatWaitsForLater) {
  struct Case {
    int gold, level;
    bool hintPress;
  };
  for (Case c : {Case{1250, 3, true}, Case{0, 9, false}}) {
    SCOPED_TRACE(c.level);
    gbtest::HudWorld w;
    w.data().Gold(c.gold);
    w.data().LevelId(c.level);
    gb::GameLaunch::Instance()->isHintPress = c.hintPress;
    w.start();
    EXPECT_EQ(w.text("GoldText"), std::to_string(c.gold));  // no thousands separator
    EXPECT_EQ(w.text("minLvlText"), std::to_string(c.level));
    EXPECT_EQ(w.text("maxLvlText"), std::to_string(c.level + 1));
    EXPECT_EQ(w.text("LevelText"), "LEVEL " + std::to_string(c.level));
    // child() finds inactive objects too, which is why LevelText could be read above although it
    // is hidden here.
    for (const char* hidden : {"LevelText", "TryImage", "PrizeBgImage", "PressImage", "Flag",
                               "OneButton", "AgainButton", "bgPanel"})
      EXPECT_FALSE(w.child(hidden).activeSelf()) << hidden;
    // activeInHierarchy() also needs the parents to be active, so this is stricter than the
    // activeSelf() used for the hidden ones.
    for (const char* shown : {"Guide", "HintGuide", "user", "LvlProgress"})
      EXPECT_TRUE(w.child(shown).activeInHierarchy()) << shown;
    EXPECT_EQ(w.child("holdFingerImage").activeSelf(), c.hintPress);
    ASSERT_EQ(w.hud().playerList.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(w.hud().playerList[i]->name(), "player" + std::to_string(i));
      EXPECT_FALSE(w.hud().playerList[i]->activeSelf());
    }
    // The guide's finger pulses, 1.4 at its widest.
    float widest = 0;
    // One frame could catch the finger anywhere in its pulse, so the largest scale over 62 frames
    // is kept. The tolerance covers a peak that falls between two frames.
    for (int f = 0; f < 62; ++f) {
      w.engine.runFrames(1);
      widest = std::max(widest, w.child("FingerImage").transform().localScale().x);
    }
    EXPECT_NEAR(widest, 1.4f, 0.02f);
  }
}

TEST(Hud, FingerHintFollowsTheTouchAndShowsHoldOrRelease) {
  gbtest::HudWorld w;
  w.start();
  gb::SceneObject& press = w.child("PressImage");
  gb::SceneObject& hand = w.child("holdFingerImage");
  // The payload is the pressed flag, then the screen position. emit() returns false when a handler
  // throws, so the assertion also proves that the HUD accepted these types.
  ASSERT_TRUE(w.emit(CTEventType::PRESS_OR_RELEASE_SCREEN, {true, Vec3(200, 300, 0)}));
  EXPECT_TRUE(press.activeSelf());
  EXPECT_EQ(press.transform().position(), Vec3(200, 300, 0));
  EXPECT_EQ(hand.transform().position(), Vec3(200, 300, 0));
  EXPECT_EQ(w.sprite("holdFingerImage"), "hold");

  ASSERT_TRUE(w.emit(CTEventType::PRESS_SCREEN_MOVE, {Vec3(260, 310, 0)}));
  EXPECT_EQ(press.transform().position(), Vec3(260, 310, 0));
  EXPECT_EQ(hand.transform().position(), Vec3(260, 310, 0));

  ASSERT_TRUE(w.emit(CTEventType::PRESS_OR_RELEASE_SCREEN, {false, Vec3(270, 320, 0)}));
  EXPECT_FALSE(press.activeSelf());
  EXPECT_TRUE(hand.activeSelf());  // stays at the release point
  EXPECT_EQ(hand.transform().position(), Vec3(270, 320, 0));
  EXPECT_EQ(w.sprite("holdFingerImage"), "release");
  w.engine.runFrames(1);  // the UI pass keeps the placement
  EXPECT_NEAR(glm::distance(hand.transform().position(), Vec3(270, 320, 0)), 0.0f, 1e-3f);

  // A wrong payload is the handler's failure, not a crash.
  w.allowHudErrors();
  // The payload holds a string where the handler needs a Vec3. The allowance covers this world's
  // whole life, because the error count is read only in its destructor.
  EXPECT_FALSE(w.emit(CTEventType::PRESS_SCREEN_MOVE, {std::string("here")}));
}

// A touch a no-press zone refuses knocks once (and plays no press) and the
// HUD says why until the finger lifts or the zone ends.
TEST(Hud, ARefusedPressKnocksAndShowsTheZoneUntilItIsOver) {
  gbtest::HudWorld w;
  w.start();
  ASSERT_TRUE(w.emit(CTEventType::START_GAME));
  w.engine.simulate(0.5);
  gb::Audio& audio = gb::Audio::of(w.engine);
  auto count = [&](const char* clip) {
    int n = 0;
    for (const std::string& e : audio.recorder().effects()) n += e == clip;
    return n;
  };
  gb::SceneObject& hint = w.child("BlockedHint");
  EXPECT_FALSE(hint.activeSelf());
  const int pressesBefore = count(gb::Sound::kPress);
  struct Step {
    const char* what;
    bool inZone, down;  // the player inside a zone; the finger down after the step
    bool shown;
    int knocks;
  };
  const Step steps[] = {
      {"down inside a zone", true, true, true, 1},
      {"up", true, false, false, 1},
      {"down again inside", true, true, true, 2},
      {"up after the zone", false, false, false, 2},
  };
  gb::FingerService& fingers = gb::FingerService::of(w.engine);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    w.player().isInUnpressSpace = s.inZone;
    if (s.down)
      fingers.queueDown(1, gb::Vec2(900, 300));
    else
      fingers.queueUp(1);
    w.engine.runFrames(2);
    EXPECT_EQ(hint.activeSelf(), s.shown);
    EXPECT_EQ(count(gb::Sound::kBlocked), s.knocks);
    EXPECT_EQ(count(gb::Sound::kPress), pressesBefore) << "a refused press sounded";
    EXPECT_FALSE(w.player().IsPress());
    gb::Color ring = w.on<gb::Image>("PressImage").color;
    EXPECT_EQ(ring.g < 0.5f, s.shown) << "the ring is red exactly while refused";
  }
  // The event alone, as the zone's end raises it.
  ASSERT_TRUE(w.emit(CTEventType::PRESS_BLOCKED, {true}));
  EXPECT_TRUE(hint.activeSelf());
  ASSERT_TRUE(w.emit(CTEventType::PRESS_BLOCKED, {true}));  // no change: no second knock
  EXPECT_EQ(count(gb::Sound::kBlocked), 3);
  ASSERT_TRUE(w.emit(CTEventType::PRESS_BLOCKED, {false}));
  EXPECT_FALSE(hint.activeSelf());
}

TEST(Hud, StartShrinksThePressHintAtOnceAndHidesTheGuideTwoSecondsLater) {
  gbtest::HudWorld w;
  w.start();
  ASSERT_EQ(w.game().gameStatus, gb::GameStatus::WAITIING);
  ASSERT_TRUE(w.emit(CTEventType::START_GAME));
  EXPECT_EQ(w.game().gameStatus, gb::GameStatus::GAMING);
  gb::SceneObject& hint = w.child("HintGuide");
  // The waits add up: 0.15 s lands in the middle of the shrinking, 0.35 s after its end, and 1.95
  // s and 2.05 s on either side of the moment the guide goes away.
  w.engine.simulate(0.15);
  EXPECT_TRUE(hint.activeSelf());
  EXPECT_LT(hint.transform().localScale().x, 1.0f);
  w.engine.simulate(0.2);
  EXPECT_FALSE(hint.activeSelf());
  EXPECT_EQ(hint.transform().localScale().x, 0.0f);
  w.engine.simulate(1.6);  // 1.95 s
  EXPECT_TRUE(w.child("Guide").activeSelf());
  w.engine.simulate(0.1);
  EXPECT_FALSE(w.child("Guide").activeSelf());
}

TEST(Hud, ProgressBarFillsWithTheShareOfTheCourseAlongZ) {
  gbtest::HudWorld w;
  w.start();
  gb::Game& g = w.game();
  // A course without length along z would put every case below at the same point.
  ASSERT_GT(g.end_pos.z, g.start_pos.z);
  struct Case {
    float along, fill;
  };
  // At the start, halfway, beyond the finish (a full bar), then back.
  for (Case c : {Case{0, 0}, Case{0.5f, 0.5f}, Case{1.4f, 1}, Case{0.25f, 0.25f}}) {
    SCOPED_TRACE(c.along);
    Vec3 p = w.player().transform().position();
    // With a start at z 10 and a finish at z 110, a share of 0.5 gives 60 and 1.4 gives 150, which
    // is past the finish.
    p.z = g.start_pos.z + c.along * (g.end_pos.z - g.start_pos.z);
    w.player().transform().setPosition(p);
    size_t tweens = w.hud().tweenList.size();
    ASSERT_TRUE(w.emit(CTEventType::PLAYER_LVL_PROGRESS, {&w.player().transform()}));
    EXPECT_EQ(w.hud().tweenList.size(), tweens + 1);  // one more every frame of the race
    // The event starts a tween instead of setting the fill, so the bar needs this time to arrive
    // before it is read.
    w.engine.simulate(0.25);
    EXPECT_NEAR(w.on<gb::Image>("Fill").fillAmount(), c.fill, 1e-3f);
  }
}

TEST(Hud, ANameGoesToTheSlotOfTheRacersId) {
  gbtest::HudWorld w;
  w.start();
  gb::Charactor& ai = *gb::RacerCharactor(w.game().players.at(2));
  ASSERT_EQ(ai.id, 2);
  ai.CharactorName("Bob");  // raises PLAYER_NAME with the racer
  for (int i = 0; i < 4; ++i) {
    gb::Transform* slot = &w.hud().playerList[size_t(i)]->transform();
    // The search starts at the slot because the four slots share the child name "TextName"; a
    // search from the HUD could not tell them apart.
    EXPECT_EQ(gb::GetChildByName(slot, "TextName")->sceneObject().getComponent<gb::Text>()->text,
              i == 2 ? "Bob" : "");
    EXPECT_FALSE(slot->sceneObject().activeSelf());
  }
  // An id without a slot fails the handler.
  w.allowHudErrors();
  // The slots cover ids 0 to 3. The first emit below has a valid transform with an id out of
  // range, the second a payload of the wrong type.
  ai.id = 7;
  EXPECT_FALSE(w.emit(CTEventType::PLAYER_NAME, {&ai.transform()}));
  EXPECT_FALSE(w.emit(CTEventType::PLAYER_NAME, {std::string("Bob")}));
}

TEST(Hud, EveryRaceHasOneHudAndTheOldOneStopsListening) {
  gbtest::HudWorld w;
  w.start();
  // The Ref turns false once its object is destroyed, which is how the test sees the first HUD go.
  gb::Ref<gb::SceneObject> first = w.game().main_ui;
  // Two more entries follow the one made by start(). A HUD that kept its subscriptions would leave
  // more than one handler per event below.
  w.game().EnterLevel();
  w.game().EnterLevel();
  EXPECT_FALSE(first);
  for (CTEventType t :
       {CTEventType::GAME_OVER, CTEventType::PLAYER_RANKING, CTEventType::PLAYER_LVL_PROGRESS,
        CTEventType::START_GAME, CTEventType::HINT_NUMBER, CTEventType::SETTEL_MULT,
        CTEventType::PLAYER_NAME, CTEventType::PRESS_SCREEN_MOVE,
        CTEventType::PRESS_OR_RELEASE_SCREEN})
    EXPECT_EQ(w.bus().dicHandler->at(t)->size(), 1u) << gb::CTEventTypeName(t);
  // A transform for the rank list; nothing else reads it.
  ASSERT_TRUE(w.emit(CTEventType::PLAYER_RANKING, {&w.player().transform()}));
  EXPECT_EQ(w.hud().rankList.size(), 1u);
}

TEST(Hud, TheSettingsButtonOpensAnotherSettingsWindowOnEveryTap) {
  gbtest::HudWorld w;
  w.start();
  gb::UIManager& ui = *gb::UIManager::Instance();
  for (size_t n = 1; n <= 2; ++n) {
    w.fingers().loadScriptText("0 tap setupBtn", "tap");
    w.engine.runFrames(3);
    // Windows pile up: the one hidden after the first tap stays in m_windows, so the second tap
    // must bring the count to 2.
    ASSERT_EQ(ui.m_windows.size(), n);
    EXPECT_EQ(ui.m_windows.back()->name(), "setup_ui");
    ui.m_windows.back()->setActive(false);  // out of the way of the next tap
  }
}

TEST(Hud, TheAKeyOpensTheWinPanelWithNothingToPay) {
  gbtest::HudWorld w;
  w.data().Gold(40);
  w.data().LevelId(4);
  w.start();
  // The key is only queued here; the next frame handles it and opens the panel.
  w.fingers().queueKey(gb::Key::A);
  w.engine.runFrames(1);
  EXPECT_TRUE(w.child("Flag").activeSelf());
  EXPECT_TRUE(w.child("OneButton").activeSelf());
  EXPECT_EQ(w.hud().passGold, 0.0f);
  // The panel's button is not usable at once; the test waits until isCanAdd is set before it
  // clicks.
  w.engine.simulate(1.35);
  EXPECT_TRUE(w.hud().isCanAdd);
  ASSERT_NE(w.hud().ResultButtonReady(), nullptr);
  EXPECT_TRUE(w.on<gb::Button>("OneButton").click());
  // passGold is 0, so the stored 40 must come through the click unchanged.
  EXPECT_EQ(w.data().Gold(), 40);
  EXPECT_EQ(w.hud().transform().find("gold"), nullptr);  // no coins for nothing
  gb::Ref<gb::SceneObject> before = w.game().main_ui;
  // The click does not enter the race directly. The old HUD is still needed until the delay ends,
  // and the emptied Ref then shows that a new race has replaced it.
  w.engine.simulate(1.55);
  EXPECT_FALSE(before);  // the same level again, entered by the click's delay
  EXPECT_EQ(w.data().LevelId(), 4);
  EXPECT_EQ(w.game().enteredLevel(), 4);
}

}  // namespace
