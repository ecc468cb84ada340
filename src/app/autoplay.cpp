// The headless player (see autoplay.h).
//
// [SECTION] Race records       one JSON line per race
// [SECTION] The finger         the report file, where and when the finger presses
// [SECTION] Racing             a race begun, the finger driven by the policy
// [SECTION] Reaction delay     a person's lag between seeing and pressing
// [SECTION] Expert policy      press ranges read from a course's expert file
// [SECTION] Watching the race  presses recorded, racer faults, the finish
// [SECTION] Result and report  the result button's tap, the written line
// [SECTION] Frame              the steps from waiting to the next race
#include "app/autoplay.h"

#include <cmath>
#include <fstream>

#include <unistd.h>

#include "data/data_manager.h"
#include "platform/input/fingers.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/button.h"
#include "platform/ui/rect_transform.h"
#include "race/game.h"
#include "screens/landing_feedback.h"
#include "screens/main_ui.h"
#include "skater/charactor.h"

namespace gb::app {

namespace {
// The finger id of the autoplayer; scripted and real fingers use others.
constexpr int kFinger = 9001;
// Vertical speed (units/s) beyond which a racer counts as diving or climbing.
constexpr float kDescentThreshold = 0.3f;
// Below this speed (units/s) the descents player does not press.
constexpr float kSlowSpeed = 3.0f;

bool finite(const Vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

int levelNumber(const SceneObject* level) {
  if (!level) return 0;
  const std::string& n = level->name();
  size_t i = n.find_first_of("0123456789");
  return i == std::string::npos ? 0 : std::atoi(n.c_str() + i);
}

Charactor* charactorOf(SceneObject* racer) {
  return racer ? racer->getComponent<Charactor>() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Race records
// ---------------------------------------------------------------------------
Json RaceRecord::toJson() const {
  Json r = Json::object();
  r["race"] = race;
  r["level"] = level;
  r["LevelId"] = levelIdBefore;
  r["LevelIdAfter"] = levelIdAfter;
  r["seed"] = seed;
  r["finishSeconds"] = finishSeconds < 0 ? Json(nullptr) : Json(finishSeconds);
  Json ranks = Json::object();
  for (auto& [id, place] : rankings) ranks[std::to_string(id)] = place;
  r["rankings"] = ranks;
  Json secs = Json::object();
  for (auto& [id, t] : racerSeconds) secs[std::to_string(id)] = std::round(t * 1000.0) / 1000.0;
  r["racerSeconds"] = secs;
  Json names = Json::object();
  for (auto& [id, n] : racerNames) names[std::to_string(id)] = n;
  r["racerNames"] = names;
  if (rssKiB >= 0) r["rssKiB"] = rssKiB;
  r["playerRanking"] = playerRanking;
  r["won"] = won;
  r["goldBefore"] = goldBefore;
  r["goldAfter"] = goldAfter;
  r["problems"] = problems;
  if (panelSeconds >= 0) r["panelSeconds"] = std::round(panelSeconds * 1000.0) / 1000.0;
  r["landings"] = {{"all", landings}, {"nice", nice}, {"perfect", perfect}};
  Json deg = Json::array();
  for (float d : landingDegrees) deg.push_back(std::round(d * 10.0) / 10.0);
  r["landingDegrees"] = deg;
  if (missed >= 0) r["missed"] = missed;
  Json p = Json::array();
  auto cm = [](float z) { return std::round(static_cast<double>(z) * 100.0) / 100.0; };
  for (auto& q : presses) p.push_back({cm(q[0]), cm(q[1])});
  r["presses"] = p;
  return r;
}

// ---------------------------------------------------------------------------
// [SECTION] The finger
// ---------------------------------------------------------------------------
void AutoPlayer::onStart() {
  if (!reportFile.empty()) {
    out_.open(reportFile, std::ios::out | std::ios::trunc);
    if (!out_) logError("autoplay: cannot write the report file " + reportFile);
  }
}

// Lower right, where a right thumb rests: the HUD's finger hint follows the
// press and must not cover the racer in the middle of the screen.
Vec2 AutoPlayer::pressPoint() const {
  return Vec2(engine().screenWidth() * 0.82f, engine().screenHeight() * 0.22f);
}

void AutoPlayer::setFinger(bool down, Vec2 where) {
  if (down == fingerDown_) return;
  recordPress(down);
  FingerService& f = FingerService::of(engine());
  if (down)
    f.queueDown(kFinger, where);
  else
    f.queueUp(kFinger, where);
  fingerDown_ = down;
}

void AutoPlayer::keep(const RaceRecord& r) {
  ++racesDone_;
  if (records_.size() >= kKeptRecords) records_.erase(records_.begin());
  records_.push_back(r);
}

void AutoPlayer::fail(const std::string& why) {
  if (!failure_.empty()) return;
  failure_ = why;
  setFinger(false, pressPoint());
  if (step_ != Step::Idle) {
    current_.problems.push_back(why);
    write(current_);
    keep(current_);
  }
  step_ = Step::Idle;
  engine().quit();
}

// ---------------------------------------------------------------------------
// [SECTION] Racing
// ---------------------------------------------------------------------------
void AutoPlayer::beginRace() {
  Game* g = Game::Existing();
  DataManager* dm = DataManager::Existing();
  current_ = RaceRecord{};
  current_.race = racesDone() + 1;
  current_.seed = seed;
  current_.level = levelNumber(g->level.get());
  if (dm) {
    current_.levelIdBefore = dm->LevelId();
    current_.goldBefore = dm->Gold();
  }
  watches_.clear();
  for (auto& p : g->players) {
    Watch w;
    if (p) w.laneX = p->transform().position().x;
    w.lastMovedAt = engine().time().time;
    if (p) w.lastMoved = p->transform().position();
    watches_.push_back(w);
  }
  gamingAt_ = -1;
  // Its own generator: the engine's draws (the AI's rolls) stay the same
  // whoever plays. A new stream per race, so each race of a seed repeats.
  reaction_.reset(reactionMs, seed * 2654435761u + static_cast<uint32_t>(current_.race));
  recording_ = false;
  if (policy == Autoplay::Expert || policy == Autoplay::Human) loadExpert();
  if (policy == Autoplay::Human) {
    human_.reset(humanMs, humanMissPercent, humanMisses, expert_.size(),
                 seed * 2246822519u + static_cast<uint32_t>(current_.race) * 3266489917u);
    current_.missed = static_cast<int>(human_.missCount());
    // The touch that starts the race is the first stretch's press.
    humanNext_ = expert_.empty() ? 0 : 1;
    humanEndDue_ = !expert_.empty();
    intents_.clear();
    humanWant_ = true;
    humanRetouch_ = false;
  }
  step_ = Step::Waiting;
  stepTime_ = engine().time().time;
  if (g->players.empty() || !charactorOf(g->players[0].get()))
    fail("race " + std::to_string(current_.race) +
         " has no player's racer: the level did not load (see the error above)");
}

void AutoPlayer::drive() {
  Game* g = Game::Existing();
  Vec2 centre = pressPoint();
  SceneObject* me = g->players.empty() ? nullptr : g->players[0].get();
  Charactor* c = charactorOf(me);
  if (!c) return;
  if (current_.finishSeconds < 0 && c->isReachEnd && gamingAt_ >= 0) {
    current_.finishSeconds = engine().time().time - gamingAt_;
    if (recording_) recordPress(false);  // presses count up to the line
  }
  bool want = fingerDown_;
  switch (policy) {
    case Autoplay::Always:
      want = true;
      break;
    case Autoplay::Never:
      want = false;
      break;
    case Autoplay::Descents:
      if (reactionMs <= 0) {
        want = descentsWant(fingerDown_);
      } else {
        want = reaction_.follow(engine().time().time, descentsWant(reaction_.perfect()));
      }
      break;
    case Autoplay::Expert:
      want = expertOk_ ? expertWant() : descentsWant(fingerDown_);
      break;
    case Autoplay::Human:
      want = expertOk_ ? humanWant(*c) : descentsWant(fingerDown_);
      break;
    case Autoplay::Off:
      return;
  }
  // A no-press zone cancels a held press for good: like a person, lift and
  // touch again once out of it.
  if (policy != Autoplay::Human && want && fingerDown_ && !c->IsPress() && !c->isInUnpressSpace &&
      !c->isReachEnd && g->gameStatus == GameStatus::GAMING)
    want = false;
  setFinger(want, centre);
}

// Press while diving, let go while climbing; a slow racer lets go too, so
// that it never sits pressed at the bottom of a dip. Between the thresholds
// the decision stays `current`.
bool AutoPlayer::descentsWant(bool current) const {
  Game* g = Game::Existing();
  SceneObject* me = g && !g->players.empty() ? g->players[0].get() : nullptr;
  auto* body = me ? me->getComponent<Rigidbody>() : nullptr;
  Vec3 v = body ? body->velocity() : Vec3(0.0f);
  bool slow = glm::length(v) < kSlowSpeed;
  bool want = current;
  if (v.y < -kDescentThreshold && !slow) want = true;
  if (v.y > kDescentThreshold || slow) want = false;
  return want;
}

// ---------------------------------------------------------------------------
// [SECTION] Reaction delay
// ---------------------------------------------------------------------------
void ReactionDelay::reset(int ms, uint32_t seed) {
  ms_ = ms;
  gen_.seed(seed);
  perfect_ = shown_ = false;
  last_ = 0;
  pending_.clear();
}

bool ReactionDelay::follow(double now, bool perfect) {
  if (perfect != perfect_) {
    perfect_ = perfect;
    double d = ms_ / 1000.0;
    // Jitter in [-d/3, d/3] mapped from the generator's bits by hand: the
    // standard distributions differ between standard libraries.
    double u = static_cast<double>(gen_.next()) / 4294967295.0;
    double at = std::max(now + d + (2.0 * u - 1.0) * d / 3.0, last_);
    pending_.push_back({at, perfect});
    last_ = at;
  }
  while (!pending_.empty() && pending_.front().at <= now + 1e-9) {
    shown_ = pending_.front().want;
    pending_.pop_front();
  }
  return shown_;
}

// ---------------------------------------------------------------------------
// [SECTION] Human timing
// ---------------------------------------------------------------------------
void HumanTiming::reset(int medianMs, double missPercent, int misses, size_t stretches,
                        uint32_t seed) {
  gen_.seed(seed);
  medianMs_ = medianMs;
  missed_.assign(stretches, false);
  // The first stretch is the start, pressed by the touch that starts the race.
  if (stretches < 2) return;
  if (misses >= 0) {
    std::vector<size_t> left;
    for (size_t i = 1; i < stretches; ++i) left.push_back(i);
    for (int k = 0; k < misses && !left.empty(); ++k) {
      size_t at = static_cast<size_t>(gen_.range(0, static_cast<int>(left.size())));
      missed_[left[at]] = true;
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(at));
    }
  } else {
    for (size_t i = 1; i < stretches; ++i)
      missed_[i] = gen_.range(0.0f, 100.0f) < static_cast<float>(missPercent);
  }
}

size_t HumanTiming::missCount() const {
  size_t n = 0;
  for (bool m : missed_) n += m ? 1 : 0;
  return n;
}

double HumanTiming::normal() {
  double sum = 0;
  for (int i = 0; i < 12; ++i) sum += static_cast<double>(gen_.value());
  return sum - 6.0;
}

double HumanTiming::exp(double x) {
  double term = 1, sum = 1;
  for (int n = 1; n < 40; ++n) {
    term *= x / n;
    sum += term;
  }
  return sum;
}

double HumanTiming::delay() {
  return medianMs_ / 1000.0 * exp(kSigma * normal());
}

// Cued by place: the finger goes down a reaction after the racer passes
// where the expert presses, and up a reaction after where it lets go. A
// person also lets go (after a reaction) when the racer rolls backwards,
// and, when a press is dead (a finger held into a no-press zone that a
// held finger does not outlast), lifts and touches again.
bool AutoPlayer::humanWant(Charactor& c) {
  double now = engine().time().time;
  float z = c.transform().position().z;
  auto intend = [&](bool down) {
    double at = now + human_.delay();
    if (!intents_.empty()) at = std::max(at, intents_.back().at);
    intents_.push_back({at, down});
  };
  if (humanEndDue_ && humanNext_ > 0 && z >= expert_[humanNext_ - 1][1]) {
    humanEndDue_ = false;
    if (!human_.missed(humanNext_ - 1)) intend(false);
  }
  if (!humanEndDue_ && humanNext_ < expert_.size() && z >= expert_[humanNext_][0]) {
    if (!human_.missed(humanNext_)) intend(true);
    ++humanNext_;
    humanEndDue_ = true;
  }
  Rigidbody* body = c.GetRigidbody();
  bool back = body && body->velocity().z < -0.5f && !c.isReachEnd;
  if (back && humanWant_ && intents_.empty()) intend(false);
  bool dead = humanWant_ && fingerDown_ && !c.IsPress() && !c.isInUnpressSpace && !c.isReachEnd;
  if (dead && !humanRetouch_ && intents_.empty()) {
    humanRetouch_ = true;
    intend(false);
    intend(true);
  }
  while (!intents_.empty() && intents_.front().at <= now + 1e-9) {
    humanWant_ = intents_.front().down;
    intents_.pop_front();
    // One frame up between a lift and a touch.
    if (!humanWant_) break;
  }
  if (intents_.empty()) humanRetouch_ = false;
  return humanWant_;
}

// ---------------------------------------------------------------------------
// [SECTION] Expert policy
// ---------------------------------------------------------------------------
void AutoPlayer::loadExpert() {
  expert_.clear();
  expertOk_ = false;
  std::string file = expertFile;
  if (file.empty())
    file =
        engine().contentRoot() + "/Courses/level" + std::to_string(current_.level) + ".expert.json";
  std::ifstream in(file);
  try {
    if (!in) throw std::runtime_error("cannot read it");
    Json j = Json::parse(in);
    // A person is cued by the perfect descents ride (where it presses and
    // lets go), the expert rides its own searched stretches.
    const char* key = policy == Autoplay::Human ? "descentsPresses" : "presses";
    for (const Json& q : j.at(key)) {
      float a = q.at(0).get<float>(), b = q.at(1).get<float>();
      if (!std::isfinite(a) || !std::isfinite(b) || b < a)
        throw std::runtime_error("a press stretch is not [from, to]");
      expert_.push_back({a, b});
    }
    expertOk_ = true;
  } catch (const std::exception& e) {
    logError("autoplay: " + file + ": " + e.what() + "; the " +
             (policy == Autoplay::Human ? "human" : "expert") + " rides as descents");
  }
}

bool AutoPlayer::expertWant() const {
  Game* g = Game::Existing();
  SceneObject* me = g && !g->players.empty() ? g->players[0].get() : nullptr;
  if (!me) return false;
  float z = me->transform().position().z;
  for (auto& q : expert_)
    if (z >= q[0] && z < q[1]) return true;
  return false;
}

// ---------------------------------------------------------------------------
// [SECTION] Watching the race
// ---------------------------------------------------------------------------
void AutoPlayer::recordPress(bool down) {
  Game* g = Game::Existing();
  SceneObject* me = g && !g->players.empty() ? g->players[0].get() : nullptr;
  if (!me || step_ != Step::Racing) return;
  float z = me->transform().position().z;
  if (down) {
    recording_ = true;
    pressFromZ_ = z;
  } else if (recording_) {
    recording_ = false;
    current_.presses.push_back({pressFromZ_, z});
  }
}

void AutoPlayer::watch() {
  Game* g = Game::Existing();
  double now = engine().time().time;
  auto& physics = engine().service<PhysicsWorld>();
  uint32_t groundMask = engine().project().mask({"ground"});
  bool probe = engine().time().frameCount % 30 == 0;
  for (size_t i = 0; i < g->players.size() && i < watches_.size(); ++i) {
    SceneObject* p = g->players[i].get();
    Charactor* c = charactorOf(p);
    Watch& w = watches_[i];
    if (!p || !c) continue;
    if (c->isReachEnd && w.finishedAt < 0 && gamingAt_ >= 0) w.finishedAt = now - gamingAt_;
    // Under the result panel only the racers still racing are watched.
    if (w.reported || (step_ == Step::Result && c->isReachEnd)) continue;
    Vec3 pos = p->transform().position();
    auto fault = [&](const std::string& what) {
      current_.problems.push_back("racer " + std::to_string(i) + " " + what +
                                  " at t=" + std::to_string(now - std::max(gamingAt_, 0.0)));
      w.reported = true;
    };
    if (!finite(pos)) {
      fault("has a non-finite position");
      continue;
    }
    if (std::fabs(pos.x - w.laneX) > laneTolerance) {
      fault("left its lane (x " + std::to_string(pos.x) + ", lane " + std::to_string(w.laneX) +
            ")");
      continue;
    }
    if (probe && !physics.raycast(pos + Vec3(0, 2, 0), Vec3(0, -1, 0), 1000.0f, groundMask)) {
      fault("is below its course (y " + std::to_string(pos.y) + ")");
      continue;
    }
    if (!c->isCanMove || c->isReachEnd || glm::length(pos - w.lastMoved) > 0.5f) {
      w.lastMoved = pos;
      w.lastMovedAt = now;
    } else if (now - w.lastMovedAt > stillLimit) {
      fault("stood still for " + std::to_string(stillLimit) + " s before the finish");
    }
  }
}

void AutoPlayer::finishRace() {
  Game* g = Game::Existing();
  if (Charactor* me = g->players.empty() ? nullptr : charactorOf(g->players[0].get())) {
    current_.playerRanking = me->ranking;
    current_.won = me->ranking == 1;
  }
  if (current_.finishSeconds >= 0)
    current_.panelSeconds = engine().time().time - gamingAt_ - current_.finishSeconds;
  MainUI* hud = g->main_ui ? g->main_ui->getComponent<MainUI>() : nullptr;
  if (LandingFeedback* f =
          hud ? hud->sceneObject().getComponentInChildren<LandingFeedback>(true) : nullptr) {
    for (LandingGrade k :
         {LandingGrade::Rough, LandingGrade::Plain, LandingGrade::Nice, LandingGrade::Perfect})
      current_.landings += f->landings(k);
    current_.nice = f->landings(LandingGrade::Nice);
    current_.perfect = f->landings(LandingGrade::Perfect);
    current_.landingDegrees = f->impacts();
  }
  setFinger(false, pressPoint());
  step_ = Step::Result;
  stepTime_ = engine().time().time;
}

// The computer riders behind the player race on under the result panel:
// the tap waits until each has its place (or a bound has passed).
bool AutoPlayer::everyRacerFinished() const {
  Game* g = Game::Existing();
  for (auto& p : g->players)
    if (Charactor* c = charactorOf(p.get()); c && !c->isReachEnd) return false;
  return true;
}

void AutoPlayer::recordPlaces() {
  Game* g = Game::Existing();
  for (size_t i = 0; i < g->players.size(); ++i)
    if (Charactor* c = charactorOf(g->players[i].get())) {
      current_.rankings[c->id] = c->ranking;
      current_.racerNames[c->id] = g->players[i]->name();
      if (i < watches_.size() && watches_[i].finishedAt >= 0)
        current_.racerSeconds[c->id] = watches_[i].finishedAt;
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Result and report
// ---------------------------------------------------------------------------
void AutoPlayer::tapResultButton() {
  FingerService& f = FingerService::of(engine());
  // A tap: down in one frame, up in the next, like a finger.
  if (tapDown_) {
    f.queueUp(kFinger + 1, tapAt_);
    tapDown_ = false;
    step_ = Step::Paying;
    stepTime_ = engine().time().time;
    return;
  }
  Game* g = Game::Existing();
  MainUI* hud = g && g->main_ui ? g->main_ui->getComponent<MainUI>() : nullptr;
  SceneObject* button = hud ? hud->ResultButtonReady() : nullptr;
  auto* rt = button ? button->getComponent<RectTransform>() : nullptr;
  double waited = engine().time().time - stepTime_;
  if (!rt || waited < resultDelay || (!everyRacerFinished() && waited < placesLimit)) return;
  recordPlaces();
  tapAt_ = rt->screenCenter();
  f.queueDown(kFinger + 1, tapAt_);
  tapDown_ = true;
}

// Resident memory in KiB from /proc (-1 where there is none).
long residentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return -1;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void AutoPlayer::write(const RaceRecord& r) {
  RaceRecord withMemory = r;
  withMemory.rssKiB = residentKiB();
  std::string line = withMemory.toJson().dump();
  if (out_) {
    out_ << line << "\n";
    out_.flush();
  }
  logInfo("race " + line);
}

// ---------------------------------------------------------------------------
// [SECTION] Frame
// ---------------------------------------------------------------------------
void AutoPlayer::onUpdate() {
  if (!failure_.empty()) return;
  Game* g = Game::Existing();
  double now = engine().time().time;
  // The bounds count real frames (unscaled time): a paused game must not
  // hold a run that cannot go on.
  double clock = engine().time().unscaledTime;
  if (!g || (step_ == Step::Idle && g->gameStatus != GameStatus::WAITIING)) {
    if (clock - idleSince_ > noRaceLimit)
      fail("no race was entered within " + std::to_string(static_cast<int>(noRaceLimit)) +
           " s (see the error above)");
    return;
  }
  idleSince_ = clock;
  if (step_ != boundStep_) {
    boundStep_ = step_;
    boundFrom_ = clock;
  }
  GameStatus s = g->gameStatus;
  DataManager* dm = DataManager::Existing();

  if (s == GameStatus::WAITIING && step_ != Step::Waiting) beginRace();
  if (engine().time().frameCount % 300 == 0 && !g->players.empty() && g->players[0]) {
    Vec3 p = g->players[0]->transform().position();
    auto* body = g->players[0]->getComponent<Rigidbody>();
    Vec3 v = body ? body->velocity() : Vec3(0.0f);
    logDebug("autoplay: t=" + std::to_string(now) + " status=" + GameStatusName(s) +
             " player at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " +
             std::to_string(p.z) + ") speed " + std::to_string(glm::length(v)) +
             (fingerDown_ ? " pressed" : ""));
  }
  switch (step_) {
    case Step::Idle:
      break;
    case Step::Waiting:
      if (s == GameStatus::WAITIING) {
        // Let the racers settle on the start, then the first touch starts the race.
        if (now - stepTime_ > 0.5) setFinger(true, pressPoint());
        if (clock - boundFrom_ > startLimit)
          fail("race " + std::to_string(current_.race) + " did not start within " +
               std::to_string(static_cast<int>(startLimit)) + " s of the first touch");
      } else if (s >= GameStatus::GAMING) {
        gamingAt_ = now;
        step_ = Step::Racing;
      }
      break;
    case Step::Racing:
      drive();
      watch();
      if (s == GameStatus::SETTLE)
        finishRace();
      else if (clock - boundFrom_ > raceLimit)
        fail("race " + std::to_string(current_.race) + " did not end within " +
             std::to_string(static_cast<int>(raceLimit)) + " s");
      break;
    case Step::Result:
      watch();
      tapResultButton();
      // A result button that never comes: close the record all the same.
      if (step_ == Step::Result && now - stepTime_ > 10.0 + resultDelay + placesLimit) {
        recordPlaces();
        current_.problems.push_back("no result button to tap");
        step_ = Step::Paying;
      }
      break;
    case Step::Paying:
      // The payout lands on the click; give it a moment to be stored.
      if (dm && (dm->Gold() != current_.goldBefore || now - stepTime_ > 0.5)) {
        current_.goldAfter = dm->Gold();
        current_.levelIdAfter = dm->LevelId();
        write(current_);
        keep(current_);
        step_ = Step::Idle;
        idleSince_ = clock;
        if (racesWanted > 0 && racesDone() >= racesWanted) engine().quit();
      }
      break;
  }
}

}  // namespace gb::app
