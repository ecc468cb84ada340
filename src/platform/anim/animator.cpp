// Animators: controllers and clips read from content, the per-object
// animator, and the service that advances them in the animate phase.
//
// [SECTION] Controller and clip data  parsed once per file
// [SECTION] Animator                  states by integer parameter, clips, events
// [SECTION] AnimatorService           the animate phase of the frame
#include "platform/anim/animator.h"

#include <algorithm>
#include <cmath>

#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/core/template.h"

namespace gb {

// Plays keyframe clips on a hierarchy of transforms. A controller file is parsed once into shared
// constant data, while each animator keeps its own playhead, integer parameters and resolved
// targets. In the animate phase the service calls advance(), which loads the controller if needed,
// starts the mapped clip when a restart is pending, moves the playhead, writes the pose and then
// sends the events it passed. Event handlers run in the middle of this and may change or destroy
// the animator, so the code after a send checks its state again before going on.
GB_COMPONENT(Animator, "Animator", [](Fields<Animator>& f) {
  f.add("controller", &Animator::controller);
  f.add("applyRootMotion", &Animator::applyRootMotion);
  f.add("speed", &Animator::speed);
});

// ---------------------------------------------------------------------------
// [SECTION] Controller and clip data
// Parsed once per file.
// ---------------------------------------------------------------------------
namespace anim {

enum class Prop { Position, Rotation, Scale };
enum class Curve { Linear, Smooth, Step };

// times runs parallel to one of the two value lists: rotations for a rotation track, values for
// the others. parseClip refuses a track without keys and key times that go backwards. applyPose
// relies on both, since it indexes n - 1 and does a binary search over times.
struct Track {
  std::string path;
  Prop prop = Prop::Position;
  Curve curve = Curve::Linear;
  std::vector<double> times;
  std::vector<Vec3> values;  // position and scale
  // Converted from Euler angles at load, so playback blends quaternions and not angles.
  std::vector<Quat> rotations;
};

struct Event {
  double time = 0;
  std::string name;
  std::string function = "OnAnimationEvent";
};

// Shared as const data between the controller and the animators playing it. The pointer also
// serves as the clip's identity, both for finding resolved targets and for noticing that a handler
// switched clips.
struct Clip {
  std::string name;
  std::string file;
  bool loop = false;
  // Playback holds or wraps here even if a key or event lies later: with length 1, an event at 1.5
  // is not sent.
  double length = 0;
  float speed = 1;
  std::vector<Track> tracks;
  std::vector<Event> events;  // by time
};

// parseController checks that each name in states exists in clips, so a state picked in advance()
// has a clip to start.
struct Controller {
  std::string file;
  std::string parameter = "state";
  int defaultValue = 0;
  std::unordered_map<int, std::string> states;
  std::unordered_map<std::string, std::shared_ptr<const Clip>> clips;
};

namespace {

// Throws, so callers need no return after a failed check. AnimatorService::controller() catches
// the error and keeps its text.
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw ContentError(where + ": " + what);
}

double number(const Json& j, const std::string& where, const char* what) {
  if (!j.is_number()) bad(where, std::string(what) + " must be a number, got " + jsonTypeName(j));
  double v = j.get<double>();
  // A NaN would pass range checks such as time < 0, which are false for it, so it has to be
  // stopped here.
  if (!std::isfinite(v)) bad(where, std::string(what) + " must be finite");
  return v;
}

Vec3 vec3(const Json& j, const std::string& where) {
  if (!j.is_array() || j.size() != 3)
    bad(where, "a key value must be an array of 3 numbers, got " + j.dump());
  return Vec3(static_cast<float>(number(j[0], where, "x")),
              static_cast<float>(number(j[1], where, "y")),
              static_cast<float>(number(j[2], where, "z")));
}

// Builds one clip from a JSON object, either inline in a controller or the whole of a clip file.
// The first fault throws, so no half-read clip gets out. The name and file are kept for the
// warnings given during playback.
std::shared_ptr<Clip> parseClip(const Json& j, const std::string& name, const std::string& file) {
  std::string where = file + ": clip '" + name + "'";
  if (!j.is_object()) bad(where, "must be an object or a resource path");
  auto clip = std::make_shared<Clip>();
  clip->name = name;
  clip->file = file;
  // An unknown key is an error, so a misspelt setting fails at load and does not quietly leave the
  // default in force.
  for (auto it = j.begin(); it != j.end(); ++it) {
    static const char* known[] = {"loop", "length", "speed", "tracks", "events", "comment"};
    if (std::find_if(std::begin(known), std::end(known),
                     [&](const char* k) { return it.key() == k; }) == std::end(known))
      bad(where, "unknown key '" + it.key() + "'");
  }
  if (j.contains("loop")) {
    if (!j["loop"].is_boolean()) bad(where, "loop must be true or false");
    clip->loop = j["loop"].get<bool>();
  }
  if (j.contains("speed")) clip->speed = static_cast<float>(number(j["speed"], where, "speed"));
  // The latest key or event time seen, used when no length is given: keys up to 1.2 and an event
  // at 1.5 make a clip of 1.5 seconds.
  double last = 0;
  if (j.contains("tracks")) {
    const Json& ts = j["tracks"];
    if (!ts.is_array()) bad(where, "tracks must be an array");
    for (size_t i = 0; i < ts.size(); ++i) {
      std::string tw = where + " track " + std::to_string(i);
      const Json& tj = ts[i];
      if (!tj.is_object()) bad(tw, "must be an object");
      Track t;
      if (!tj.contains("path") || !tj["path"].is_string()) bad(tw, "needs a \"path\" (text)");
      t.path = tj["path"].get<std::string>();
      // A missing property reads as empty text and ends in the error below, whereas a missing
      // curve falls back to linear.
      std::string prop = tj.value("property", std::string());
      if (prop == "position")
        t.prop = Prop::Position;
      else if (prop == "rotation")
        t.prop = Prop::Rotation;
      else if (prop == "scale")
        t.prop = Prop::Scale;
      else
        bad(tw, "property must be \"position\", \"rotation\" or \"scale\", got \"" + prop + "\"");
      std::string curve = tj.value("curve", std::string("linear"));
      if (curve == "linear")
        t.curve = Curve::Linear;
      else if (curve == "smooth")
        t.curve = Curve::Smooth;
      else if (curve == "step")
        t.curve = Curve::Step;
      else
        bad(tw, "curve must be \"linear\", \"smooth\" or \"step\", got \"" + curve + "\"");
      if (!tj.contains("keys") || !tj["keys"].is_array() || tj["keys"].empty())
        bad(tw, "needs \"keys\": [[time, [x, y, z]], ...]");
      for (const Json& k : tj["keys"]) {
        if (!k.is_array() || k.size() != 2) bad(tw, "a key is [time, [x, y, z]], got " + k.dump());
        double time = number(k[0], tw, "a key time");
        if (time < 0) bad(tw, "key times must not be negative");
        // Equal times are allowed and make a jump. With keys at 0, 1 and 1, the pose nears the
        // second key just before 1, and at 1 it takes the third.
        if (!t.times.empty() && time < t.times.back()) bad(tw, "key times must not go backwards");
        Vec3 v = vec3(k[1], tw);
        t.times.push_back(time);
        if (t.prop == Prop::Rotation)
          t.rotations.push_back(quatFromEuler(v));
        else
          t.values.push_back(v);
        last = std::max(last, time);
      }
      clip->tracks.push_back(std::move(t));
    }
  }
  if (j.contains("events")) {
    const Json& es = j["events"];
    if (!es.is_array()) bad(where, "events must be an array");
    for (size_t i = 0; i < es.size(); ++i) {
      std::string ew = where + " event " + std::to_string(i);
      const Json& ej = es[i];
      if (!ej.is_object()) bad(ew, "must be {\"time\": t, \"name\": \"...\"}");
      Event e;
      // An event without a time sits at 0 and is sent as a play starts.
      e.time = ej.contains("time") ? number(ej["time"], ew, "time") : 0.0;
      if (e.time < 0) bad(ew, "time must not be negative");
      if (!ej.contains("name") || !ej["name"].is_string()) bad(ew, "needs a \"name\" (text)");
      e.name = ej["name"].get<std::string>();
      if (ej.contains("function")) {
        if (!ej["function"].is_string() || ej["function"].get<std::string>().empty())
          bad(ew, "function must be a message name");
        e.function = ej["function"].get<std::string>();
      }
      last = std::max(last, e.time);
      clip->events.push_back(std::move(e));
    }
    // fireEvents sends in list order, so the list must follow time. The stable sort keeps events
    // of equal time in the order of the file.
    std::stable_sort(clip->events.begin(), clip->events.end(),
                     [](const Event& a, const Event& b) { return a.time < b.time; });
  }
  // A given length wins even when it is shorter than the last key. With no tracks, events or
  // length the result is 0, which advance() treats as a held clip even if loop is set.
  clip->length = j.contains("length") ? number(j["length"], where, "length") : last;
  if (clip->length < 0) bad(where, "length must not be negative");
  return clip;
}

// Reads the clips before the states, whatever their order in the file, because each state is
// checked against the clips already parsed. Any fault throws, including one in a separate clip
// file, so a single bad clip rejects the whole controller.
std::shared_ptr<Controller> parseController(Engine& engine, const std::string& path) {
  auto& cache = engine.service<TemplateCache>();
  std::string file = cache.fileFor(path);
  if (!fileExists(file)) throw ContentError(file + ": no animator controller at \"" + path + "\"");
  Json j = readJsonFile(file);
  if (!j.is_object()) bad(file, "an animator controller must be a JSON object");
  auto c = std::make_shared<Controller>();
  c->file = file;
  if (j.contains("parameter")) {
    if (!j["parameter"].is_string()) bad(file, "parameter must be a name");
    c->parameter = j["parameter"].get<std::string>();
  }
  if (j.contains("default")) {
    if (!j["default"].is_number_integer()) bad(file, "default must be an integer");
    c->defaultValue = j["default"].get<int>();
  }
  if (j.contains("clips")) {
    if (!j["clips"].is_object()) bad(file, "clips must be an object of named clips");
    for (auto it = j["clips"].begin(); it != j["clips"].end(); ++it) {
      if (it.value().is_string()) {
        // A clip of its own file.
        std::string clipPath = it.value().get<std::string>();
        std::string clipFile = cache.fileFor(clipPath);
        if (!fileExists(clipFile))
          bad(file, "clip '" + it.key() + "': no clip file at \"" + clipPath + "\"");
        // The clip is named after its key here, and its errors point to its own file. Two keys
        // with the same path give two separate Clip objects. The file must hold the clip itself:
        // parseClip refuses another path in its place.
        c->clips[it.key()] = parseClip(readJsonFile(clipFile), it.key(), clipFile);
      } else {
        c->clips[it.key()] = parseClip(it.value(), it.key(), file);
      }
    }
  }
  if (j.contains("states")) {
    if (!j["states"].is_object()) bad(file, "states must map parameter values to clip names");
    for (auto it = j["states"].begin(); it != j["states"].end(); ++it) {
      const std::string& k = it.key();
      size_t used = 0;
      int v = 0;
      try {
        // stoi stops at the first character it can't use and reports how far it got: "5a" gives
        // used = 1 against a size of 2 and is refused below. Text without a number, or a number
        // too large for int, throws.
        v = std::stoi(k, &used);
      } catch (const std::exception&) {
        used = 0;
      }
      // Empty text needs its own test: stoi throws on it and used becomes 0, which equals its
      // size.
      if (used != k.size() || k.empty()) bad(file, "state \"" + k + "\" is not an integer");
      if (!it.value().is_string()) bad(file, "state " + k + " must name a clip");
      std::string clip = it.value().get<std::string>();
      if (!c->clips.count(clip)) bad(file, "state " + k + " names no clip '" + clip + "'");
      c->states[v] = clip;
    }
  }
  return c;
}

// Finds the transform a track moves, from the animated object.
Transform* findPath(Transform& root, const std::string& path) {
  if (path.empty()) return &root;
  // Goes down one name at a time. Empty parts are skipped, so "a//b" and "a/b/" mean the same as
  // "a/b". A part that isn't found makes cur null, which ends the walk and is the result.
  if (path.find('/') != std::string::npos) {
    Transform* cur = &root;
    size_t start = 0;
    while (cur && start <= path.size()) {
      size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      std::string part = path.substr(start, slash - start);
      if (!part.empty()) cur = cur->find(part);
      start = slash + 1;
    }
    return cur;
  }
  // A child is tested before its own descendants, and those before its next sibling, so a match
  // deep under the first child wins over a direct second child. A destroyed child is skipped with
  // everything below it.
  for (Transform* c : root.children()) {
    if (c->sceneObject().destroyed()) continue;
    if (c->sceneObject().name() == path) return c;
    if (Transform* t = findPath(*c, path)) return t;
  }
  return nullptr;
}

// Turns the linear fraction between two keys into a blend weight. Step gives 0, which holds the
// earlier key until the next one is reached. Smooth is flat at both ends: 0.25 becomes 0.0625 *
// 2.5 = 0.15625.
float curveFraction(Curve c, float f) {
  switch (c) {
    case Curve::Step:
      return 0.0f;
    case Curve::Smooth:
      return f * f * (3.0f - 2.0f * f);
    case Curve::Linear:
      break;
  }
  return f;
}

}  // namespace
}  // namespace anim

