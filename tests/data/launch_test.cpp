// The launch component: manager order, defaults, fields from a scene, and the
// first frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/data_fixture.h"
#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/save_manager.h"
#include "foundation/event_manager.h"
#include "foundation/game_launch.h"

namespace {

// Adding GameLaunch alone must put the other seven components on the same object, so nothing else
// is added by hand here.
TEST(GameLaunch, AddsTheManagersInOrderOnItsOwnObject) {
  gbtest::TempDir dir;
  gb::Engine engine(gbtest::engineOptions(dir));
  gb::SceneObject& o = engine.scene().createObject("Launch");
  auto* launch = o.addComponent<gb::GameLaunch>();
  std::vector<std::string> types;
  for (auto& c : o.components()) types.push_back(c->typeName());
  // GameLaunch leads because it is already on the object when it adds the rest. Comparing the
  // whole vector catches a missing, extra or reordered manager alike.
  EXPECT_EQ(types, (std::vector<std::string>{"GameLaunch", "ResManager", "SaveManager",
                                             "EventManager", "DataManager", "UIManager",
                                             "Game", "GamePause"}));
  EXPECT_EQ(gb::GameLaunch::Instance(), launch);
  EXPECT_EQ(&gb::ResManager::Instance()->sceneObject(), &o);
  EXPECT_EQ(&gb::SaveManager::Instance()->sceneObject(), &o);
  EXPECT_EQ(&gb::EventManager::Instance()->sceneObject(), &o);
  EXPECT_EQ(&gb::DataManager::Instance()->sceneObject(), &o);
  EXPECT_TRUE(gb::EventManager::Instance()->dicHandler.has_value());
  EXPECT_TRUE(o.keepAcrossLoads());

  EXPECT_FALSE(launch->TestOpen);
  EXPECT_EQ(launch->levelId, 1);
  EXPECT_TRUE(launch->isHintPress);
  EXPECT_FLOAT_EQ(launch->camera_disc_factor, 0.6f);
  EXPECT_FLOAT_EQ(launch->camera_screen_Y_factor, 0.02f);
  EXPECT_FLOAT_EQ(launch->showSpeedLine, 25.0f);

  // The rate must not be 60 yet, or the check after the frame would prove nothing; it is the first
  // frame that sets it.
  EXPECT_NE(engine.time().targetFrameRate, 60);
  engine.runFrames(1);
  EXPECT_EQ(engine.time().targetFrameRate, 60);
  EXPECT_EQ(engine.scene().roots().size(), 1u);  // every manager found, none created
}

TEST(GameLaunch, FieldsFromTheScene) {
  gbtest::TempDir data, content;
  // An ofstream creates no folders, so without this the scene file would silently not be written.
  std::filesystem::create_directories(content.file("Scenes"));
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // engine loads it. Each value differs from the default checked in the test above, for example
  // levelId 3 against 1, so an ignored field shows up.
  std::ofstream(content.file("Scenes/first.json")) << R"({"objects": [{"name": "Launch",
      "components": [{"type": "GameLaunch", "TestOpen": true, "levelId": 3,
                      "isHintPress": false, "showSpeedLine": 30}]}]})";
  gb::Engine engine(gbtest::engineOptions(data, content.path()));
  engine.scene().loadScene("Scenes/first");
  gb::GameLaunch* launch = gb::GameLaunch::Instance();
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->sceneObject().name(), "Launch");
  EXPECT_TRUE(launch->TestOpen);
  EXPECT_EQ(launch->levelId, 3);
  EXPECT_FALSE(launch->isHintPress);
  EXPECT_FLOAT_EQ(launch->showSpeedLine, 30.0f);
  EXPECT_NE(gb::DataManager::Instance(), nullptr);
}

}  // namespace
