// Contacts and zones: touchdowns with dust and a vibration, boost zones,
// no-press zones and the end line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skater_world.h"

namespace {

using gb::CharactorStatus;
using gbtest::SkaterWorld;

// Puts racers into a headless race and checks what they do when they touch the ground or a zone.
// Some tests place a racer and run frames so that physics raises the contacts; others call the
// trigger handlers directly with a zone's collider, which leaves speed and flags exactly as the
// test set them. Results are read from the racer's public state, the vibrations recorded by the
// world and the game's effects, which are counted by name prefix with empty entries skipped. Each
// world must go through enterRace before its racers are used.
int effectsNamed(gb::Game& g, const std::string& name) {
  int n = 0;
  for (auto& e : g.effects)
    if (e && e->name().rfind(name, 0) == 0) ++n;
  return n;
}

TEST(SkaterContacts, TouchdownsRaiseDustAndThePlayersVibrate) {
  struct Case {
    const char* what;
    int id;
    float height;  // of the racer's origin above the ground when dropped
    bool pressing, boosting;
    bool lands;
    int vibrations;
  } cases[] = {
      {"the player lands", 0, 2.0f, false, false, true, 1},
      {"a short drop", 0, 0.5f, false, false, true, 1},
      {"a pressed drop from high up", 0, 6.0f, true, false, true, 1},
      {"an AI racer lands without vibrating", 1, 2.0f, true, false, true, 0},
      {"a boost holds the landing off", 0, 2.0f, false, true, false, 0},
      {"settling from just above the ground is no landing", 0, 0.03f, false, false, false, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new world per case, because vibrations() counts from the creation of the world and would
    // otherwise carry over.
    SkaterWorld w;
    w.enterRace();
    w.startAll();
    gb::Charactor& c = w.racer(k.id);
    w.place(k.id, {c.transform().position().x, k.height, 20}, {0, 0, 2});
    c.isAddSpeed = k.boosting;
    c.IsPress(k.pressing);
    // Effects are counted over the whole game, not per racer, so the check below uses the
    // difference from this moment.
    int before = effectsNamed(w.game(), "DustFly");
    bool landed = w.runUntil([&] { return c.charactorStatus == CharactorStatus::LAND; }, 1.5);
    // runUntil returns on the first frame that shows LAND. The extra 0.2 s gives a second dust
    // cloud or vibration from the same touchdown time to show up in the counts.
    w.engine().simulate(0.2);
    EXPECT_EQ(landed, k.lands);
    EXPECT_TRUE(c.m_onSurface);
    EXPECT_EQ(effectsNamed(w.game(), "DustFly") - before, k.lands ? 1 : 0);
    EXPECT_EQ(w.vibrations(), k.vibrations);
    EXPECT_EQ(w.skaterErrors(), 0);
  }
}

// Rolling from one piece of ground onto the next begins a contact too: the
// racer was on the ground, so it is no landing.
TEST(SkaterContacts, RollingOntoTheNextPieceOfGroundIsNoLanding) {
  SkaterWorld w;
  w.enterRace();
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  gb::Charactor& c = w.player();
  // The climb begins at z 300, so at speed 9 the 10 units to it take about 1.1 s of the 1.5 s (90
  // frames) run below.
  w.place(0, {0, 0.03f, 290}, {0, 0, 9});
  bool landed = false;
  for (int i = 0; i < 90; ++i) {
    w.engine().runFrames(1);
    // Sampled after every frame, since a landing could begin and be over before the loop ends.
    landed |= c.charactorStatus == CharactorStatus::LAND;
  }
  // Guards the checks below: a racer that stopped short of the climb would pass them without ever
  // changing ground.
  EXPECT_GT(c.transform().position().y, 0.3f) << "it went onto the climb";
  EXPECT_FALSE(landed);
  EXPECT_EQ(w.vibrations(), 0);
  EXPECT_EQ(effectsNamed(w.game(), "DustFly"), 0);
}

TEST(SkaterContacts, DustPlaysOnceAndGoes) {
  SkaterWorld w;
  w.enterRace();
  w.startAll();
  w.place(0, {0, 2.0f, 20}, {0, 0, 2});
  ASSERT_TRUE(w.runUntil([&] { return effectsNamed(w.game(), "DustFly") == 1; }, 1.5));
  gb::SceneObject* dust = nullptr;
  for (auto& e : w.game().effects)
    if (e && e->name().rfind("DustFly", 0) == 0) dust = e.get();
  ASSERT_NE(dust, nullptr);
  // With no parent the dust stays where the racer touched down instead of travelling along with
  // it.
  EXPECT_EQ(dust->transform().parent(), nullptr);
  EXPECT_NEAR(dust->transform().position().y, 0, 0.05f) << "at the contact point";
  // The Ref reads as empty once the object is destroyed, whereas the raw pointer would dangle
  // after the simulation.
  gb::Ref<gb::SceneObject> ref(dust);
  w.engine().simulate(3.0);
  EXPECT_FALSE(ref) << "removed itself once played";
}

TEST(SkaterContacts, BoostZonesKickSlowRacersOnTheGround) {
  struct Case {
    const char* what;
    // The limits are strict: a released racer is kicked below 3, so 2.99 counts and 3.0 does not;
    // a pressing one only below 0.5, so 0.49 counts and 0.5 does not.
    float speed;
    bool pressing, onSurface, landing, boosting, kicked;
  } cases[] = {
      {"slow, released, on the ground", 2.99f, false, true, false, false, true},
      {"at 3 exactly", 3.0f, false, true, false, false, false},
      {"pressing", 1.0f, true, true, false, false, false},
      // Held down at rest it would never move again: kicked on all the same.
      {"pressing, but at rest", 0.49f, true, true, false, false, true},
      {"pressing, at 0.5 exactly", 0.5f, true, true, false, false, false},
      {"pressing at rest in the air", 0.0f, true, false, false, false, false},
      {"in the air", 1.0f, false, false, false, false, false},
      {"landing", 1.0f, false, true, true, false, false},
      {"already boosting", 1.0f, false, true, false, true, false},
  };
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(1);
  gb::Rigidbody& rb = w.body(1);
  gb::Collider& zone = w.zone("boost");
  // The expected gain in speed is force over mass with no time step in it, as for an impulse.
  const float kick = c.m_AddFwdForce / rb.mass;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Takes the racer out of the ADD_SPEED a kicked case leaves behind, which would make the
    // status check of the next case meaningless.
    c.SetStatus(CharactorStatus::DOWN);
    rb.setVelocity({0, 0, k.speed});
    c.IsPress(k.pressing);
    c.m_onSurface = k.onSurface;
    c.isLandInAir = k.landing;
    c.isAddSpeed = k.boosting;
    // Called directly, so no physics step runs between setting the speed and reading it back; the
    // whole difference is the kick.
    c.onTriggerStay(zone);
    EXPECT_NEAR(rb.velocity().z, k.speed + (k.kicked ? kick : 0), 1e-3f);
    EXPECT_EQ(c.charactorStatus == CharactorStatus::ADD_SPEED, k.kicked);
    c.isAddSpeed = false;
  }
}

TEST(SkaterContacts, RepeatedBoostsFromOneZoneAreCounted) {
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(2);
  // Meets every condition for a kick (speed 1, released, on the ground), then sends the clip's
  // finish event, because a racer that is still boosting would be refused the next one.
  auto boost = [&](const char* zone) {
    w.body(2).setVelocity({0, 0, 1});
    c.IsPress(false);
    c.m_onSurface = true;
    c.onTriggerStay(w.zone(zone));
    c.OnAnimationEventListener("addSpeed_finish");
    return c.sameAddSpeedTimes;
  };
  EXPECT_EQ(boost("boost"), 1);
  EXPECT_EQ(boost("boost"), 2);
  EXPECT_EQ(boost("boost_2"), 1) << "another zone starts again";
  EXPECT_EQ(c.sameAddSpeedObj.get(), &w.levelObject("boost_2"));
}

// Through the physics: a stalled racer rolling into the boost zone is kicked
// out of it, and the boost clip ends the lock.
TEST(SkaterContacts, AStalledRacerIsKickedOnThroughThePhysics) {
  SkaterWorld w;
  w.enterRace();
  w.game().SetGameStatus(gb::GameStatus::GAMING);
  gb::Charactor& c = w.player();
  // Speed 2 is under the limit of 3, so the racer qualifies when it reaches the zone.
  w.place(0, {0, 0.03f, 32}, {0, 0, 2});
  ASSERT_TRUE(w.runUntil([&] { return c.isAddSpeed; }, 3));
  EXPECT_GT(glm::length(w.body(0).velocity()), 8);
  EXPECT_TRUE(w.runUntil([&] { return !c.isAddSpeed; }, 1.5));
}

// A touch inside a no-press zone does nothing, and says so: no press,
// PRESS_BLOCKED true; the zone's end clears it, and a finger
// still held then presses there (with the press sound) unless the racer
// keeps the old rule of a dead finger until lifted.
TEST(SkaterContacts, NoPressZoneRefusesATouchAudiblyAndAHeldFingerPressesWhereItEnds) {
  struct Case {
    const char* what;
    bool heldPressResumes;
    bool pressedAfter;
    std::vector<bool> blocked;  // PRESS_BLOCKED's payloads, in order
  };
  const Case cases[] = {
      {"a held finger presses again where the zone ends", true, true, {true, false}},
      {"a held finger stays dead until lifted (the old rule)", false, false, {true, false}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SkaterWorld w;
    w.enterRace();
    w.game().SetGameStatus(gb::GameStatus::GAMING);
    gb::Charactor& c = w.player();
    c.heldPressResumes = k.heldPressResumes;
    // The callback is a plain static function and cannot capture, so it reaches the current case's
    // vector through this static pointer.
    static std::vector<bool>* heard = nullptr;
    std::vector<bool> blocked;
    heard = &blocked;
    struct Listener {
      static void on(gb::Values& a) { heard->push_back(a.at(0).as<bool>()); }
    };
    gb::EventManager::Instance()->On(gb::CTEventType::PRESS_BLOCKED, gb::CallBack(&Listener::on));
    // From z 92 at speed 6 the zone around z 100 is at most about 1.3 s away, within the 2 s wait.
    w.place(0, {0, 0.03f, 92}, {0, 0, 6});
    c.IsPress(false);
    ASSERT_TRUE(w.runUntil([&] { return c.isInUnpressSpace; }, 2));
    EXPECT_EQ(w.vibrations(), 1) << "a vibration on entering, pressing or not";
    w.fingers().queueDown(1, {600, 300});
    w.engine().simulate(0.1);
    EXPECT_FALSE(c.IsPress()) << "a touch inside a zone does nothing";
    EXPECT_EQ(blocked, std::vector<bool>{true});
    EXPECT_EQ(w.vibrations(), 1) << "no vibration while inside";
    ASSERT_TRUE(w.runUntil([&] { return !c.isInUnpressSpace; }, 4));
    // Gives a finger that is still down a few frames to turn into a press again before the check.
    w.engine().simulate(0.1);
    EXPECT_EQ(c.IsPress(), k.pressedAfter);
    EXPECT_EQ(blocked, k.blocked);
    w.fingers().queueUp(1);
    w.engine().simulate(0.1);
    EXPECT_EQ(blocked, k.blocked) << "lifting a finger that is no longer refused says nothing";
    // Unsubscribed before the vector goes out of scope; a later event would otherwise write
    // through a dangling pointer.
    gb::EventManager::Instance()->Off(gb::CTEventType::PRESS_BLOCKED, gb::CallBack(&Listener::on));
    heard = nullptr;
  }
}

TEST(SkaterContacts, AnAiRacerKeepsPressingInANoPressZoneOneTimeInSix) {
  // A fixed seed makes the random draws, and so the count, repeatable.
  SkaterWorld w(7);
  w.enterRace();
  gb::Charactor& c = w.racer(3);
  gb::Collider& zone = w.zone("no_press");
  int kept = 0;
  const int steps = 2000;
  for (int i = 0; i < steps; ++i) {
    // Pressed anew each step, so every pass is a separate draw on whether the zone lets the press
    // stand.
    c.IsPress(true);
    c.onTriggerStay(zone);
    kept += c.IsPress();
  }
  // Only the stay handler was called, so it sets the flag without needing an enter first.
  EXPECT_TRUE(c.isInUnpressSpace);
  // 2000 * 16 / 100 gives 320 expected, so any count from 260 to 380 passes.
  EXPECT_NEAR(kept, steps * 16 / 100, 60);  // about 4.5 standard deviations
  c.onTriggerExit(zone);
  EXPECT_FALSE(c.isInUnpressSpace);
  EXPECT_EQ(w.vibrations(), 0);
}

TEST(SkaterContacts, TheEndLineGivesPlacesAndTheWinnerItsFountains) {
  SkaterWorld w;
  w.enterRace();
  gb::Game& g = w.game();
  gb::Collider& line = w.zone("end_line");
  gb::Transform& buildings = w.levelObject("Buildings").transform();
  gb::SceneObject& screenConfetti = *g.screen_ConfettiExplosion;

  gb::Charactor& ai = w.racer(2);
  ai.onTriggerEnter(line);
  EXPECT_TRUE(ai.isReachEnd);
  EXPECT_EQ(ai.ranking, 1);
  EXPECT_TRUE(ai.crown->activeSelf());
  ASSERT_EQ(buildings.childCount(), 2) << "one fountain per mark under finish/effects";
  EXPECT_NEAR(buildings.child(1)->position().x, -12, 1e-4);
  EXPECT_FALSE(screenConfetti.activeSelf()) << "an AI winner gets no screen confetti";

  // A second crossing must change neither the place nor the fountains, even though the trigger
  // fires again.
  ai.onTriggerEnter(line);
  EXPECT_EQ(ai.ranking, 1) << "a racer finishes once";
  EXPECT_EQ(buildings.childCount(), 2);

  gb::Charactor& player = w.player();
  player.onTriggerEnter(line);
  // The places run on across racers: the AI took 1, and its repeated crossing did not use up 2.
  EXPECT_EQ(player.ranking, 2);
  EXPECT_FALSE(player.crown->activeSelf());
  EXPECT_EQ(buildings.childCount(), 2) << "only the winner";
  EXPECT_FALSE(screenConfetti.activeSelf());
  EXPECT_EQ(w.skaterErrors(), 0);
}

TEST(SkaterContacts, APlayerWinnerWithoutFinishMarksStillGetsCrownAndConfetti) {
  SkaterWorld w;
  w.enterRace();
  // Removed at once, so the marks under it are already gone when the racer crosses the line.
  w.engine().scene().destroyImmediate(&w.levelObject("finish"));
  gb::Charactor& player = w.player();
  player.onTriggerEnter(w.zone("end_line"));
  EXPECT_EQ(player.ranking, 1);
  EXPECT_TRUE(player.crown->activeSelf());
  EXPECT_TRUE(w.game().screen_ConfettiExplosion->activeSelf());
  // Without marks there is nowhere to put a fountain, yet the crown and screen confetti do not
  // depend on them.
  EXPECT_EQ(w.levelObject("Buildings").transform().childCount(), 0);
}

}  // namespace