// ---------------------------------------------------------------------------
// [SECTION] Animator
// ---------------------------------------------------------------------------
void Animator::onCreate() {
  engine().service<AnimatorService>().add(this);
}

void Animator::onDestroy() {
  // The service may already be gone at this point, and then there is no list to leave.
  if (auto* s = engine().findService<AnimatorService>()) s->remove(this);
}

// Brings ctrl_ in line with the controller field, which may change at run time. loadedPath_ is the
// last path tried, good or bad, so an unchanged path is not loaded again and a failed one is not
// retried until the field changes. A new controller drops the current clip and asks for a restart,
// but ints_ survives, so parameters set earlier apply to it too.
bool Animator::ensureController() {
  if (controller.empty()) return false;
  if (ctrl_ && loadedPath_ == controller) return true;
  if (loadFailed_ && loadedPath_ == controller) return false;
  loadedPath_ = controller;
  std::string error;
  bool first = false;
  ctrl_ = engine().service<AnimatorService>().controller(controller, error, &first);
  loadFailed_ = !ctrl_;
  if (loadFailed_) {
    clip_.reset();
    clipName_.clear();
    // One line per controller: every racer shares it, and the cause is one.
    if (first)
      logError("Animator on " + sceneObject().path() + ": " + error +
               " (every animator with this controller stays still)");
    return false;
  }
  clip_.reset();
  clipName_.clear();
  restart_ = true;
  return true;
}

