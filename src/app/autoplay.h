#pragma once
// A player for headless runs: presses through the same finger input a person
// uses, taps the result panel's button so that the next race is entered by
// the game's own click path, writes one JSON line per race, and watches every
// racer for faults (non-finite positions, leaving the lane, falling below the
// course, standing still before the finish).
#include <array>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "platform/core/random.h"

#include "app/options.h"
#include "platform/core/core.h"
#include "platform/core/random.h"

namespace gb {
class Charactor;
}

namespace gb::app {

struct RaceRecord {
  int race = 0;           // 1, 2, ...
  int level = 0;          // the level loaded
  int levelIdBefore = 0;  // stored LevelId when the race was entered
  int levelIdAfter = 0;   // after the result (raised on a win)
  uint32_t seed = 0;
  double finishSeconds = -1;              // GAMING to the player's crossing of the finish line
  std::map<int, int> rankings;            // racer id -> finishing place
  std::map<int, double> racerSeconds;     // racer id -> GAMING to its finish line
  std::map<int, std::string> racerNames;  // racer id -> its object's name (its template)
  long rssKiB = -1;  // the process's resident memory when the race was written (Linux)
  int playerRanking = -1;
  bool won = false;
  int goldBefore = 0;
  int goldAfter = 0;
  std::vector<std::string> problems;
  // Seconds from the player's crossing of the line to the result panel.
  double panelSeconds = -1;
  // The player's touchdowns by grade, and the missed stretches of a human.
  int landings = 0, nice = 0, perfect = 0;
  std::vector<float> landingDegrees;  // impact angles, negative off a downslope
  int missed = -1;
  // The player's presses from the start to the finish line, as [z down, z up].
  std::vector<std::array<float, 2>> presses;
  Json toJson() const;
};

// A person's reaction: each change of a perfect decision reaches the finger
// `ms` milliseconds later, give or take a jitter of a third of that from its
// own seeded generator (never before an earlier change).
class ReactionDelay {
 public:
  void reset(int ms, uint32_t seed);
  // The decision the finger follows at `now` (seconds), given the perfect
  // decision at `now`. Call it every frame, with time never going back.
  bool follow(double now, bool perfect);
  bool perfect() const { return perfect_; }

 private:
  struct Change {
    double at;
    bool want;
  };
  int ms_ = 0;
  Random gen_;
  bool perfect_ = false;
  bool shown_ = false;
  double last_ = 0;
  std::deque<Change> pending_;
};

// A person's timing, from its own generator seeded by the run: a reaction
// delay for each cue, log-normal around a median, and which of a ride's
// press stretches the person misses altogether. Only the engine's mapping
// of generator bits and plain arithmetic: a seed gives the same delays
// with every standard library.
class HumanTiming {
 public:
  // sigma of the delay's log: the middle 90 % of delays lie between 0.58
  // and 1.73 times the median (ln 1.73 / 1.645).
  static constexpr double kSigma = 0.333;
  // `misses` >= 0: exactly that many of the stretches after the first
  // (the start) are missed; otherwise each is missed with `missPercent`.
  void reset(int medianMs, double missPercent, int misses, size_t stretches, uint32_t seed);
  double delay();  // seconds
  bool missed(size_t stretch) const { return stretch < missed_.size() && missed_[stretch]; }
  size_t missCount() const;
  // A standard normal draw: the sum of twelve uniform draws less six.
  double normal();
  // e^x for |x| up to a few, by its series (the same digits everywhere).
  static double exp(double x);

 private:
  Random gen_;
  int medianMs_ = 0;
  std::vector<bool> missed_;
};

class AutoPlayer : public Component {
 public:
  Autoplay policy = Autoplay::Never;
  // Descents only: a person's reaction time. Each change of the perfect
  // descents decision reaches the finger this many milliseconds later, give
  // or take a seeded jitter of a third of it.
  int reactionMs = 0;
  // Expert only: the press stretches to ride, as {"presses": [[z0, z1], ...]}
  // (positions along the course); empty: content's Courses/level<N>.expert.json.
  std::string expertFile;
  // Human only: presses and releases cued by where the course's expert
  // ride presses and lets go, each reaching the finger a log-normal delay
  // of median `humanMs` later; a share (or an exact count) of the
  // stretches after the start is missed.
  int humanMs = 0;
  double humanMissPercent = 0;
  int humanMisses = -1;
  int racesWanted = 0;  // 0: keep going
  uint32_t seed = 0;
  std::string reportFile;
  // Seconds the result panel stays up before the tap on its button, so that
  // a watcher (or a screenshot) sees it.
  float resultDelay = 0.0f;
  // Seconds of game time the result panel waits for the computer riders
  // still racing behind it to cross the line.
  double placesLimit = 120.0;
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

  // The latest races' records (at most kKeptRecords: a run of thousands of
  // races writes each to its report and keeps only these).
  static constexpr size_t kKeptRecords = 100;
  const std::vector<RaceRecord>& records() const { return records_; }
  int racesDone() const { return racesDone_; }

  void onStart() override;
  void onUpdate() override;

 private:
  enum class Step { Idle, Waiting, Racing, Result, Paying };
  void beginRace();
  void drive();
  void watch();
  void finishRace();
  bool everyRacerFinished() const;
  void recordPlaces();
  void setFinger(bool down, Vec2 where);
  Vec2 pressPoint() const;
  void tapResultButton();
  void write(const RaceRecord& r);
  bool descentsWant(bool current) const;
  void loadExpert();
  bool expertWant() const;
  bool humanWant(Charactor& c);
  void recordPress(bool down);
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
  int racesDone_ = 0;
  void keep(const RaceRecord& r);
  struct Watch {
    float laneX = 0;
    Vec3 lastMoved{0.0f};
    double lastMovedAt = 0;
    double finishedAt = -1;  // GAMING to the finish line
    bool reported = false;
  };
  std::vector<Watch> watches_;
  ReactionDelay reaction_;
  // Expert: the stretches of this race's course.
  std::vector<std::array<float, 2>> expert_;
  bool expertOk_ = false;
  // Human: its timing, the next stretch whose start (and end) is still to
  // come, and the finger changes on their way, in order.
  HumanTiming human_;
  size_t humanNext_ = 0;
  bool humanEndDue_ = false;
  struct Intent {
    double at;
    bool down;
  };
  std::deque<Intent> intents_;
  bool humanWant_ = false;
  bool humanRetouch_ = false;
  // Recording: where the current press began.
  bool recording_ = false;
  float pressFromZ_ = 0;
  float courseFloor_ = -1e9f;
  ObjectId levelId_{};
  std::ofstream out_;
  std::string failure_;
  double idleSince_ = 0;  // unscaled time: the bounds above
  Step boundStep_ = Step::Idle;
  double boundFrom_ = 0;  // unscaled time the current step began
};

}  // namespace gb::app
