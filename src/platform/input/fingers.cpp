// The finger state machine: raw input from the backends (sdl_fingers.cpp,
// touch_script.cpp, code) becomes fingers with stable indices and reaches
// the subscribers in the input phase.
#include "platform/input/fingers.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/core/errors.h"
#include "platform/core/scene_object.h"
#include "platform/input/sdl_fingers.h"
#include "platform/input/touch_script.h"

namespace gb {

namespace {

// Multiplying by an odd constant maps 64-bit ids one to one, so two ids of one source never share
// a key. Mouse and keyboard both use id 0: the product is 0, and the source in the top byte gives
// 1 << 56 and 2 << 56.
int64_t rawKey(FingerSource s, int64_t id) {
  // Touch ids are arbitrary 64-bit numbers; mixing the source in keeps the
  // sources apart without a second field.
  return static_cast<int64_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) ^
                              (static_cast<uint64_t>(s) << 56));
}

}  // namespace

// ---------------------------------------------------------------------------
// FingerService
// ---------------------------------------------------------------------------
FingerService::FingerService(Engine& engine)
    : engine_(engine), script_(std::make_unique<TouchScript>()) {
  phase_ = engine_.addPhase(Phase::Input, [this] { inputPhase(); });
  eventsListener_ = attachSdlFingers(engine_, *this);
}

FingerService::~FingerService() {
  // Both callbacks refer to this service, so they must be gone before it is.
  engine_.removePhase(phase_);
  detachSdlFingers(engine_, eventsListener_);
}

int FingerService::subscribe(FingerEvent event, Handler handler, Component* owner,
                             FingerFilter filter) {
  Sub s;
  s.filter = filter;
  s.handle = nextHandle_++;
  s.event = event;
  s.fn = std::move(handler);
  // Kept apart from the reference, so that deliver can tell a destroyed owner from a subscription
  // that had none.
  s.hasOwner = owner != nullptr;
  s.owner = owner;
  subs_.push_back(std::move(s));
  return subs_.back().handle;
}

void FingerService::unsubscribe(int handle) {
  if (handle <= 0) return;
  // While deliver runs, entries are only marked, because erasing would shift the indices it walks
  // by. The outermost deliver sweeps them out.
  for (auto& s : subs_)
    if (s.handle == handle) s.removed = true;
  if (delivering_ == 0)
    subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [](const Sub& s) { return s.removed; }),
                subs_.end());
}

int FingerService::subscriberCount() const {
  int n = 0;
  // A subscription whose owner is gone can stay in the list until its next event, so it is left
  // out of the count.
  for (auto& s : subs_) n += !s.removed && (!s.hasOwner || s.owner);
  return n;
}

bool FingerService::keyDown(Key key) const {
  return std::find(keysDown_.begin(), keysDown_.end(), static_cast<int>(key)) != keysDown_.end();
}

bool FingerService::keyHeld(Key key) const {
  return std::find(keysHeld_.begin(), keysHeld_.end(), static_cast<int>(key)) != keysHeld_.end();
}

void FingerService::queueDown(int64_t id, Vec2 screen, FingerSource source) {
  queue_.push_back({Raw::Down, rawKey(source, id), source, screen, true});
}
void FingerService::queueMove(int64_t id, Vec2 screen, FingerSource source) {
  queue_.push_back({Raw::Move, rawKey(source, id), source, screen, true});
}
void FingerService::queueUp(int64_t id, std::optional<Vec2> screen, FingerSource source) {
  // Without a position the finger lifts where it last was; the zero vector is a filler that hasPos
  // tells inputPhase to ignore.
  queue_.push_back(
      {Raw::Up, rawKey(source, id), source, screen.value_or(Vec2(0.0f)), screen.has_value()});
}
void FingerService::queueKey(Key key) {
  if (key != Key::Unknown) pendingKeys_.push_back(static_cast<int>(key));
}

void FingerService::keyboardDown(Key k) {
  // The held state below changes at once, while this down shows in keyDown from the next input
  // phase.
  pendingKeys_.push_back(static_cast<int>(k));
  if (!keyHeld(k)) keysHeld_.push_back(static_cast<int>(k));
  if (k == Key::Space && spaceBarIsFinger)
    queueDown(0,
              Vec2(static_cast<float>(engine_.screenWidth()) * 0.5f,
                   static_cast<float>(engine_.screenHeight()) * 0.5f),
              FingerSource::Keyboard);
}

void FingerService::keyboardUp(Key k) {
  keysHeld_.erase(std::remove(keysHeld_.begin(), keysHeld_.end(), static_cast<int>(k)),
                  keysHeld_.end());
  // Sent whatever spaceBarIsFinger says now, so a finger that went down before the switch was
  // cleared still lifts. inputPhase drops an up that has no finger.
  if (k == Key::Space) queueUp(0, {}, FingerSource::Keyboard);
}

