// The resource loader: templates, sprites from cached atlases, bundles.
#include <gtest/gtest.h>

#include "data/data_fixture.h"
#include "data/res_manager.h"

namespace {

using gb::ResManager;

// Members are built in the order they are declared: the folder must exist before the engine, and
// the engine before the manager and the counters. Destruction runs the other way round.
struct ResManagerTest : ::testing::Test {
  gbtest::TempDir dir;
  gb::Engine engine{gbtest::engineOptions(dir)};
  ResManager* rm = engine.scene().createObject("Launch").addComponent<ResManager>();
  // A reference to the live counters, so each check sees the current totals.
  const gb::Resources::Stats& stats = engine.service<gb::Resources>().stats();
};

TEST_F(ResManagerTest, LoadAsset) {
  gb::LogCapture log;
  auto panel = rm->LoadAsset<gb::Template>("GUI/panel", "panel");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->root()["name"], "panel");
  EXPECT_EQ(rm->LoadAsset<gb::Template>("GUI/panel", "anything"), panel);  // the engine's cache
  // A missing asset gives null and logs nothing, unlike a missing sprite, which warns.
  EXPECT_EQ(rm->LoadAsset<gb::Template>("Maps/level99", "level99"), nullptr);
  EXPECT_EQ(log.lines().size(), 0u);
  // The path exists but holds something other than a template. That is an error, not a missing
  // asset.
  EXPECT_THROW(rm->LoadAsset<gb::Template>("ui", "ui"), gb::InvalidCastError);
}

TEST_F(ResManagerTest, AtlasLoadedOnceAndServedFromTheCache) {
  gb::SpritePtr hold = rm->LoadSprite("ui", "hold", true);
  ASSERT_NE(hold, nullptr);
  EXPECT_EQ(hold->name, "hold");
  gb::SpritePtr green = rm->LoadSprite("ui", "ui_green", true);
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->texture, hold->texture);
  // Two different sprites were asked for, yet the folder was read once.
  EXPECT_EQ(stats.loadAllCalls, 1);
  ASSERT_EQ(rm->m_atlasDic.count("ui"), 1u);
  EXPECT_EQ(rm->m_atlasDic["ui"].size(), 3u);  // the texture and both sprites
}

TEST_F(ResManagerTest, MissingSpriteWarnsWithTheNameRunningIntoTheText) {
  struct Case {
    const char* what;
    bool cachedFirst;
  };
  for (const Case& c : {Case{"first load", false}, Case{"cached atlas", true}}) {
    SCOPED_TRACE(c.what);
    // Drops what the previous case cached. In the first case there is nothing to drop.
    rm->DeleteAtlas("ui");
    // The counter runs on across both cases, so only the difference counts. In the second case it
    // starts at 1, the warm-up load makes it 2, and the failed lookup leaves it there.
    int loadsBefore = stats.loadAllCalls;
    if (c.cachedFirst) rm->LoadSprite("ui", "hold");
    // Capture starts after the warm-up, so the single line can only come from the failed lookup.
    gb::LogCapture log;
    EXPECT_EQ(rm->LoadSprite("ui", "nope"), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, gb::LogLevel::Warning);
    EXPECT_EQ(log.lines()[0].text, "No elves named nopewere found in the atlas");
    EXPECT_EQ(stats.loadAllCalls, loadsBefore + 1);  // a cached atlas is not loaded again
  }
}

TEST_F(ResManagerTest, DeleteAtlas) {
  rm->DeleteAtlas("never-loaded");
  EXPECT_TRUE(rm->m_atlasDic.empty());
  rm->LoadSprite("ui", "hold");
  rm->DeleteAtlas("ui");
  EXPECT_TRUE(rm->m_atlasDic.empty());
  EXPECT_NE(rm->LoadSprite("ui", "hold"), nullptr);
  // One load before the deletion and one after it.
  EXPECT_EQ(stats.loadAllCalls, 2);
}

TEST_F(ResManagerTest, AtlasPathIsTheCallersText) {
  gb::LogCapture log;
  rm->LoadSprite("ui", "hold");
  rm->LoadSprite("./ui", "hold");  // another key, another load of the same files
  EXPECT_EQ(rm->m_atlasDic.size(), 2u);
  EXPECT_EQ(stats.loadAllCalls, 2);
  EXPECT_EQ(rm->LoadSprite("missing_atlas", "hold"), nullptr);
  // A missing atlas gives the same warning as a missing sprite. The two earlier calls found theirs
  // and add no line.
  EXPECT_EQ(log.count("No elves named holdwere found in the atlas"), 1);
}

TEST_F(ResManagerTest, SpriteFromABundle) {
  gb::SpritePtr coin = rm->LoadSprite("shared", "coin", false);
  ASSERT_NE(coin, nullptr);
  EXPECT_EQ(coin->width, 4);
  EXPECT_EQ(rm->m_abDic.count("shared"), 0u);  // not entered as an opened bundle
  // The sprite came out of the bundle, without a load through the resource folders.
  EXPECT_EQ(stats.loadAllCalls, 0);
}

TEST_F(ResManagerTest, BundleWithItsDependencies) {
  // The manifest is not read until the first bundle is asked for.
  EXPECT_EQ(rm->m_manifest, nullptr);
  std::shared_ptr<gb::Bundle> levels = rm->LoadBundle("levels");
  ASSERT_NE(levels, nullptr);
  ASSERT_NE(rm->m_manifest, nullptr);
  // The dependencies form a loop, so loading must stop at a bundle it has already entered or it
  // would never end.
  EXPECT_EQ(rm->m_abDic.size(), 3u);  // levels, shared and base (shared names levels back)
  for (const char* name : {"levels", "shared", "base"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(rm->m_abDic.count(name), 1u);
    EXPECT_NE(rm->m_abDic[name], nullptr);
  }
  EXPECT_EQ(rm->LoadBundle("levels"), levels);  // cached
  EXPECT_NE(levels->loadAsset<gb::Template>("Maps/level1"), nullptr);

  EXPECT_EQ(rm->LoadBundle("missing"), nullptr);
  // The count comes first because indexing an absent key inserts a null entry, which would make
  // the next check pass for the wrong reason.
  ASSERT_EQ(rm->m_abDic.count("missing"), 1u);
  EXPECT_EQ(rm->m_abDic["missing"], nullptr);  // cached as none
}

}  // namespace
