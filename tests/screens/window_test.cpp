// The window manager and PopupBase: windows opened by name over the whole
// canvas, the pop-up, closing one, all or none, and the failure paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/cfg.h"
#include "screens/screens_fixture.h"

namespace {

using gb::CTEventType;
using gb::SceneObject;
using gb::Values;
using gb::Vec3;

struct WindowTest : ::testing::Test {
  gbtest::TempDir data;
  gbtest::ScreensWorld w{data};
  gb::UIManager* ui = w.launch->addComponent<gb::UIManager>();

  void show(Values args) { w.bus().Emit(CTEventType::SHOW_WINDOW, args); }
  void showSettings() { show({gb::Cfg::windows::setup}); }
};

TEST_F(WindowTest, OpensEveryShowAsANewInstanceCoveringTheCanvas) {
  EXPECT_EQ(ui->popupCanvas.get(), w.canvas);
  showSettings();
  showSettings();
  ASSERT_EQ(ui->m_windows.size(), 2u);
  for (auto& win : ui->m_windows) {
    ASSERT_TRUE(win);
    EXPECT_EQ(win->name(), "setup_ui");
    EXPECT_EQ(win->transform().parent(), &w.canvas->transform());
    EXPECT_EQ(win->transform().localPosition(), Vec3(0.0f));
    EXPECT_EQ(win->transform().localScale(), Vec3(1.0f));
    gb::RectTransform& rt = *win->getComponent<gb::RectTransform>();
    EXPECT_EQ(rt.anchorMin(), gb::Vec2(0, 0));
    EXPECT_EQ(rt.anchorMax(), gb::Vec2(1, 1));
    EXPECT_EQ(rt.sizeDelta(), gb::Vec2(0, 0));
    EXPECT_EQ(rt.screenRect(), w.canvas->getComponent<gb::RectTransform>()->screenRect());
  }
  EXPECT_NE(ui->m_windows[0].get(), ui->m_windows[1].get());
}

TEST_F(WindowTest, PopUpGrowsTheBackGroundFromHalfToFullIn02Seconds) {
  showSettings();
  gb::Transform* bg = ui->m_windows.at(0)->transform().find("BackGround");
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(bg->localScale(), Vec3(0.5f));
  EXPECT_TRUE(ui->m_windows[0]->activeSelf());
  w.engine.simulate(0.1);
  EXPECT_GT(bg->localScale().x, 0.5f);
  EXPECT_LT(bg->localScale().x, 1.0f);
  w.engine.simulate(0.15);
  EXPECT_FLOAT_EQ(bg->localScale().x, 1.0f);
}

TEST_F(WindowTest, CloseControlRemovesOnlyItsOwnWindow) {
  showSettings();
  showSettings();
  w.engine.simulate(0.3);  // both popped up
  SceneObject* first = ui->m_windows.at(0).get();
  gb::Ref<SceneObject> second = ui->m_windows.at(1);
  second->getComponent<gb::PopupBase>()->OnClose();
  ASSERT_EQ(ui->m_windows.size(), 1u);
  EXPECT_EQ(ui->m_windows[0].get(), first);
  EXPECT_TRUE(second);  // destroyed at the end of the frame
  w.engine.runFrames(1);
  EXPECT_FALSE(second);

  // The real close control, tapped: the cross at the panel's corner.
  w.tap("CloseButton");
  EXPECT_TRUE(ui->m_windows.empty());
}

TEST_F(WindowTest, RemoveWindowWithSomethingElseOnlyDropsDeadEntries) {
  showSettings();
  showSettings();
  gb::Ref<SceneObject> dead = ui->m_windows.at(0);
  w.engine.scene().destroyImmediate(dead.get());
  struct Case {
    const char* what;
    Values args;
  };
  // Neither is a scene object, so each stands for "none", which an entry
  // already destroyed equals.
  for (Case c : {Case{"a window name", {std::string("setup_ui")}}, Case{"a number", {7}}}) {
    SCOPED_TRACE(c.what);
    w.bus().Emit(CTEventType::REMOVE_WINDOW, c.args);
    ASSERT_EQ(ui->m_windows.size(), 1u);
    EXPECT_TRUE(ui->m_windows[0]);
  }
  // An object that is not a window: nothing.
  w.bus().Emit(CTEventType::REMOVE_WINDOW, {w.canvas});
  EXPECT_EQ(ui->m_windows.size(), 1u);
}

TEST_F(WindowTest, RemoveAllClosesEveryWindowAndIsHarmlessWithNone) {
  w.bus().Emit(CTEventType::REMOVE_ALL_WINDOW);
  EXPECT_TRUE(ui->m_windows.empty());
  for (int i = 0; i < 3; ++i) showSettings();
  std::vector<gb::Ref<SceneObject>> opened(ui->m_windows.begin(), ui->m_windows.end());
  w.bus().Emit(CTEventType::REMOVE_ALL_WINDOW);
  EXPECT_TRUE(ui->m_windows.empty());
  w.engine.runFrames(1);
  for (auto& o : opened) EXPECT_FALSE(o);
}

TEST_F(WindowTest, DestroyedManagerOpensNothingMoreAndSurvivesAGoneBus) {
  w.engine.scene().destroyImmediate(ui);
  gb::LogCapture logs;
  showSettings();
  EXPECT_EQ(w.named("setup_ui"), nullptr);
  EXPECT_EQ(logs.count("Did not add"), 0);  // the entry stays, without handlers

  // With the bus gone first (as at quit), the destroy step skips it quietly.
  auto* again = w.launch->addComponent<gb::UIManager>();
  w.engine.scene().destroyImmediate(gb::EventManager::Instance());
  w.engine.scene().destroyImmediate(again);
  EXPECT_EQ(logs.count(gb::LogLevel::Error), 0);
}

// Templates of odd windows in a content folder of their own.
struct OddWindowTest : ::testing::Test {
  gbtest::TempDir data, content;
  void write(const std::string& name, const std::string& json) {
    std::filesystem::create_directories(content.file("GUI"));
    std::ofstream(content.file("GUI/" + name + ".json")) << json;
  }
};

TEST_F(OddWindowTest, NameTemplatePopupAndCanvasFailures) {
  write("7", R"({"name": "7", "components": [{"type": "PopupBase", "isPopUpEffect": false}],
                 "children": [{"name": "BackGround", "scale": [2, 2, 2]}]})");
  write("renamed", R"({"name": "another"})");
  write("bare", R"({"name": "bare", "active": false, "components": [{"type": "PopupBase"}],
                    "children": [{"name": "Panel", "children": [{"name": "BackGround"}]}]})");
  gbtest::ScreensWorld w(data, content.path());
  auto* ui = w.launch->addComponent<gb::UIManager>();
  gb::LogCapture logs;
  auto show = [&](gb::Value v) {
    Values args{v};
    return w.engine.guard("test", [&] { w.bus().Emit(CTEventType::SHOW_WINDOW, args); });
  };

  // A number stands for its text; without the pop-up the template's own
  // scale stays.
  EXPECT_TRUE(show(7));
  ASSERT_EQ(ui->m_windows.size(), 1u);
  EXPECT_EQ(ui->m_windows[0]->name(), "7");
  EXPECT_EQ(ui->m_windows[0]->transform().find("BackGround")->localScale(), Vec3(2.0f));

  // A root named otherwise is ignored without a word.
  EXPECT_TRUE(show(std::string("renamed")));
  EXPECT_EQ(ui->m_windows.size(), 1u);
  EXPECT_EQ(w.named("another"), nullptr);

  // No template: the handler fails, nothing is opened.
  EXPECT_FALSE(show(std::string("missing")));
  EXPECT_EQ(ui->m_windows.size(), 1u);

  // A pop-up without a direct "BackGround" fails before it activates or
  // lists the window.
  EXPECT_FALSE(show(std::string("bare")));
  EXPECT_EQ(ui->m_windows.size(), 1u);
  SceneObject* bare = w.named("bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_FALSE(bare->activeSelf());
  EXPECT_GE(logs.count(gb::LogLevel::Error), 2);
}

TEST_F(OddWindowTest, WithoutACanvasTheWindowIsBuiltButNeitherPlacedNorListed) {
  write("7", R"({"name": "7"})");
  gbtest::ScreensWorld w(data, content.path());
  w.engine.scene().destroyImmediate(w.canvas);
  auto* ui = w.launch->addComponent<gb::UIManager>();
  EXPECT_FALSE(ui->popupCanvas);
  gb::LogCapture logs;
  Values args{7};
  EXPECT_FALSE(w.engine.guard("test", [&] { w.bus().Emit(CTEventType::SHOW_WINDOW, args); }));
  SceneObject* built = w.engine.scene().find("7");
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->transform().parent(), nullptr);
  EXPECT_TRUE(ui->m_windows.empty());
}

}  // namespace
