#pragma once
// A headless engine for the screens: the UI canvas "Canvas" as the first
// scene sets it up, the managers the screens use on one launch object, and
// the player's progress in a fresh temp folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/save_manager.h"
#include "foundation/event_manager.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/ui/ui.h"
#include "prefs/temp_dir.h"
#include "screens/ui_manager.h"

namespace gbtest {

struct ScreensWorld {
  // `content` empty: the game's own content folder.
  explicit ScreensWorld(const TempDir& data, const std::string& content = "", uint32_t seed = 0)
      : engine(options(data, content, seed)) {
    canvas = &engine.scene().createObject("Canvas");
    auto* c = canvas->addComponent<gb::Canvas>();
    c->referenceResolution = gb::Vec2(1280, 720);
    c->matchWidthOrHeight = 1;
    launch = &engine.scene().createObject("Launch");
    launch->addComponent<gb::ResManager>();
    launch->addComponent<gb::SaveManager>();
    launch->addComponent<gb::EventManager>();
    launch->addComponent<gb::DataManager>();
  }
  static gb::EngineOptions options(const TempDir& data, const std::string& content, uint32_t seed) {
    gb::EngineOptions o;
    o.dataDir = data.path();
    o.contentRoot = content;
    o.seed = seed;
    return o;
  }

  gb::EventManager& bus() { return *gb::EventManager::Instance(); }
  gb::SaveManager& save() { return *gb::SaveManager::Instance(); }
  gb::FingerService& fingers() { return gb::FingerService::of(engine); }

  // The first live object of that name (active or not), or nullptr.
  gb::SceneObject* named(const std::string& name) {
    for (gb::RectTransform* rt : engine.scene().findObjectsOfType<gb::RectTransform>(true))
      if (rt->sceneObject().name() == name && !rt->sceneObject().destroyed())
        return &rt->sceneObject();
    return nullptr;
  }
  // A finger tap on the centre of a UI object, as a touch script does it.
  void tap(const std::string& name) {
    fingers().loadScriptText("0 tap " + name, "tap");
    engine.runFrames(3);
  }

  gb::Engine engine;
  gb::SceneObject* canvas = nullptr;
  gb::SceneObject* launch = nullptr;
};

}  // namespace gbtest
