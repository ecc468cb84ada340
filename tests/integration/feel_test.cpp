// What a person feels at the ends of a race, on the real courses: the
// result follows the finish line without a wait, every racer gets a place,
// and no finger can leave a racer at rest before the line.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/autoplay.h"
#include "app/headless.h"
#include "data/sound.h"
#include "foundation/game_launch.h"
#include "integration/integration_fixture.h"
#include "platform/audio/audio.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gb {
namespace {

using integration::runUntil;
using integration::TempData;

struct Boot {
  TempData data;
  Engine engine;
  explicit Boot(int level, uint32_t seed = 1) : engine(options(data, seed)) {
    app::skipWhatNobodySees(engine);
    engine.scene().loadScene("Scenes/first");
    auto* launch = engine.scene().findObjectOfType<GameLaunch>();
    launch->TestOpen = true;
    launch->levelId = level;
  }
  static EngineOptions options(const TempData& d, uint32_t seed) {
    EngineOptions o;
    o.seed = seed;
    o.dataDir = d.dir.string();
    return o;
  }
};

// Whole headless races on every course, held pressed all the way and with
// perfect timing (the fastest crossings of the line): the panel is up within
// 4 s of the player's line, no racer stands still before its line, and
// every racer has a place when the result is tapped.
TEST(WholeRace, EveryCourseShowsItsResultWithin4SecondsOfTheLineWithEveryRacerRanked) {
  for (int level = 1; level <= 8; ++level) {
    for (app::Autoplay policy : {app::Autoplay::Always, app::Autoplay::Descents}) {
      SCOPED_TRACE("level " + std::to_string(level) +
                   (policy == app::Autoplay::Always ? " always" : " descents"));
      Boot b(level);
      auto& holder = b.engine.scene().createObject("AutoPlayer");
      b.engine.scene().keepAcrossLoads(holder);
      auto* ap = holder.addComponent<app::AutoPlayer>();
      ap->policy = policy;
      ap->racesWanted = 1;
      ap->seed = 1;
      runUntil(b.engine, 600, [&] { return b.engine.quitRequested(); });
      ASSERT_EQ(ap->records().size(), 1u);
      const app::RaceRecord& r = ap->records()[0];
      EXPECT_TRUE(r.problems.empty()) << r.toJson().dump();
      EXPECT_GE(r.panelSeconds, 2.5);
      EXPECT_LE(r.panelSeconds, 4.0);
      ASSERT_EQ(r.rankings.size(), 4u);
      for (auto& [id, place] : r.rankings) EXPECT_GE(place, 1) << "racer " << id;
    }
  }
}

// Where a racer can come to rest: the lowest ground and every flat inside
// each boost zone (the zones cover every valley and climb before the line).
std::vector<float> restingPlaces(Engine& e, float laneX) {
  auto& physics = e.service<PhysicsWorld>();
  uint32_t ground = e.project().mask({"ground"});
  auto heightAt = [&](float z) {
    RaycastHit hit;
    return physics.raycast(Vec3(laneX, 500, z), Vec3(0, -1, 0), hit, 1000.0f, ground) ? hit.point.y
                                                                                      : 1e9f;
  };
  std::vector<float> out;
  for (SceneObject* zone : e.scene().findWithTag("AddSpeed")) {
    Bounds b = zone->getComponent<Collider>()->bounds();
    float lowest = b.min().z, low = 1e9f, flatFrom = b.min().z;
    float last = heightAt(b.min().z);
    for (float z = b.min().z + 0.5f; z <= b.max().z - 0.5f; z += 0.5f) {
      float y = heightAt(z);
      if (y < low) low = y, lowest = z;
      if (std::fabs(y - last) > 0.01f) {
        if (z - flatFrom > 4) out.push_back((flatFrom + z) / 2);
        flatFrom = z;
      }
      last = y;
    }
    out.push_back(lowest);
  }
  return out;
}

// Held pressed from rest on each of those places of every course, the racer
// never stays at rest: a boost zone kicks a stopped racer on, pressed or not.
TEST(WholeRace, ARacerHeldPressedFromRestOnEveryFlatMovesOn) {
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    Boot b(level);
    Engine& e = b.engine;
    ASSERT_TRUE(runUntil(e, 5, [] {
      Game* g = Game::Existing();
      return g && g->gameStatus == GameStatus::WAITIING;
    }));
    FingerService::of(e).queueDown(77, Vec2(1000, 150));  // held for good
    ASSERT_TRUE(runUntil(e, 2, [] { return Game::Existing()->gameStatus == GameStatus::GAMING; }));
    Game* g = Game::Existing();
    SceneObject& me = *g->players[0];
    Charactor& c = *me.getComponent<Charactor>();
    Rigidbody& body = *me.getComponent<Rigidbody>();
    float laneX = me.transform().position().x;
    std::vector<float> places = restingPlaces(e, laneX);
    ASSERT_GE(places.size(), 2u);
    for (float z : places) {
      SCOPED_TRACE("from rest at z " + std::to_string(z));
      RaycastHit hit;
      ASSERT_TRUE(e.service<PhysicsWorld>().raycast(Vec3(laneX, 500, z), Vec3(0, -1, 0), hit,
                                                    1000.0f, e.project().mask({"ground"})));
      Vec3 at(laneX, hit.point.y + 0.05f, z);
      me.transform().setPosition(at);
      c.prevPosition = at;
      body.setVelocity(Vec3(0.0f));
      // The longest it stays within half a unit of one spot, over 12 s or
      // until it is well on its way (short of the line, which would end
      // the race before the places after it are tried).
      Vec3 still = at;
      double since = e.time().time, longest = 0;
      bool pressedOrRefused = true;
      runUntil(e, 12, [&] {
        Vec3 p = me.transform().position();
        if (glm::length(p - still) > 0.5f) {
          still = p;
          since = e.time().time;
        }
        longest = std::max(longest, e.time().time - since);
        pressedOrRefused = pressedOrRefused && (c.IsPress() || c.isInUnpressSpace);
        return p.z > z + 4 || c.isReachEnd;
      });
      EXPECT_FALSE(c.isReachEnd) << "the places after this one go untried";
      EXPECT_TRUE(pressedOrRefused) << "the finger held throughout";
      EXPECT_LT(longest, 3.0);
    }
  }
}

