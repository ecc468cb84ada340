// The camera rig: the three virtual cameras found and ordered by name, the
// switches between them, their targets at each race, the race camera's
// adaptation to the player's height, the speed lines and the win confetti.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/extensions.h"
#include "platform/anim/particle_system.h"
#include "platform/camera/virtual_camera.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "race/race_fixture.h"

namespace {

// Needs a loaded scene whose main camera carries a CameraBrain, as neither pointer is checked.
gb::CameraBrain& brain(gb::Game& g) {
  return *g.mainCamera->getComponent<gb::CameraBrain>();
}

// Lists the active cameras in cineCameras order. Comparing the result with a one-name vector
// proves both which camera is on and that the others are off.
std::vector<std::string> activeCameras(gb::Game& g) {
  std::vector<std::string> out;
  for (auto& c : g.cineCameras)
    if (c->sceneObject().activeSelf()) out.push_back(c->sceneObject().name());
  return out;
}

TEST(CameraRig, TheFirstSceneOrdersRaceStartFinishAndShowsTheStart) {
  gbtest::RaceWorld w;
  gb::Game& g = w.game();
  ASSERT_EQ(g.cineCameras.size(), 3u);
  EXPECT_EQ(g.cineCameras[0]->sceneObject().name(), "VCam0_Race");
  EXPECT_EQ(g.cineCameras[1]->sceneObject().name(), "VCam1_Start");
  EXPECT_EQ(g.cineCameras[2]->sceneObject().name(), "VCam2_Finish");
  EXPECT_EQ(activeCameras(g), std::vector<std::string>{"VCam1_Start"});
  // A blend time of zero makes the change to the start camera a cut.
  EXPECT_FLOAT_EQ(brain(g).defaultBlend, 0.0f);
  EXPECT_EQ(g.mainCamera->name(), "Main Camera");
  EXPECT_EQ(g.speedLine->name(), "suduxian");
  EXPECT_FALSE(g.screen_ConfettiExplosion->activeSelf());
  EXPECT_NE(g.screen_ConfettiExplosion->getComponent<gb::ParticleSystem>(), nullptr);

  w.start();
  // Aimed at the new race.
  gb::Transform& p0 = *gb::GetChildByName(g.bornPos->transform(), "P_0");
  // The start camera aims at the spawn point P_0, the race camera at the player's racer object and
  // the finish camera at the player model. Comparing pointers checks for the very same object, not
  // just an equal name.
  EXPECT_EQ(g.GetCineCamera(1)->follow.get(), &p0.sceneObject());
  EXPECT_EQ(g.GetCineCamera(1)->lookAt.get(), &p0.sceneObject());
  EXPECT_EQ(g.GetCineCamera(0)->follow.get(), g.players[0].get());
  EXPECT_EQ(g.GetCineCamera(0)->lookAt.get(), g.players[0].get());
  EXPECT_EQ(g.GetCineCamera(2)->follow.get(), g.playerModel.get());
  EXPECT_EQ(g.GetCineCamera(2)->lookAt.get(), g.playerModel.get());
  EXPECT_EQ(g.playerModel->name(), "player");
  EXPECT_EQ(g.start_pos, p0.position());
  EXPECT_EQ(g.end_pos, gb::GetChildByName(g.level->transform(), "finish")->position());
  w.engine().runFrames(1);
  EXPECT_EQ(brain(g).liveCamera(), g.GetCineCamera(1));
}

// Names are compared as people read them, not byte by byte: "a_race" comes
// before "B_start" although 'B' < 'a' in ASCII.
TEST(CameraRig, CamerasAreOrderedByNameWhateverTheirOrderInTheScene) {
  // Declared before the engine, so both folders outlive it and are removed only after it has shut
  // down.
  gbtest::TempDir content, data;
  std::filesystem::create_directories(content.file("Scenes"));
  std::filesystem::copy_file(std::string(GB_CONTENT_SOURCE_DIR) + "/project.json",
                             content.file("project.json"));
  // The cameras are listed as c, B, a, the reverse of the expected order, and a byte-wise sort
  // would give B, a, c. Neither can pass by accident. The temporary stream closes at the end of
  // this statement, so the file is complete before the engine reads it.
  std::ofstream(content.file("Scenes/shuffled.json")) << R"({"objects": [
    {"name": "Main Camera", "tag": "MainCamera",
     "components": [{"type": "Camera"}, {"type": "CameraBrain"}],
     "children": [{"name": "suduxian"},
                  {"name": "Screen_ConfettiExplosion", "components": [{"type": "ParticleSystem"}]}]},
    {"name": "c_finish", "components": [{"type": "VirtualCamera"}]},
    {"name": "B_start", "components": [{"type": "VirtualCamera"}]},
    {"name": "a_race", "components": [{"type": "VirtualCamera"}]},
    {"name": "Canvas", "components": [{"type": "Canvas"}]},
    {"name": "GameLaunch", "components": [{"type": "GameLaunch"}]}]})";
  gb::EngineOptions o;
  o.contentRoot = content.path();
  o.dataDir = data.path();
  gb::LogCapture log;
  gb::Engine engine(o);
  engine.scene().loadScene("Scenes/shuffled");
  gb::Game& g = *gb::Game::Instance();
  std::vector<std::string> names;
  for (auto& c : g.cineCameras) names.push_back(c->sceneObject().name());
  EXPECT_EQ(names, (std::vector<std::string>{"a_race", "B_start", "c_finish"}));
  // B_start comes second after sorting, and index 1 is the start camera, so the active camera
  // follows from the sorted order too.
  EXPECT_EQ(activeCameras(g), std::vector<std::string>{"B_start"});
}

