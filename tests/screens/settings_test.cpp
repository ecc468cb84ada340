// The settings window: the two switches, stored at once on every click,
// shown again on the next opening and on the next launch.
#include <gtest/gtest.h>

#include "foundation/cfg.h"
#include "screens/screens_fixture.h"
#include "screens/setup.h"

namespace {

using gb::CTEventType;
using gb::SceneObject;

// The tests run the same steps for either switch through one row. Slider and stored value run
// opposite to the flag: 0 means on, so *flag is true at 0 and false at 1.
struct Switch {
  const char* what;
  const char* button;
  const char* slider;
  const char* key;
  bool* flag;
};
// The order matters: the tests below pick music as kSwitches[0] and vibration as kSwitches[1].
const Switch kSwitches[] = {
    {"music", "MusicButton", "MusicSlider", "OPEN_MUSIC", &gb::DataManager::openMusic},
    {"vibration", "VibrateButton", "VibrateSlider", "OPEN_VIBRATE", &gb::DataManager::openVibrate},
};

// Adds a UIManager to the world's launch object, so build one per world. It keeps only a
// reference, so the world must outlive it.
struct Settings {
  gbtest::ScreensWorld& w;
  gb::UIManager* ui;
  explicit Settings(gbtest::ScreensWorld& world)
      : w(world), ui(world.launch->addComponent<gb::UIManager>()) {}