void Animator::setInteger(const std::string& name, int value) {
  // With a default of 1 and nothing set yet, setting 1 must count as no change; without the load,
  // current would read 0 and the clip would restart.
  ensureController();  // for the parameter's default value
  int current = getInteger(name);
  ints_[name] = value;
  // Until a controller is loaded its parameter name is unknown, so a change to any name counts.
  // Going from 5 to 6 and back to 5 before the next animate phase still restarts the clip, since
  // each step is a change.
  if (current != value && (!ctrl_ || name == ctrl_->parameter)) restart_ = true;
}

int Animator::getInteger(const std::string& name) const {
  auto it = ints_.find(name);
  if (it != ints_.end()) return it->second;
  if (ctrl_ && name == ctrl_->parameter) return ctrl_->defaultValue;
  return 0;
}

bool Animator::isPlaying() const {
  return clip_ && !done_;
}

// Needs a loaded ctrl_. Rewinds the playhead and finds a transform for each track, reusing the
// earlier result if this clip was resolved under the same lookupStamp(). Otherwise the clip's
// entry is refreshed in place, so resolved_ keeps one entry per clip.
void Animator::startClip(const std::string& name) {
  auto it = ctrl_->clips.find(name);
  if (it == ctrl_->clips.end()) return;
  clip_ = it->second;
  clipName_ = name;
  time_ = 0;
  // Makes the next advance() include time 0 in its event range.
  started_ = false;
  done_ = false;
  Resolved* cached = nullptr;
  for (Resolved& r : resolved_)
    if (r.clip == clip_) cached = &r;
  if (cached && cached->stamp == lookupStamp()) {
    targets_ = cached->targets;
    targetIds_ = cached->ids;
    return;
  }
  targets_.clear();
  targetIds_.clear();
  for (const anim::Track& t : clip_->tracks) {
    Transform* tr = findTarget(t.path);
    if (!tr) {
      std::string key = clip_->file + "|" + name + "|" + t.path;
      // Remembered per animator, so resolving the clip again after a change in the hierarchy does
      // not repeat the warning.
      if (std::find(warned_.begin(), warned_.end(), key) == warned_.end()) {
        warned_.push_back(key);
        logWarning("Animator on " + sceneObject().path() + ": clip '" + name + "' of " +
                   clip_->file + " moves \"" + t.path + "\", which is not below it; skipped");
      }
    }
    // A missing target still takes a slot, because applyPose finds targets by track number.
    targets_.push_back(tr);
    targetIds_.push_back(tr ? tr->sceneObject().id() : ObjectId{});
  }
  if (!cached) cached = &resolved_.emplace_back();
  cached->clip = clip_;
  cached->stamp = lookupStamp();
  cached->targets = targets_;
  cached->ids = targetIds_;
}

