// The racer and effect templates hold what the skater code looks up.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/extensions.h"
#include "platform/anim/animator.h"
#include "platform/anim/particle_system.h"
#include "platform/core/core.h"
#include "platform/physics/physics.h"
#include "platform/render/mesh_renderer.h"
#include "skater/animation_event_listener.h"
#include "skater_world.h"

namespace {

// Counts every transform below t whose name matches, at any depth. The root itself is not counted,
// so a match on both a child and that child's own child gives 2.
int countNamed(gb::Transform& t, const std::string& name) {
  int n = 0;
  for (gb::Transform* c : t.children())
    n += (c->sceneObject().name() == name) + countNamed(*c, name);
  return n;
}

TEST(SkaterContent, EveryRacerHasTheBodyModelsAndBones) {
  // These sets outlive the loop, so they reach four entries only if no two racers share a shirt or
  // deck colour.
  std::set<std::string> shirts, decks;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    gb::Engine e;
    gb::SceneObject* r = e.scene().instantiate("Characters/PlayerBoard_" + std::to_string(i));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->layer(), e.project().layerIndex("Player"));
    auto* rb = r->getComponent<gb::Rigidbody>();
    ASSERT_NE(rb, nullptr);
    // 114 is 2 + 16 + 32 + 64, four set bits for the four axes that the message names.
    EXPECT_EQ(rb->constraints, 114) << "x position and every rotation frozen";
    EXPECT_NE(r->getComponent<gb::Collider>(), nullptr);
    EXPECT_EQ(r->transform().localScale(), gb::Vec3(3.0f)) << "the size it races at";
    // The lookups go by name, so exactly one match is required: 0 would leave nothing to find, and
    // 2 would leave it open which one is meant.
    for (const char* name :
         {"player", "skateboardModel", "Bip001 R Toe0", "Bip001 R Hand", "crown"})
      EXPECT_EQ(countNamed(r->transform(), name), 1) << name;

    gb::SceneObject& rider = gb::GetChildByName(r->transform(), "player")->sceneObject();
    EXPECT_NE(rider.getComponent<gb::AnimationEventListener>(), nullptr);
    auto* anim = rider.getComponent<gb::Animator>();
    ASSERT_NE(anim, nullptr);
    std::set<std::string> clips;
    // The frame between setting the state and reading the clip lets the animator act on the new
    // value. Two states that share a clip would leave the set with 9 names.
    for (int state = 1; state <= 10; ++state) {
      anim->setInteger("state", state);
      e.runFrames(1);
      clips.insert(anim->currentClip());
    }
    EXPECT_EQ(clips.size(), 10u) << "a clip of its own for every state";
    // An empty name would count as one of the ten, so it is ruled out separately.
    EXPECT_EQ(clips.count(""), 0u);

    gb::Transform& board = *gb::GetChildByName(r->transform(), "skateboardModel");
    EXPECT_NE(board.sceneObject().getComponentInChildren<gb::Animator>(true), nullptr);
    EXPECT_NEAR(board.localEulerAngles().x, 270, 1e-3) << "the forward board pitch";

    // Turns a part's colour into text that a set can compare, such as
    // "1.000000,0.500000,0.000000". Alpha is left out, and colours that agree to six decimals
    // count as the same.
    auto colour = [&](const char* part) {
      auto* mr =
          gb::GetChildByName(r->transform(), part)->sceneObject().getComponent<gb::MeshRenderer>();
      const gb::Color& c = mr->material.color;
      return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
    };
    shirts.insert(colour("chest"));
    decks.insert(colour("deck"));
  }
  EXPECT_EQ(shirts.size(), 4u) << "each racer its own colours";
  EXPECT_EQ(decks.size(), 4u);
}

TEST(SkaterContent, EffectsArePlayableParticleSystems) {
  gb::Engine e;
  for (const char* path :
       {"Effects/huangguan", "Effects/DustFly", "Effects/Effect_ConfettisFountain_up"}) {
    SCOPED_TRACE(path);
    gb::SceneObject* fx = e.scene().instantiate(path);
    ASSERT_NE(fx, nullptr);
    auto* ps = fx->getComponent<gb::ParticleSystem>();
    ASSERT_NE(ps, nullptr) << "on the root";
    ps->stop(true);
    ps->play();
    // At least one particle must be alive 0.3 s after play(), so an effect with a longer start
    // delay would fail here.
    e.simulate(0.3);
    EXPECT_GT(ps->particleCount(), 0u);
  }
}

// design/racers.tuning.json is the one source of the racer numbers: the
// templates are written from it, the course builder rides the courses with
// it, and the race code's own numbers must be the same.
TEST(SkaterContent, RacersRaceWithTheTuningFileNumbers) {
  const std::string file = std::string(GB_CONTENT_SOURCE_DIR) + "/../design/racers.tuning.json";
  gb::Json t = gb::readJsonFile(file);
  // Reads a number as a float, the type of the fields it is compared with, so exact equality is
  // fair. A missing key is reported by name and then reads as 0, which lets the remaining checks
  // run.
  auto num = [&](const char* key) {
    EXPECT_TRUE(t.contains(key) && t[key].is_number()) << file << ": " << key;
    return t.value(key, 0.0f);
  };
  gbtest::SkaterWorld w;
  w.enterRace();
  for (int id = 0; id < 4; ++id) {
    SCOPED_TRACE(id);
    gb::Charactor& c = w.racer(id);
    EXPECT_EQ(c.m_InitFwdForce, num("startImpulse"));
    EXPECT_EQ(c.m_AddFwdForce, num("boostImpulse"));
    EXPECT_EQ(c.multAcceleration, num("pressMultiplier")) << "the AI's lowest draw";
    gb::Rigidbody& rb = w.body(id);
    EXPECT_EQ(rb.mass, num("mass"));
    // The player's board takes drag; a computer rider its template's entry
    // of computerDrag ("AIPlayerBoard_2" the second).
    float drag = num("drag");
    // computerDrag is optional: without it the computer riders are expected to have the same drag
    // as the player.
    if (id > 0 && t.contains("computerDrag")) {
      const std::string& name = w.racerObject(id).name();
      // The entry follows the digit that ends the object's name, not the id: "AIPlayerBoard_2"
      // gives n = 2 and reads index 1. The range check must come before the array is indexed.
      int n = name.back() - '0';
      ASSERT_TRUE(n >= 1 && n <= 3) << name;
      drag = t["computerDrag"][n - 1].get<float>();
      EXPECT_LE(drag, num("drag")) << "a computer rider heavier than the courses are solved for";
    }
    EXPECT_EQ(rb.drag, drag);
  }
  gb::PlayerCharactor& player = w.player();
  player.IsPress(true);
  player.ProcessForce();
  EXPECT_EQ(player.curr_mult_acceleration, num("pressMultiplier")) << "the player's press";
}

}  // namespace