TEST(CameraRig, SwitchingCutsToTheStartAndBlendsToTheOthers) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  struct Case {
    int type;
    float blend;
  };
  // All switches run on the same game, so each row starts from the camera of the row before. The
  // list covers a return to the start camera, which must set the blend back to 0, and asking for
  // camera 2 twice in a row.
  const Case cases[] = {{0, 1.0f}, {2, 1.0f}, {1, 0.0f}, {2, 1.0f}, {2, 1.0f}, {0, 1.0f}};
  for (const Case& c : cases) {
    g.SwitchCineCamera(c.type);
    EXPECT_FLOAT_EQ(brain(g).defaultBlend, c.blend) << "camera " << c.type;
    EXPECT_EQ(activeCameras(g),
              std::vector<std::string>{g.GetCineCamera(c.type)->sceneObject().name()});
    // The brain is asked for its live camera only after a frame has run with the new selection.
    w.engine().runFrames(1);
    EXPECT_EQ(brain(g).liveCamera(), g.GetCineCamera(c.type));
  }
  // Valid indexes are 0 to 2, and the first one past them must throw rather than read beyond the
  // list.
  EXPECT_THROW(g.GetCineCamera(3), std::out_of_range);
}

TEST(CameraRig, TheRaceCameraTurnsThePlayerToFacePlusZ) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  gb::Transform& racer = w.racerObject(0).transform();
  // Turned well away from +z first, so the check below can pass only if the switch itself rotates
  // the racer.
  racer.setEulerAngles({0, 140, 0});
  g.SwitchCineCamera(0);
  gb::Vec3 f = racer.forward();
  EXPECT_NEAR(f.x, 0, 1e-5);
  EXPECT_NEAR(f.y, 0, 1e-5);
  EXPECT_NEAR(f.z, 1, 1e-5);
}

// How far along the course the screen reaches ahead of the player's racer,
// at the racer's depth: the last point of +z that still falls on the screen.
float roadAhead(gbtest::RaceWorld& w, int width, int height) {
  w.engine().setScreenSize(width, height);
  w.engine().runFrames(1);
  const gb::Camera& cam = *w.game().mainCamera->getComponent<gb::Camera>();
  gb::Vec3 at = w.racerObject(0).transform().position();
  float d = 0;
  while (d < 200 && cam.worldToScreenPoint(at + gb::Vec3(0, 0, d + 0.1f)).x <= float(width))
    d += 0.1f;
  return d;
}