  // The manager appends each new window, so back() is the one just opened, even while earlier ones
  // stay open.
  SceneObject& open() {
    w.bus().Emit(CTEventType::SHOW_WINDOW, {gb::Cfg::windows::setup});
    w.engine.simulate(0.3);  // popped up, and the panel has started
    return *ui->m_windows.back();
  }
  // Searches only inside the given window, inactive objects included, so two open windows are told
  // apart. The last match wins, and a missing name throws instead of leaving a null to
  // dereference.
  static gb::SceneObject& child(SceneObject& window, const char* name) {
    gb::Transform* t = nullptr;
    for (gb::RectTransform* rt : window.getComponentsInChildren<gb::RectTransform>(true))
      if (rt->sceneObject().name() == name) t = &rt->transform();
    if (!t) throw std::runtime_error(std::string("no ") + name);
    return t->sceneObject();
  }
  static float shown(SceneObject& window, const Switch& s) {
    return child(window, s.slider).getComponent<gb::Slider>()->getValue();
  }
  // Presses the button component directly, with no finger involved. A failed ASSERT_TRUE returns
  // from this helper only; the calling test goes on.
  static void click(SceneObject& window, const Switch& s) {
    ASSERT_TRUE(child(window, s.button).getComponent<gb::Button>()->click());
  }
  float stored(const Switch& s) {
    return s.flag == &gb::DataManager::openMusic ? w.save().GetOpenMusic()
                                                 : w.save().GetOpenVibrate();
  }
};

TEST(SettingsPanel, EachClickFlipsStoresAndRefreshesItsOwnSwitch) {
  for (const Switch& s : kSwitches) {
    SCOPED_TRACE(s.what);
    // A new folder for each round. The flags are static and the music round ends with openMusic
    // false, so the vibration round also shows that a new world loads them afresh.
    gbtest::TempDir data;
    gbtest::ScreensWorld w(data);
    Settings st(w);
    SceneObject& win = st.open();
    EXPECT_EQ(Settings::shown(win, s), 0.0f);  // a fresh install: both on
    EXPECT_TRUE(*s.flag);

    // Three clicks take the slider 0 -> 1 -> 0 -> 1. Ending on 1 leaves this switch different from
    // the untouched one, so crossed wiring would show below.
    for (float expected : {1.0f, 0.0f, 1.0f}) {
      Settings::click(win, s);
      EXPECT_EQ(Settings::shown(win, s), expected);
      EXPECT_EQ(st.stored(s), expected);  // stored at once, not on close
      EXPECT_EQ(*s.flag, expected == 0.0f);
    }
    // The other switch is left alone.
    for (const Switch& other : kSwitches)
      if (&other != &s) {
        EXPECT_EQ(Settings::shown(win, other), 0.0f);
        EXPECT_EQ(st.stored(other), 0.0f);
        EXPECT_TRUE(*other.flag);
      }
  }
}

TEST(SettingsPanel, AValueLeftFromElsewhereShowsAsItIsAndTheClickTurnsItOn) {
  gbtest::TempDir data;
  gbtest::ScreensWorld w(data);
  // Any value but 0 counts as off: 0.5 gives a false flag, and a click on it goes to 0, not to 1.
  w.save().WriteOpenVibrate(0.5f);
  gb::DataManager::Instance()->RefreshSwitches();
  EXPECT_FALSE(gb::DataManager::openVibrate);
  Settings st(w);
  SceneObject& win = st.open();
  EXPECT_EQ(Settings::shown(win, kSwitches[1]), 0.5f);
  Settings::click(win, kSwitches[1]);
  EXPECT_EQ(st.stored(kSwitches[1]), 0.0f);
  EXPECT_TRUE(gb::DataManager::openVibrate);
}

TEST(SettingsPanel, TwoWindowsFlipFromWhatEachShowsAndTheLatestClickIsStored) {
  gbtest::TempDir data;
  gbtest::ScreensWorld w(data);
  Settings st(w);
  SceneObject& a = st.open();
  SceneObject& b = st.open();
  Settings::click(a, kSwitches[0]);  // a: 0 -> 1
  EXPECT_EQ(st.stored(kSwitches[0]), 1.0f);
  Settings::click(b, kSwitches[0]);  // b still shows 0: 0 -> 1 again
  EXPECT_EQ(Settings::shown(b, kSwitches[0]), 1.0f);
  Settings::click(a, kSwitches[0]);  // a: 1 -> 0
  EXPECT_EQ(st.stored(kSwitches[0]), 0.0f);
  // A click in one window does not refresh the other: b still shows 1 while 0 is stored.
  EXPECT_EQ(Settings::shown(b, kSwitches[0]), 1.0f);
}

TEST(SettingsPanel, ReopeningAndRelaunchingShowTheStoredPositions) {
  gbtest::TempDir data;
  {
    gbtest::ScreensWorld w(data);
    Settings st(w);
    SceneObject& win = st.open();
    // Through the finger, as a player does it: the switch's visuals never
    // take the tap from its button.
    w.tap("MusicButton");
    EXPECT_EQ(Settings::shown(win, kSwitches[0]), 1.0f);
    w.tap("CloseButton");
    ASSERT_TRUE(st.ui->m_windows.empty());
    SceneObject& again = st.open();
    EXPECT_EQ(Settings::shown(again, kSwitches[0]), 1.0f);
    EXPECT_EQ(Settings::shown(again, kSwitches[1]), 0.0f);
  }
  // The first world is gone by now, so the slider positions can only come from the folder both
  // worlds share.
  gbtest::ScreensWorld next(data);
  EXPECT_FALSE(gb::DataManager::openMusic);
  EXPECT_TRUE(gb::DataManager::openVibrate);
  Settings st(next);
  SceneObject& win = st.open();
  EXPECT_EQ(Settings::shown(win, kSwitches[0]), 1.0f);
  EXPECT_EQ(Settings::shown(win, kSwitches[1]), 0.0f);
}

TEST(SettingsPanel, ASliderMissingFailsTheCreationStep) {
  gbtest::TempDir data;
  gbtest::ScreensWorld w(data);
  gb::LogCapture logs;
  // An object without any children, so adding the panel component finds no slider and logs one
  // error naming it.
  SceneObject& bare = w.engine.scene().createObject("setup_ui", &w.canvas->transform());
  bare.addComponent<gb::setup>();
  EXPECT_EQ(logs.count(gb::LogLevel::Error, "MusicSlider"), 1);
}

}  // namespace