// The lowest index that no finger on the screen has: with 0 and 2 in use it returns 1.
int FingerService::freeIndex() const {
  for (int i = 0;; ++i) {
    bool used = false;
    for (auto& a : active_) used = used || a.finger.index == i;
    if (!used) return i;
  }
}

void FingerService::deliver(FingerEvent ev, const Finger& f) {
  ++delivering_;
  static const char* hooks[] = {"FingerDown", "FingerUpdate", "FingerUp"};
  size_t n = subs_.size();  // handlers added now start with the next event
  for (size_t i = 0; i < n; ++i) {
    // The flag is read on each pass, so a handler that unsubscribes a later one stops it within
    // this same event.
    if (subs_[i].removed || subs_[i].event != ev) continue;
    if (f.startedOverUi && ignoreFingersOverUi && subs_[i].filter == FingerFilter::Default)
      continue;
    Handler fn = subs_[i].fn;  // the list may grow while it runs
    if (subs_[i].hasOwner) {
      Component* owner = subs_[i].owner.get();
      if (!owner) {
        subs_[i].removed = true;
        continue;
      }
      engine_.invoke(*owner, hooks[static_cast<int>(ev)], [&] { fn(f); });
    } else {
      engine_.guard(std::string("finger handler ") + hooks[static_cast<int>(ev)], [&] { fn(f); });
    }
  }
  if (--delivering_ == 0)
    subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [](const Sub& s) { return s.removed; }),
                subs_.end());
}

void FingerService::inputPhase() {
  // The script plays first, so that its keys and touches are queued before the swaps below and
  // count in this frame.
  script_->run(*this, engine_, engine_.time().unscaledTime, tapResolver_);
  keysDown_.swap(pendingKeys_);
  pendingKeys_.clear();

  std::vector<Raw> events;
  events.swap(queue_);  // handlers that queue input get it next frame
  for (const Raw& r : events) {
    auto it = std::find_if(active_.begin(), active_.end(),
                           [&](const Active& a) { return a.key == r.key; });
    switch (r.kind) {
      case Raw::Down: {
        if (it != active_.end()) {  // a second down of the same finger: a move
          it->finger.screenPosition = r.pos;
          break;
        }
        Active a;
        a.key = r.key;
        a.finger.index = freeIndex();
        a.finger.source = r.source;
        a.finger.screenPosition = a.finger.startScreenPosition = a.finger.lastScreenPosition =
            r.pos;
        a.finger.downTime = engine_.time().unscaledTime;
        a.finger.startedOverUi = r.source != FingerSource::Keyboard && uiQuery_ && uiQuery_(r.pos);
        // Listed before the handlers run, so that fingers() already holds the new finger inside
        // them.
        active_.push_back(a);
        fingers_.push_back(a.finger);
        deliver(FingerEvent::Down, a.finger);
        break;
      }
      case Raw::Move:
        // Moves send no event of their own: with a last position of x 100, moves to 110 and 130 in
        // one frame give a single update with a delta of 30.
        if (it != active_.end()) it->finger.screenPosition = r.pos;
        break;
      case Raw::Up: {
        if (it == active_.end()) break;
        // A copy, because the finger leaves both lists before delivery: inside the up handlers
        // fingers() no longer holds it.
        Finger f = it->finger;
        if (r.hasPos) f.screenPosition = r.pos;
        f.up = true;
        active_.erase(it);
        fingers_.clear();
        for (auto& a : active_) fingers_.push_back(a.finger);
        deliver(FingerEvent::Up, f);
        break;
      }
    }
  }

  // lastScreenPosition catches up only after the handlers, so screenDelta() inside them covers the
  // movement since the previous update. A down at x 640 and a move to 700 in one frame give a
  // first delta of 60.
  for (size_t i = 0; i < active_.size(); ++i) {
    Finger f = active_[i].finger;
    int64_t key = active_[i].key;
    deliver(FingerEvent::Update, f);
    // A handler may have changed the list; find the finger again.
    for (auto& a : active_)
      if (a.key == key) a.finger.lastScreenPosition = a.finger.screenPosition;
  }
  // Moves and updates changed active_ alone; this brings the public copy level with it.
  fingers_.clear();
  for (auto& a : active_) fingers_.push_back(a.finger);
}

// ---------------------------------------------------------------------------
// Touch script
// ---------------------------------------------------------------------------
void FingerService::loadScript(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ContentError(file + ": cannot read the touch script");
  std::ostringstream ss;
  ss << in.rdbuf();
  loadScriptText(ss.str(), file);
}

void FingerService::loadScriptText(const std::string& text, const std::string& name) {
  // Parsed first: nothing of a bad script replaces the one playing.
  script_->load(TouchScript::parse(text, name), name, engine_.time().unscaledTime);
}

bool FingerService::scriptFinished() const {
  return script_->finished();
}

}  // namespace gb
