#pragma once
// The race controller: the race state machine, building and tearing down one
// race (HUD, level, racers, camera targets), the live race order and the
// camera rig.
//
// [SECTION] GameStatus
// [SECTION] Game: fields
// [SECTION] Game: race flow
// [SECTION] Game: rankings
// [SECTION] Game: camera rig
//
// Reached through Game::Instance(). Other parts read and write its lists
// directly: the skater adds to `effects` and `charactors`, the HUD reads
// `start_pos`, `end_pos` and `players`.
//
//   gb::Game* game = gb::Game::Instance();
//   if (game->gameStatus == gb::GameStatus::WAITIING) ...
//   game->SetGameStatus(gb::GameStatus::READY_SETTLE);
//   auto* me = game->players.at(0)->getComponent<gb::PlayerCharactor>();
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/singleton.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/tween/tween.h"

namespace gb {

class VirtualCamera;
class Charactor;
class Template;

// ---------------------------------------------------------------------------
// [SECTION] GameStatus
// ---------------------------------------------------------------------------
// Compared numerically: SetGameStatus only moves forward.
enum class GameStatus : int32_t {
  NONE = 0,          // no race, or one being torn down
  WAITIING = 1,      // built; racers at the start; start camera
  GAMING = 2,        // running
  READY_SETTLE = 3,  // the player has finished; waiting before the result
  SETTLE = 4,        // result shown
};

const char* GameStatusName(GameStatus status);

class Game : public SceneSingleton<Game> {
 public:
  // -------------------------------------------------------------------------
  // [SECTION] Game: fields
  // -------------------------------------------------------------------------
  GameStatus gameStatus = GameStatus::NONE;
  Ref<SceneObject> level;    // the current race's level, or none
  Ref<SceneObject> main_ui;  // the current race's HUD root
  // Every virtual camera of the scene, by name: 0 race, 1 start, 2 finish.
  std::vector<Ref<VirtualCamera>> cineCameras;
  Ref<SceneObject> mainCamera;  // "Main Camera", with the camera brain
  // Effects spawned during the race (crown, dust); destroyed at the next reset.
  std::vector<Ref<SceneObject>> effects;
  // The racers: index = racer id (0 the player, then the AI racers).
  std::vector<Ref<SceneObject>> players;
  Vec3 start_pos{0.0f};          // world position of "P_0"
  std::vector<Tween> tweenList;  // tweens scoped to the race; killed at reset
  Ref<SceneObject> bornPos;      // "BornPos" of the current level
  Vec3 end_pos{0.0f};            // world position of the level's "finish"
  Ref<SceneObject> speedLine;    // "suduxian" under the main camera
  Ref<SceneObject> playerModel;  // the rider "player" of the player's racer
  // Rider models that stepped off their boards at the finish; destroyed at reset.
  std::vector<Ref<SceneObject>> charactors;
  Ref<SceneObject> screen_ConfettiExplosion;  // under the main camera; inactive until a win

  // Creation step: finds and sorts the cameras and the main camera's
  // effects, cuts to the start camera, then registers the singleton.
  void onCreate() override;

  // -------------------------------------------------------------------------
  // [SECTION] Game: race flow
  // -------------------------------------------------------------------------
  // Moves the status forward and runs the new status's action; a status that
  // is not greater than the current one is ignored.
  //   WAITIING      start camera (cut)
  //   GAMING        race camera (1 s blend); the player starts now, the AI 2 s later
  //   READY_SETTLE  SETTLE 2.5 s later
  //   SETTLE        GAME_OVER with the integer 1
  void SetGameStatus(GameStatus status);
  // Builds and enters the first race (the launch component's first frame).
  void EnterGameScene();
  // Tears down the previous race and builds the next one.
  void EnterLevel();
  // Destroys everything of the previous race, at once, and writes NONE.
  void ResetData();

  // -------------------------------------------------------------------------
  // [SECTION] Game: rankings
  // -------------------------------------------------------------------------
  // The racer's 1-based place in the live order: finished racers by their
  // finishing place, then the others by world z, largest first. -1 when no
  // racer has that id.
  int32_t GetCurrRanking(int32_t id);

  // -------------------------------------------------------------------------
  // [SECTION] Game: camera rig
  // -------------------------------------------------------------------------
  // Activates camera `type` (0 race, 1 start, 2 finish) and no other; the
  // brain cuts to the start camera and blends over 1 s to the others. The
  // race camera also turns the player's racer to face world +z.
  void SwitchCineCamera(int type);
  // The camera at that index; std::out_of_range for another.
  VirtualCamera* GetCineCamera(int type);
  // The default blend time of the main camera's brain, in seconds.
  void SetCameraBlendTime(float time);
  // Speed lines show at or above `showSpeedLine` of the launch component.
  void ShowOrHideSpeedLine(float speedMagnitude);
  // The full-screen confetti of a win, restarted from the start.
  void PlaySceenEffect();
  // The race camera's adaptation to the player's height, for the player's
  // racer to call every frame from its AjustCameraFieldOfView with its world
  // position: a ray straight down (1000 units, layer "ground") measures the
  // height h above 8 units; high up, the camera backs out and the racer is
  // held lower on the screen; near the ground the aim eases back to centre.
  // No ground below: nothing changes.
  void AjustRaceCamera(const Vec3& racerPosition);

  // The level choice of EnterLevel: the stored LevelId while it is 1 to 8;
  // above, a random level from 1 to 8 other than the stored LastLevelId,
  // which it then stores. The launch component's TestOpen forces its
  // levelId after that (the random pick is stored all the same).
  int32_t ChooseLevel();

  // The level number of the latest level choice (what the game-started
  // report carried); 0 before the first race.
  int32_t enteredLevel() const { return enteredLevel_; }

 private:
  void StartSlip(bool isAI);
  void cleanAllSequence();
  void CreateAI();
  // Loads and instantiates the template at `path`; throws naming the path
  // when there is none.
  SceneObject& Spawn(const std::string& path, const std::string& assetName, Transform* parent);

  int32_t enteredLevel_ = 0;

  // The live order of the last GetCurrRanking, reused while the frame, the
  // racers and every racer's finishing place and z are the same: the racers
  // and the HUD ask several times a frame.
  struct RankEntry {
    ObjectId racer;
    Charactor* skater = nullptr;
    int32_t id = 0;
    int32_t ranking = -1;
    float z = 0.0f;
  };
  std::vector<RankEntry> rankCache_;
  std::vector<int32_t> rankOrder_;  // racer ids, first place first
  std::vector<Charactor*> rankRunning_, rankFinished_;
  int64_t rankCacheFrame_ = -1;
  bool rankCacheCurrent();
  void workOutRanking();
};

// The skater component of a racer (its PlayerCharactor if it has one);
// nullptr when the object is gone or has none.
Charactor* RacerCharactor(const Ref<SceneObject>& racer);

}  // namespace gb