// A tall phone sees at least as far ahead as a wide screen did with the
// racer in the middle; the racer sits behind the centre, so wide screens see
// farther than before too.
TEST(CameraRig, EveryScreenShapeSeesTheRoadAhead) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  g.SwitchCineCamera(0);
  g.SetCameraBlendTime(0);
  gb::VirtualCamera& race = *g.GetCineCamera(0);
  const float screenX = race.screenX, minAcross = race.minHorizontalFov;
  EXPECT_LT(screenX, 0.5f);
  race.screenX = 0.5f;  // the centred lens of a wide screen
  race.minHorizontalFov = 0;
  const float centred = roadAhead(w, 1280, 720);
  EXPECT_GT(centred, 10.0f);
  race.screenX = screenX;
  race.minHorizontalFov = minAcross;
  struct Case {
    int width, height;
  };
  for (Case c :
       {Case{1080, 2400}, Case{720, 1280}, Case{768, 1024}, Case{1280, 720}, Case{2400, 1080}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    float a = roadAhead(w, c.width, c.height);
    EXPECT_GE(a, centred);
  }
  // High in the air the camera still backs out and the view grows with it.
  const float onGround = roadAhead(w, 720, 1280);
  race.followOffset = {33, 10, 0};
  EXPECT_GT(roadAhead(w, 720, 1280), onGround * 1.5f);
}

// A strip of ground far from the course, to measure heights above.
class HeightTest : public ::testing::Test {
 protected:
  // The box is 1 high and centred at y = -0.5, which puts its top at y = 0. The y passed to
  // AjustRaceCamera is therefore the height above ground.
  HeightTest() {
    w.start();
    gb::SceneObject& ground = w.engine().scene().createObject("TestGround");
    ground.setLayer(w.engine().project().layerIndex("ground"));
    ground.transform().setPosition({1000, -0.5f, 0});
    ground.addComponent<gb::BoxCollider>()->size = gb::Vec3(10, 1, 10);
    // No frame runs between here and the first height query, so the new collider is handed to the
    // physics world at once.
    w.engine().service<gb::PhysicsWorld>().syncNow();
  }
  gb::VirtualCamera& race() { return *w.game().GetCineCamera(0); }
  // Positive because the constructor has already run one frame. The expected easing steps are
  // computed from this same value.
  float dt() { return w.engine().time().deltaTime; }
  gbtest::RaceWorld w;
};

TEST_F(HeightTest, HighUpTheCameraBacksOutAndHoldsTheRacerLower) {
  struct Case {
    float height;  // above the ground
    float target;  // screen position aimed at
    gb::Vec3 offset;
  };
  // h is the height minus 8. The x offset is 15 + 0.9 h and the aim is 0.5 - 0.012 h, but not
  // below 0.3. At height 18, h is 10, which gives 24 and 0.38; at height 200, h is 192, which
  // gives 187.8 while the aim stays at 0.3.
  const Case cases[] = {
      {8, 0.5f, {15, 10, 0}},        // h = 0
      {18, 0.38f, {24, 10, 0}},      // h = 10
      {28, 0.3f, {33, 10, 0}},       // h = 20: 0.26 clamps at 0.3
      {200, 0.3f, {187.8f, 10, 0}},  // the offset keeps growing
  };
  ASSERT_GT(dt(), 0);
  for (const Case& c : cases) {
    // screenY moves only a fraction of the way on each call, so every row has to start from the
    // same value. The offset needs no reset because it is set outright.
    race().screenY = 0.5f;
    w.game().AjustRaceCamera({1000, c.height, 0});
    // One call covers the share dt of the distance to the target. At height 18 that is 0.12 * dt
    // downwards from 0.5.
    EXPECT_NEAR(race().screenY, 0.5f + (c.target - 0.5f) * dt(), 1e-5) << "height " << c.height;
    EXPECT_NEAR(race().followOffset.x, c.offset.x, 1e-3) << "height " << c.height;
    EXPECT_FLOAT_EQ(race().followOffset.y, 10);
    EXPECT_FLOAT_EQ(race().followOffset.z, 0);
  }
}

TEST_F(HeightTest, NearTheGroundTheAimEasesBackAndTheOffsetStays) {
  // Moves the offset away from its base first (x becomes 24), so a reset near the ground would be
  // noticed.
  w.game().AjustRaceCamera({1000, 18, 0});
  gb::Vec3 offset = race().followOffset;
  race().screenY = 0.35f;
  w.game().AjustRaceCamera({1000, 3, 0});
  // Below height 8 the aim heads back to 0.5, and 0.15 is the distance left from 0.35.
  EXPECT_NEAR(race().screenY, 0.35f + 0.15f * dt(), 1e-6);
  EXPECT_EQ(race().followOffset, offset);
}