// Plain names are searched in one flat list made by a single walk, so a clip with many tracks does
// not walk the model once per track.
Transform* Animator::findTarget(const std::string& path) {
  if (path.empty() || path.find('/') != std::string::npos) return anim::findPath(transform(), path);
  if (namesStamp_ != lookupStamp()) {
    names_.clear();
    // A lambda can't name itself, so it receives itself as an argument. The return type is written
    // out because the recursive call comes before it could be deduced.
    auto walk = [&](auto& self, Transform& t) -> void {
      for (Transform* c : t.children()) {
        if (c->sceneObject().destroyed()) continue;
        // Points at the object's own name, not a copy, so the list may be read only while the
        // stamp it was built under still holds.
        names_.emplace_back(&c->sceneObject().name(), c);
        self(self, *c);
      }
    };
    walk(walk, transform());
    namesStamp_ = lookupStamp();
  }
  for (auto& [name, t] : names_)
    if (*name == path) return t;
  return nullptr;
}

// Writes the pose at time t. Needs targets_ and targetIds_ in step with the clip's tracks, as
// startClip leaves them.
void Animator::applyPose(double t) {
  for (size_t i = 0; i < clip_->tracks.size(); ++i) {
    Transform* tr = targets_[i];
    // An object may be destroyed while its clip plays, leaving tr dangling, so the id is resolved
    // before the pointer is used.
    if (!tr || !Object::resolve(targetIds_[i])) continue;
    if (tr == &transform() && !applyRootMotion) continue;
    const anim::Track& k = clip_->tracks[i];
    size_t n = k.times.size();
    // hi is the first key later than t. With keys at 0, 0.6 and 1.2, t = 0.9 gives hi = 2, so a =
    // 1, b = 2 and f = 0.5 before the curve. Before the first key or from the last one on, a
    // equals b and that key is held.
    size_t hi =
        static_cast<size_t>(std::upper_bound(k.times.begin(), k.times.end(), t) - k.times.begin());
    size_t a = hi == 0 ? 0 : hi - 1;
    size_t b = std::min(hi, n - 1);
    float f = 0;
    if (a != b && k.times[b] > k.times[a])
      f = anim::curveFraction(k.curve,
                              static_cast<float>((t - k.times[a]) / (k.times[b] - k.times[a])));
    switch (k.prop) {
      case anim::Prop::Position:
        tr->setLocalPosition(glm::mix(k.values[a], k.values[b], f));
        break;
      case anim::Prop::Scale:
        tr->setLocalScale(glm::mix(k.values[a], k.values[b], f));
        break;
      case anim::Prop::Rotation:
        tr->setLocalRotation(slerpShortest(k.rotations[a], k.rotations[b], f));
        break;
    }
  }
}

