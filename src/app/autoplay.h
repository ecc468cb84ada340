#pragma once
// A player for headless runs: presses through the same finger input a person
// uses, taps the result panel's button so that the next race is entered by
// the game's own click path, writes one JSON line per race, and watches every
// racer for faults (non-finite positions, leaving the lane, falling below the
// course, standing still before the finish).
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/options.h"
#include "platform/core/core.h"

namespace gb::app {

struct RaceRecord {
  int race = 0;            // 1, 2, ...
  int level = 0;           // the level loaded
  int levelIdBefore = 0;   // stored LevelId when the race was entered
  int levelIdAfter = 0;    // after the result (raised on a win)
  uint32_t seed = 0;
  double finishSeconds = -1;  // GAMING to the player's crossing of the finish line
  std::map<int, int> rankings;  // racer id -> finishing place
  int playerRanking = -1;
  bool won = false;
  int goldBefore = 0;
  int goldAfter = 0;
  std::vector<std::string> problems;
  Json toJson() const;
};

class AutoPlayer : public Component {
 public:
  Autoplay policy = Autoplay::Never;
  int racesWanted = 0;  // 0: keep going
  uint32_t seed = 0;
  std::string reportFile;
  // Seconds a racer may go without moving before the finish line.
  float stillLimit = 10.0f;
  // How far a racer may drift from its lane (x) before it counts as a fault.
  float laneTolerance = 0.75f;

  // Bounds, in seconds of frames (unscaled time), after which a run that
  // cannot go on stops with a reason instead of spinning.
  double noRaceLimit = 10.0;  // no race entered
  double startLimit = 30.0;   // a touched race that does not start
  double raceLimit = 600.0;   // a started race that does not end

  // Why the run stopped before its races were done; empty while all is well.
  const std::string& failure() const { return failure_; }

  const std::vector<RaceRecord>& records() const { return records_; }
  int racesDone() const { return static_cast<int>(records_.size()); }

  void onStart() override;
  void onUpdate() override;

 private:
  enum class Step { Idle, Waiting, Racing, Result, Paying };
  void beginRace();
  void drive();
  void watch();
  void finishRace();
  void setFinger(bool down, Vec2 where);
  Vec2 pressPoint() const;
  void tapResultButton();
  void write(const RaceRecord& r);
  void fail(const std::string& why);

  Step step_ = Step::Idle;
  bool fingerDown_ = false;
  bool tapDown_ = false;
  Vec2 tapAt_{0.0f};
  double stepTime_ = 0;
  double gamingAt_ = -1;
  int waitedFrames_ = 0;
  RaceRecord current_;
  std::vector<RaceRecord> records_;
  struct Watch {
    float laneX = 0;
    Vec3 lastMoved{0.0f};
    double lastMovedAt = 0;
    bool reported = false;
  };
  std::vector<Watch> watches_;
  float courseFloor_ = -1e9f;
  ObjectId levelId_{};
  std::ofstream out_;
  std::string failure_;
  double idleSince_ = 0;  // unscaled time: the bounds above
  Step boundStep_ = Step::Idle;
  double boundFrom_ = 0;  // unscaled time the current step began
};

}  // namespace gb::app