// A touch inside a no-press zone is heard as no press: through a whole race
// on a course with zones, with the finger held and put down again inside
// each zone, the press sound comes once per zone, where the zone ends and
// the held finger's press takes effect, and never for the refused touch.
TEST(WholeRace, ThePressSoundPlaysOnlyWhenAPressTakesEffect) {
  Boot b(4);
  Engine& e = b.engine;
  Audio& audio = Audio::of(e);
  ASSERT_TRUE(runUntil(e, 5, [] {
    Game* g = Game::Existing();
    return g && g->gameStatus == GameStatus::WAITIING;
  }));
  FingerService& fingers = FingerService::of(e);
  fingers.queueDown(77, Vec2(1000, 150));
  ASSERT_TRUE(runUntil(e, 2, [] { return Game::Existing()->gameStatus == GameStatus::GAMING; }));
  Charactor& c = *Game::Existing()->players[0]->getComponent<Charactor>();
  auto presses = [&] {
    int n = 0;
    for (const std::string& fx : audio.recorder().effects()) n += fx == Sound::kPress;
    return n;
  };
  int zones = 0, resumed = 0, wasPressed = c.IsPress();
  bool inside = false;
  int retouch = 0;  // frames left of a lift and touch inside the zone
  runUntil(e, 200, [&] {
    if (c.isReachEnd) return true;
    if (c.isInUnpressSpace && !inside) {
      ++zones;
      retouch = 2;
      fingers.queueUp(77, Vec2(1000, 150));
    } else if (retouch == 1) {
      fingers.queueDown(77, Vec2(1000, 150));
    }
    if (retouch > 0) --retouch;
    if (!wasPressed && c.IsPress()) {
      ++resumed;
      EXPECT_FALSE(c.isInUnpressSpace);
    }
    inside = c.isInUnpressSpace;
    wasPressed = c.IsPress();
    return false;
  });
  ASSERT_TRUE(c.isReachEnd);
  ASSERT_GE(zones, 2) << "level 4 has no-press zones";
  EXPECT_EQ(resumed, zones) << "the held finger presses again where each zone ends";
  EXPECT_EQ(presses(), resumed) << "one press sound per press that took effect";
}

}  // namespace
}  // namespace gb