// Sends the events in (from, to], or [from, to] on the first stretch of a play.
void Animator::fireEvents(double from, double to, bool includeFrom) {
  // self turns null if a handler destroys this animator, and the copied pointer keeps the event
  // list alive if a handler replaces clip_.
  Ref<Animator> self(this);
  auto clip = clip_;
  for (const anim::Event& e : clip->events) {
    // The open start keeps an event from being sent twice: one at 0.5 goes out with the step that
    // ends at 0.5, not with the next, which begins there.
    bool inside = (includeFrom ? e.time >= from : e.time > from) && e.time <= to;
    if (!inside) continue;
    bool handled = sceneObject().sendMessage(e.function, Value(e.name));
    // A handler may destroy or disable this animator, or pick another clip.
    if (!self || clip_ != clip || restart_ || !isActiveAndEnabled()) return;
    if (!handled) {
      // The key leaves out the clip, so the same unanswered event in several clips is reported
      // once per animator.
      std::string key = "event|" + e.function + "|" + e.name;
      if (std::find(warned_.begin(), warned_.end(), key) == warned_.end()) {
        warned_.push_back(key);
        logWarning("Animator on " + sceneObject().path() + ": animation event '" + e.name + "' (" +
                   e.function + ") of clip '" + clip->name + "' has no receiver");
      }
    }
  }
}

