#pragma once
// A headless race over the real racer templates, animations and effects, on
// a small test ground (tests/skater/fixtures/Maps/level1): a flat run 440
// units long with a boost zone at z 40 and 70, a no-press zone at z 100, the
// end line at z 150, the finish at z 160 and a climb from z 300. The content
// folder is made for the test: the game's own project settings, Characters,
// Anim and Effects, plus the fixture scene, level and a HUD stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/data_manager.h"
#include "foundation/event_manager.h"
#include "foundation/game_launch.h"
#include "platform/android/android_bridge.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/physics/physics.h"
#include "prefs/temp_dir.h"
#include "race/game.h"
#include "skater/charactor.h"
#include "skater/player_charactor.h"

namespace gbtest {

// Stands in for the HUD component while the screens have not registered one.
class SkaterHudStandIn : public gb::Component {};

inline std::string prepareSkaterContent(const TempDir& dir) {
  namespace fs = std::filesystem;
  const fs::path real = GB_CONTENT_SOURCE_DIR;
  const fs::path fixtures = fs::path(GB_TESTS_DIR) / "skater" / "fixtures";
  const fs::path root = dir.path();
  fs::copy_file(real / "project.json", root / "project.json");
  for (const char* d : {"Characters", "Anim", "Effects"})
    fs::copy(real / d, root / d, fs::copy_options::recursive);
  fs::copy(fixtures, root, fs::copy_options::recursive);
  if (!gb::ComponentRegistry::instance().find("MainUI"))
    gb::ComponentRegistry::instance().add<SkaterHudStandIn>("MainUI");
  return dir.path();
}

class SkaterWorld {
 public:
  explicit SkaterWorld(uint32_t seed = 1) : engine_(options(seed)) {
    engine_.scene().loadScene("Scenes/first");
    vibrations_ = &engine_.service<gb::Android>().record();
    // The HUD's answer to the first touch.
    gb::EventManager::Instance()->On(gb::CTEventType::START_GAME, gb::CallBack(&startGame));
  }

  gb::Engine& engine() { return engine_; }
  gb::Game& game() { return *gb::Game::Instance(); }
  gb::GameLaunch& launch() { return *gb::GameLaunch::Instance(); }
  gb::LogCapture& log() { return log_; }
  gb::FingerService& fingers() { return gb::FingerService::of(engine_); }

  // The first frame: the race is built and waits for the first touch.
  void enterRace() {
    engine_.runFrames(1);
    if (game().gameStatus == gb::GameStatus::NONE) game().EnterGameScene();
    engine_.runFrames(10);
  }
  // Releases every racer at once (the AI racers normally start 2 s later).
  void startAll() {
    game().SetGameStatus(gb::GameStatus::GAMING);
    for (int id = 1; id < static_cast<int>(game().players.size()); ++id) {
      racerObject(id).transform().setLocalScale(gb::Vec3(3.0f));
      racer(id).StartSlip();
    }
  }

  gb::Charactor& racer(int id) { return *gb::RacerCharactor(game().players.at(id)); }
  gb::PlayerCharactor& player() {
    return *game().players.at(0)->getComponent<gb::PlayerCharactor>();
  }
  gb::SceneObject& racerObject(int id) { return *game().players.at(id); }
  gb::Rigidbody& body(int id) { return *racer(id).GetRigidbody(); }

  // Moves a racer (its body follows before the next step) and sets its
  // velocity; prevPosition follows so that the next step sees no jump.
  void place(int id, gb::Vec3 position, gb::Vec3 velocity = gb::Vec3(0.0f)) {
    gb::Charactor& c = racer(id);
    racerObject(id).transform().setPosition(position);
    c.prevPosition = position;
    body(id).setVelocity(velocity);
  }

  // A named object of the level and its collider (zones, the ground).
  gb::SceneObject& levelObject(const std::string& name) {
    gb::SceneObject* o = engine_.scene().find(name);
    if (!o) throw std::runtime_error("no " + name + " in the test level");
    return *o;
  }
  gb::Collider& zone(const std::string& name) {
    return *levelObject(name).getComponent<gb::Collider>();
  }

  // Runs frames until `done` holds (checked after each frame) or `seconds`
  // have passed; true when it held.
  template <class F>
  bool runUntil(F done, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      engine_.runFrames(1);
      if (done()) return true;
    }
    return false;
  }

  // Haptics requests that reached the phone's bridge.
  int vibrations() const { return static_cast<int>(vibrations_->calls().size()); }

  // Errors logged by skater components (the engine names the component type).
  int skaterErrors() const {
    return log_.count(gb::LogLevel::Error, "Charactor)") +
           log_.count(gb::LogLevel::Error, "(PlayerController)") +
           log_.count(gb::LogLevel::Error, "(GravityController)") +
           log_.count(gb::LogLevel::Error, "(ParticleAutoDestroyed)");
  }

 private:
  static void startGame(gb::Values&) {
    gb::Game::Instance()->SetGameStatus(gb::GameStatus::GAMING);
  }
  gb::EngineOptions options(uint32_t seed) {
    gb::EngineOptions o;
    o.seed = seed;
    o.contentRoot = prepareSkaterContent(content_);
    o.dataDir = data_.path();
    return o;
  }
  gb::LogCapture log_;
  TempDir content_;
  TempDir data_;
  gb::Engine engine_;
  gb::RecordingBridge* vibrations_ = nullptr;
};

}  // namespace gbtest
