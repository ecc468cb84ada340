// The bridge stand-ins: recording for tests, the desktop one without a
// controller, and which one the engine picks.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/android/android_bridge.h"
#include "platform/core/core.h"

namespace {

TEST(RecordingBridge, KeepsEveryRequest) {
  gb::RecordingBridge b;
  auto plugin = b.newObject("com.example.Thing");
  auto activity = b.getStatic("com.example.Player", "current");
  b.call(plugin, "poke", activity, 42);
  b.call(plugin, "poke", nullptr, -1);
  // Only newObject counts as creating: the class passed to getStatic is not listed.
  EXPECT_EQ(b.created(), std::vector<std::string>{"com.example.Thing"});
  ASSERT_EQ(b.calls().size(), 2u);
  EXPECT_EQ(b.calls()[0].className, "com.example.Thing");
  EXPECT_EQ(b.calls()[0].method, "poke");
  EXPECT_EQ(b.calls()[0].argClassName, "com.example.Player");
  // A static field passed as an argument is recorded by its class and field names, so a test can
  // check it without a real object.
  EXPECT_EQ(b.calls()[0].argField, "current");
  EXPECT_EQ(b.calls()[0].amount, 42);
  // A null argument is recorded with an empty class name, so the call still appears in the list.
  EXPECT_EQ(b.calls()[1].argClassName, "");
  b.clear();
  EXPECT_TRUE(b.calls().empty());
}

// A headless run of thousands of races vibrates tens of thousands of times:
// the recording keeps the latest calls, not all of them.
TEST(RecordingBridge, ALongRunKeepsTheLatestCallsOnly) {
  gb::RecordingBridge b;
  const int n = 10 * static_cast<int>(gb::RecordingBridge::kMaxKept);
  for (int i = 0; i < n; ++i) b.call(b.newObject("com.example.Thing"), "poke", nullptr, i);
  EXPECT_LE(b.calls().size(), gb::RecordingBridge::kMaxKept);
  EXPECT_LE(b.created().size(), gb::RecordingBridge::kMaxKept);
  ASSERT_FALSE(b.calls().empty());
  EXPECT_EQ(b.calls().back().amount, n - 1);
}

TEST(Android, HeadlessEnginesRecord) {
  gb::Engine engine;  // headless
  auto& android = engine.service<gb::Android>();
  EXPECT_NE(dynamic_cast<gb::RecordingBridge*>(&android.bridge()), nullptr);
  // record() returns the bridge that is in place from then on; comparing addresses proves that it
  // is not a copy.
  gb::RecordingBridge& fresh = android.record();
  EXPECT_EQ(&android.bridge(), &fresh);
}

TEST(DesktopBridge, WithoutAControllerNothingHappens) {
  gb::DesktopBridge b;
  auto plugin = b.newObject("com.qeb.vibrate.VibratorTool");
  auto activity = b.getStatic(gb::AndroidBridge::kPlayerClass, gb::AndroidBridge::kCurrentActivity);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->className(), "com.qeb.vibrate.VibratorTool");
  // Zero, negative and the largest amounts must pass as quietly as an ordinary one.
  for (int64_t amount : {int64_t{10}, int64_t{0}, int64_t{-5}, INT64_MAX})
    EXPECT_NO_THROW(b.call(plugin, "setVibrator", activity, amount));
  EXPECT_NO_THROW(b.call(plugin, "otherMethod", activity, 10));
  // A null plugin object must be tolerated as well.
  EXPECT_NO_THROW(b.call(nullptr, "setVibrator", activity, 10));
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // rumble never brings up video
}

}  // namespace