void Animator::advance(float dt) {
  if (!ensureController()) return;
  // The flag is cleared before the clip starts, so a restart asked for by an event handler further
  // down stays pending for the next call.
  if (restart_) {
    restart_ = false;
    auto it = ctrl_->states.find(getInteger(ctrl_->parameter));
    if (it != ctrl_->states.end()) startClip(it->second);
  }
  if (!clip_) return;
  Ref<Animator> self(this);
  auto clip = clip_;
  // A negative speed counts as 0: clips pause and do not run backwards.
  double d = std::max(0.0, static_cast<double>(dt) * speed * clip->speed);
  bool includeFrom = !started_;
  started_ = true;
  // Tests self first, because the other checks read members of this animator.
  auto stillHere = [&] { return self && clip_ == clip && !restart_ && isActiveAndEnabled(); };

  if (!clip->loop || clip->length <= 0) {
    // A fresh clip moves on in the same call that starts it, so its first pose is at d, not at 0.
    // The end is clamped to the length.
    double to = std::min(time_ + d, clip->length);
    if (!done_) {
      double from = time_;
      // The playhead and pose are updated before the events go out, so a handler sees the state of
      // the moment it is told about.
      time_ = to;
      applyPose(time_);
      fireEvents(from, to, includeFrom);
      if (!stillHere()) return;
      // Once done, no further pose is written, which leaves the transforms free for other code
      // until a clip starts again.
      if (time_ >= clip->length) done_ = true;
    }
    return;
  }

  // Looping: each pass over the end sends that loop's last events, then the
  // next loop starts at 0 and sends its first ones.
  for (int guard = 0; guard < 1000; ++guard) {
    // With length 1.2, time_ = 1.0 and d = 0.5, the first pass runs 1.0 to 1.2 and leaves d = 0.3,
    // and the second runs 0 to 0.3. The guard caps one call at 1000 passes, and time beyond that
    // is dropped.
    double end = time_ + d;
    if (end < clip->length) {
      double from = time_;
      time_ = end;
      applyPose(time_);
      fireEvents(from, end, includeFrom);
      return;
    }
    double from = time_;
    d = end - clip->length;
    time_ = clip->length;
    applyPose(time_);
    fireEvents(from, clip->length, includeFrom);
    if (!stillHere()) return;
    // Reached only if no handler interfered; otherwise time_ stays at the length and the next call
    // wraps from there.
    time_ = 0;
    includeFrom = true;
  }
}

// ---------------------------------------------------------------------------
// [SECTION] AnimatorService
// ---------------------------------------------------------------------------
AnimatorService::AnimatorService(Engine& e) : engine_(e) {
  phase_ = engine_.addPhase(Phase::Animate, [this] { animate(); });
}

AnimatorService::~AnimatorService() {
  // The phase callback holds a pointer to this service, so it must go first.
  engine_.removePhase(phase_);
}

void AnimatorService::add(Animator* a) {
  animators_.push_back(a);
}

// Empties the slot and does not erase it: this may run from a handler inside animate(), whose
// index must stay valid.
void AnimatorService::remove(Animator* a) {
  for (auto& r : animators_)
    if (r.get() == a) r.reset();
}

// Both outcomes are remembered by path, so a broken file is read once and later callers get the
// stored error text. error is written only on failure.
std::shared_ptr<const anim::Controller> AnimatorService::controller(const std::string& path,
                                                                    std::string& error,
                                                                    bool* first) {
  if (first) *first = false;
  if (auto it = cache_.find(path); it != cache_.end()) return it->second;
  if (auto it = errors_.find(path); it != errors_.end()) {
    error = it->second;
    return nullptr;
  }
  if (first) *first = true;
  try {
    auto c = anim::parseController(engine_, path);
    cache_[path] = c;
    return c;
  } catch (const std::exception& e) {
    error = e.what();
    errors_[path] = error;
    return nullptr;
  }
}

void AnimatorService::animate() {
  float dt = engine_.time().deltaTime;
  // Index loop over a fixed count: an event may create animators.
  size_t n = animators_.size();
  for (size_t i = 0; i < n && i < animators_.size(); ++i) {
    // Fetched by index on each turn, because add() may move the vector's storage during an event.
    Animator* a = animators_[i].get();
    if (!a || !a->isActiveAndEnabled()) continue;
    engine_.invoke(*a, "Animator", [&] { a->advance(dt); });
  }
  // Empty slots are swept after the loop, when no index into the list is in use.
  animators_.erase(std::remove_if(animators_.begin(), animators_.end(),
                                  [](const Ref<Animator>& r) { return !r; }),
                   animators_.end());
}

}  // namespace gb
