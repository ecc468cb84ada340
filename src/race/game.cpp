// The race controller: building a race, its status from waiting to settle,
// the racers' live places and the race cameras.
//
// [SECTION] Creation    the main camera, its effects and the race cameras
// [SECTION] Race flow   statuses, the start, entering a level, the AI racers
// [SECTION] Rankings    live places of the racers
// [SECTION] Camera rig  switching and aiming the race cameras
#include "race/game.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "data/data_manager.h"
#include "data/res_manager.h"
#include "data/sound.h"
#include "foundation/cfg.h"
#include "foundation/event_manager.h"
#include "foundation/extensions.h"
#include "foundation/game_launch.h"
#include "platform/analytics/analytics.h"
#include "platform/anim/particle_system.h"
#include "platform/camera/virtual_camera.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/core/template.h"
#include "platform/physics/physics_world.h"
#include "platform/resources/resources.h"
#include "race/ai_controller.h"
#include "screens/main_ui.h"
#include "skater/charactor.h"
#include "skater/player_charactor.h"
#include "skater/player_controller.h"

namespace gb {

GB_COMPONENT(Game, "Game", [](Fields<Game>& f) { f.add("gameStatus", &Game::gameStatus); });

const char* GameStatusName(GameStatus status) {
  switch (status) {
    case GameStatus::NONE:
      return "NONE";
    case GameStatus::WAITIING:
      return "WAITIING";
    case GameStatus::GAMING:
      return "GAMING";
    case GameStatus::READY_SETTLE:
      return "READY_SETTLE";
    case GameStatus::SETTLE:
      return "SETTLE";
  }
  return "?";
}

Charactor* RacerCharactor(const Ref<SceneObject>& racer) {
  SceneObject* o = racer.get();
  if (!o) return nullptr;
  // Asked for every racer many times a frame: the last answers per racer are
  // kept while no component was added, removed or destroyed anywhere.
  struct Known {
    ObjectId racer;
    uint64_t stamp = 0;
    Charactor* charactor = nullptr;
  };
  thread_local Known known[8];
  Known& k = known[racer.id().index % 8];
  if (k.racer == racer.id() && k.stamp == lookupStamp()) return k.charactor;
  Charactor* c = o->getComponent<PlayerCharactor>();
  if (!c) c = o->getComponent<Charactor>();
  k = {racer.id(), lookupStamp(), c};
  return c;
}

namespace {

// Required content: a clear error naming what is missing (the engine logs it
// and the callback ends).
SceneObject& require(SceneObject* o, const std::string& what) {
  if (!o) throw MissingObjectError("required object missing: " + what);
  return *o;
}

Transform& requireChild(Transform& root, const std::string& name) {
  Transform* t = GetChildByName(root, name);
  if (!t)
    throw MissingObjectError("required object missing: \"" + name + "\" under " +
                             root.sceneObject().path());
  return *t;
}

// Names compared as text the way people read them: letters without regard to
// case first, then exactly, so "vcam_B" and "VCam_a" sort a before B.
bool nameLess(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = lower(a[i]), y = lower(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// A racer's z for ordering; a racer whose position has gone non-finite sorts
// last instead of breaking the sort.
float orderZ(const SceneObject& o) {
  float z = o.transform().position().z;
  return std::isnan(z) ? -std::numeric_limits<float>::infinity() : z;
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Creation
// ---------------------------------------------------------------------------
void Game::onCreate() {
  std::vector<VirtualCamera*> cams = scene().findObjectsOfType<VirtualCamera>();
  std::sort(cams.begin(), cams.end(), [](VirtualCamera* a, VirtualCamera* b) {
    return nameLess(a->sceneObject().name(), b->sceneObject().name());
  });
  cineCameras.assign(cams.begin(), cams.end());

  mainCamera = &require(scene().find("Main Camera"), "\"Main Camera\" in the scene");
  speedLine = &requireChild(mainCamera->transform(), "suduxian").sceneObject();
  screen_ConfettiExplosion =
      &requireChild(mainCamera->transform(), "Screen_ConfettiExplosion").sceneObject();
  screen_ConfettiExplosion->setActive(false);

  SwitchCineCamera(1);

  SceneSingleton::onCreate();
}

// ---------------------------------------------------------------------------
// [SECTION] Race flow
// ---------------------------------------------------------------------------
void Game::SetGameStatus(GameStatus status) {
  if (static_cast<int32_t>(gameStatus) >= static_cast<int32_t>(status)) return;
  gameStatus = status;
  switch (status) {
    case GameStatus::WAITIING:
      SwitchCineCamera(1);
      break;
    case GameStatus::GAMING:
      Sound::Play(Sound::kStart, 0.9f);
      SwitchCineCamera(0);
      StartSlip(false);
      Delay(this, 2.0f, [this] { StartSlip(true); });
      break;
    case GameStatus::READY_SETTLE:
      Delay(this, 2.5f, [this] { SetGameStatus(GameStatus::SETTLE); });
      break;
    case GameStatus::SETTLE:
      EventManager::Require().Emit(CTEventType::GAME_OVER, Values{Value(int32_t{1})});
      break;
    case GameStatus::NONE:
      break;
  }
}

void Game::StartSlip(bool isAI) {
  for (const Ref<SceneObject>& racer : players) {
    Charactor* c = RacerCharactor(racer);
    if (!c) throw MissingObjectError("racer without a Charactor: " + racer->path());
    // A racer whose setup failed was reported then; it stays at the start.
    if (c->isAI != isAI || c->failed()) continue;
    racer->transform().setLocalScale(Vec3(3.0f));
    c->StartSlip();
  }
}

void Game::EnterGameScene() {
  EnterLevel();
}

SceneObject& Game::Spawn(const std::string& path, const std::string& assetName, Transform* parent) {
  auto tmpl = ResManager::Require().LoadAsset<Template>(path, assetName);
  if (!tmpl) throw MissingObjectError("required template missing: \"" + path + "\"");
  SceneObject& o = scene().instantiate(*tmpl, parent);
  o.setName(assetName);
  return o;
}

int32_t Game::ChooseLevel() {
  DataManager& data = DataManager::Require();
  int32_t n = data.LevelId();
  std::vector<int32_t> candidates{1, 2, 3, 4, 5, 6, 7, 8};
  auto last = std::find(candidates.begin(), candidates.end(), data.LastLevelId());
  if (last != candidates.end()) candidates.erase(last);
  if (n > 8) {
    n = candidates[engine().random().range(0, static_cast<int>(candidates.size()))];
    data.LastLevelId(n);
  }
  GameLaunch& launch = GameLaunch::Require();
  if (launch.TestOpen) n = launch.levelId;
  return n;
}

void Game::EnterLevel() {
  ResetData();
  SetGameStatus(GameStatus::WAITIING);

  // HUD root under the canvas, keeping its local placement.
  SceneObject& canvas = require(scene().find("Canvas"), "\"Canvas\" in the scene");
  SceneObject& hud = Spawn("GUI/main_ui", "main_ui", &canvas.transform());
  hud.transform().setLocalEulerAngles(Vec3(0.0f));
  main_ui = &hud;
  hud.addComponent<MainUI>();

  int32_t n = ChooseLevel();
  enteredLevel_ = n;
  Analytics::of(engine()).gameStarted(std::to_string(n));

  std::string levelName = "level" + std::to_string(n);
  SceneObject& lvl = Spawn("Maps/" + levelName, levelName, nullptr);
  level = &lvl;

  SceneObject& born = require(scene().find("BornPos"), "\"BornPos\" in Maps/" + levelName);
  bornPos = &born;
  Transform& p0 = requireChild(born.transform(), "P_0");
  start_pos = p0.position();
  end_pos = requireChild(lvl.transform(), "finish").position();

  // The player's racer, id 0.
  SceneObject& racer = Spawn("Characters/PlayerBoard_0", "PlayerBoard_0", nullptr);
  racer.transform().setPosition(p0.position());
  racer.addComponent<PlayerController>();
  PlayerCharactor* pc = racer.addComponent<PlayerCharactor>();
  pc->id = 0;
  pc->isAI = false;
  players.push_back(&racer);
  playerModel = &requireChild(racer.transform(), "player").sceneObject();

  CreateAI();

  VirtualCamera* start = GetCineCamera(1);
  start->setFollow(&p0);
  start->setLookAt(&p0);
  VirtualCamera* race = GetCineCamera(0);
  race->setFollow(&racer.transform());
  race->setLookAt(&racer.transform());
  VirtualCamera* finish = GetCineCamera(2);
  finish->setFollow(&playerModel->transform());
  finish->setLookAt(&playerModel->transform());
}

void Game::CreateAI() {
  std::vector<int32_t> templates{1, 2, 3};
  // Names are drawn (and so take their turn of the generator) but given to
  // no racer: the racers keep empty names.
  std::vector<std::string> names = Cfg::names;
  Random& random = engine().random();
  for (int32_t i = 1; i <= 3; ++i) {
    int drawn = random.range(0, static_cast<int>(names.size()) - 1);
    names.erase(names.begin() + drawn);

    // The draw stops one short of the end, so the last number left is taken
    // only when it is the only one: AI 3 always gets template 3.
    int at = random.range(0, static_cast<int>(templates.size()) - 1);
    int32_t n = templates[at];
    templates.erase(templates.begin() + at);

    std::string name = "PlayerBoard_" + std::to_string(n);
    SceneObject& ai = Spawn("Characters/" + name, name, nullptr);
    ai.transform().setLocalScale(Vec3(0.0f));
    ai.transform().setPosition(
        requireChild(bornPos->transform(), "P_" + std::to_string(i)).position());
    ai.setName("AI" + name);
    ai.addComponent<AIController>();
    Charactor* c = ai.addComponent<Charactor>();
    c->isAI = true;
    c->id = i;
    players.push_back(&ai);
  }
}

void Game::ResetData() {
  rankCache_.clear();
  rankCacheFrame_ = -1;
  engine().service<Resources>().releaseUnused();
  cleanAllSequence();
  if (SceneObject* hud = main_ui.get()) scene().destroyImmediate(hud);
  gameStatus = GameStatus::NONE;
  for (const Ref<SceneObject>& e : effects)
    if (SceneObject* o = e.get()) scene().destroyImmediate(o);
  effects.clear();
  if (SceneObject* l = level.get()) scene().destroyImmediate(l);
  level = nullptr;
  for (const Ref<SceneObject>& p : players)
    if (SceneObject* o = p.get()) scene().destroyImmediate(o);
  players.clear();
  for (const Ref<SceneObject>& c : charactors)
    if (SceneObject* o = c.get()) scene().destroyImmediate(o);
  charactors.clear();
}

void Game::cleanAllSequence() {
  for (Tween& t : tweenList) t.kill();
  tweenList.clear();
}

// ---------------------------------------------------------------------------
// [SECTION] Rankings
// ---------------------------------------------------------------------------
int32_t Game::GetCurrRanking(int32_t id) {
  if (!rankCacheCurrent()) workOutRanking();
  for (size_t i = 0; i < rankOrder_.size(); ++i)
    if (rankOrder_[i] == id) return static_cast<int32_t>(i) + 1;
  return -1;
}

bool Game::rankCacheCurrent() {
  // Racers are only destroyed at a reset, which drops the cache, so the
  // cached skaters are alive while the frame and the ids match.
  if (rankCacheFrame_ != engine().time().frameCount || rankCache_.size() != players.size())
    return false;
  for (size_t i = 0; i < players.size(); ++i) {
    const RankEntry& e = rankCache_[i];
    if (players[i].id() != e.racer || e.skater->id != e.id || e.skater->ranking != e.ranking ||
        orderZ(e.skater->sceneObject()) != e.z)
      return false;
  }
  return true;
}

void Game::workOutRanking() {
  rankCache_.clear();
  rankCacheFrame_ = -1;
  // Kept between calls for their memory: worked out every frame.
  std::vector<Charactor*>& running = rankRunning_;
  std::vector<Charactor*>& finished = rankFinished_;
  running.clear();
  finished.clear();
  for (const Ref<SceneObject>& p : players) {
    Charactor* c = RacerCharactor(p);
    if (!c) throw MissingObjectError("racer without a Charactor in the race");
    rankCache_.push_back({p.id(), c, c->id, c->ranking, orderZ(c->sceneObject())});
    if (c->ranking == -1)
      running.push_back(c);
    else
      finished.push_back(c);
  }
  std::stable_sort(running.begin(), running.end(), [](Charactor* a, Charactor* b) {
    return orderZ(a->sceneObject()) > orderZ(b->sceneObject());
  });
  std::stable_sort(finished.begin(), finished.end(),
                   [](Charactor* a, Charactor* b) { return a->ranking < b->ranking; });
  rankOrder_.clear();
  for (Charactor* c : finished) rankOrder_.push_back(c->id);
  for (Charactor* c : running) rankOrder_.push_back(c->id);
  rankCacheFrame_ = engine().time().frameCount;
}

// ---------------------------------------------------------------------------
// [SECTION] Camera rig
// ---------------------------------------------------------------------------
void Game::SwitchCineCamera(int type) {
  SetCameraBlendTime(type == 1 ? 0.0f : 1.0f);
  for (const Ref<VirtualCamera>& c : cineCameras) c->sceneObject().setActive(false);
  GetCineCamera(type)->sceneObject().setActive(true);
  if (type == 0) players.at(0)->transform().setRotation(lookRotation(Vec3(0, 0, 1)));
}

VirtualCamera* Game::GetCineCamera(int type) {
  if (type < 0 || static_cast<size_t>(type) >= cineCameras.size())
    throw std::out_of_range("no virtual camera " + std::to_string(type) + " (the scene has " +
                            std::to_string(cineCameras.size()) + ")");
  return &*cineCameras[static_cast<size_t>(type)];
}

void Game::SetCameraBlendTime(float time) {
  auto* brain = mainCamera->getComponent<CameraBrain>();
  if (!brain) throw MissingObjectError("\"Main Camera\" has no CameraBrain");
  brain->defaultBlend = time;
}

void Game::ShowOrHideSpeedLine(float speedMagnitude) {
  speedLine->setActive(speedMagnitude >= GameLaunch::Require().showSpeedLine);
}

void Game::PlaySceenEffect() {
  screen_ConfettiExplosion->setActive(true);
  auto* ps = screen_ConfettiExplosion->getComponent<ParticleSystem>();
  if (!ps) throw MissingObjectError("\"Screen_ConfettiExplosion\" has no ParticleSystem");
  ps->stop();
  ps->play();
}

void Game::AjustRaceCamera(const Vec3& racerPosition) {
  // The ray starts a little above the racer: a board pressed a hair into
  // the road would otherwise start inside the road's solid band and find
  // its underside, far below, and throw the camera out by a hundred units.
  constexpr float kLift = 0.5f;
  PhysicsWorld& world = engine().service<PhysicsWorld>();
  RaycastHit hit;
  if (!world.raycast(racerPosition + Vec3(0, kLift, 0), Vec3(0, -1, 0), hit, 1000.0f + kLift,
                     world.mask({"ground"})))
    return;
  float h = glm::distance(racerPosition, hit.point) - 8.0f;
  GameLaunch& launch = GameLaunch::Require();
  VirtualCamera* race = GetCineCamera(0);
  float t = std::clamp(engine().time().deltaTime, 0.0f, 1.0f);
  float y = race->screenY;
  if (h >= 0) {
    float target = std::clamp(0.5f - h * launch.camera_disc_factor * launch.camera_screen_Y_factor,
                              0.3f, 0.5f);
    y = y + (target - y) * t;
    race->followOffset = Vec3(15.0f + h * launch.camera_disc_factor * 1.5f, 10.0f, 0.0f);
  } else {
    y = y + (0.5f - y) * t;
  }
  race->screenY = y;
}

}  // namespace gb