TEST_F(HeightTest, NoGroundBelowChangesNothing) {
  race().screenY = 0.42f;
  race().followOffset = {21, 10, 0};
  // The strip reaches only from x = 995 to 1005, so nothing lies below this point. With ground
  // there, height 18 would have moved the offset to 24 and the aim towards 0.38.
  w.game().AjustRaceCamera({5000, 18, 0});
  EXPECT_FLOAT_EQ(race().screenY, 0.42f);
  EXPECT_EQ(race().followOffset, gb::Vec3(21, 10, 0));
  // Ground more than 1000 below is out of reach.
  w.game().AjustRaceCamera({1000, 1000.5f, 0});
  EXPECT_FLOAT_EQ(race().screenY, 0.42f);
}

// A racer whose board has sunk a hair into the road (as a contact can leave
// it for a step) is on the ground, not above the road's underside.
TEST(CameraRig, ARacerSunkIntoTheRoadIsOnTheGround) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  gb::PhysicsWorld& world = w.engine().service<gb::PhysicsWorld>();
  gb::RaycastHit road;
  // Finds the real road surface under the start. The positions below are measured from this point,
  // so a miss has to end the test.
  ASSERT_TRUE(world.raycast(g.start_pos, gb::Vec3(0, -1, 0), road, 10.0f, world.mask({"ground"})));
  gb::VirtualCamera& race = *g.GetCineCamera(0);
  // Starts off centre, so the easing of a racer on the ground is visible. A racer taken to be high
  // up would change the offset, and one with no ground found would leave screenY at 0.4.
  race.followOffset = {15, 10, 0};
  race.screenY = 0.4f;
  // screenY is not reset between depths; it keeps rising towards 0.5 and so stays above 0.4.
  for (float sunk : {0.01f, 0.05f, 0.2f}) {
    g.AjustRaceCamera(road.point - gb::Vec3(0, sunk, 0));
    EXPECT_EQ(race.followOffset, gb::Vec3(15, 10, 0)) << "sunk " << sunk;
    EXPECT_GT(race.screenY, 0.4f) << "eases back towards the centre";
  }
}

TEST(CameraRig, SpeedLinesShowFromTheLaunchThreshold) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  struct Case {
    float threshold, speed;
    bool shown;
  };
  // A speed equal to the threshold shows the lines. The results switch between shown and hidden,
  // so both directions are exercised on the same object.
  const Case cases[] = {{25, 25, true}, {25, 24.9f, false}, {25, 60, true},
                        {25, 0, false}, {30, 29, false},    {30, 30, true}};
  for (const Case& c : cases) {
    // Changed between calls on purpose: the threshold must be read from the launch component each
    // time, not remembered.
    w.launch().showSpeedLine = c.threshold;
    g.ShowOrHideSpeedLine(c.speed);
    EXPECT_EQ(g.speedLine->activeSelf(), c.shown) << c.speed << " against " << c.threshold;
  }
}

TEST(CameraRig, WinConfettiPlaysAgainFromTheStart) {
  gbtest::RaceWorld w;
  w.start();
  gb::Game& g = w.game();
  g.PlaySceenEffect();
  auto* ps = g.screen_ConfettiExplosion->getComponent<gb::ParticleSystem>();
  EXPECT_TRUE(g.screen_ConfettiExplosion->activeSelf());
  EXPECT_TRUE(ps->isPlaying());
  // Lets the effect run well past zero, so that the time of 0 after the second call proves a
  // restart.
  w.engine().simulate(0.5);
  EXPECT_GT(ps->particleCount(), 0u);
  EXPECT_GT(ps->time(), 0.4f);
  g.PlaySceenEffect();
  EXPECT_TRUE(ps->isPlaying());
  EXPECT_FLOAT_EQ(ps->time(), 0.0f);
  // It stays active for the rest of the run, also across races.
  g.EnterLevel();
  EXPECT_TRUE(g.screen_ConfettiExplosion->activeSelf());
}

}  // namespace
