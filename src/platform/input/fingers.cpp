#include "platform/input/fingers.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_touch.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/input/platform_events.h"

namespace gb {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Key keyFromSdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(k);
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(k);
  switch (k) {
    case SDLK_SPACE:
      return Key::Space;
    case SDLK_ESCAPE:
      return Key::Escape;
    case SDLK_RETURN:
      return Key::Return;
    case SDLK_BACKSPACE:
      return Key::Backspace;
    case SDLK_TAB:
      return Key::Tab;
    case SDLK_LEFT:
      return Key::Left;
    case SDLK_RIGHT:
      return Key::Right;
    case SDLK_UP:
      return Key::Up;
    case SDLK_DOWN:
      return Key::Down;
    default:
      break;
  }
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
  return Key::Unknown;
}

int64_t rawKey(FingerSource s, int64_t id) {
  // Touch ids are arbitrary 64-bit numbers; mixing the source in keeps the
  // sources apart without a second field.
  return static_cast<int64_t>((static_cast<uint64_t>(id) * 0x9E3779B97F4A7C15ull) ^
                              (static_cast<uint64_t>(s) << 56));
}

bool parseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(out);
}

}  // namespace

Key keyFromName(const std::string& nameIn) {
  std::string n = lower(nameIn);
  if (n.size() == 1) {
    char c = n[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<Key>(c);
    if (c == ' ') return Key::Space;
  }
  static const std::pair<const char*, Key> names[] = {
      {"space", Key::Space},   {"escape", Key::Escape}, {"esc", Key::Escape},
      {"return", Key::Return}, {"enter", Key::Return},  {"backspace", Key::Backspace},
      {"tab", Key::Tab},       {"left", Key::Left},     {"right", Key::Right},
      {"up", Key::Up},         {"down", Key::Down},
  };
  for (auto& [s, k] : names)
    if (n == s) return k;
  if (n.size() >= 2 && n[0] == 'f') {
    double v = 0;
    if (parseNumber(n.substr(1), v) && v >= 1 && v <= 12 && v == std::floor(v))
      return static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(v) - 1);
  }
  return Key::Unknown;
}

// ---------------------------------------------------------------------------
// FingerService
// ---------------------------------------------------------------------------
FingerService::FingerService(Engine& engine) : engine_(engine) {
  phase_ = engine_.addPhase(Phase::Input, [this] { inputPhase(); });
  eventsListener_ =
      engine_.service<PlatformEvents>().listen([this](const SDL_Event& e) { onPlatformEvent(&e); });
}

FingerService::~FingerService() {
  engine_.removePhase(phase_);
  if (auto* pe = engine_.findService<PlatformEvents>()) pe->unlisten(eventsListener_);
}

int FingerService::subscribe(FingerEvent event, Handler handler, Component* owner,
                             FingerFilter filter) {
  Sub s;
  s.filter = filter;
  s.handle = nextHandle_++;
  s.event = event;
  s.fn = std::move(handler);
  s.hasOwner = owner != nullptr;
  s.owner = owner;
  subs_.push_back(std::move(s));
  return subs_.back().handle;
}

void FingerService::unsubscribe(int handle) {
  if (handle <= 0) return;
  for (auto& s : subs_)
    if (s.handle == handle) s.removed = true;
  if (delivering_ == 0)
    subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [](const Sub& s) { return s.removed; }),
                subs_.end());
}

int FingerService::subscriberCount() const {
  int n = 0;
  for (auto& s : subs_) n += !s.removed && (!s.hasOwner || s.owner);
  return n;
}

bool FingerService::keyDown(Key key) const {
  return std::find(keysDown_.begin(), keysDown_.end(), static_cast<int>(key)) != keysDown_.end();
}

bool FingerService::keyHeld(Key key) const {
  return std::find(keysHeld_.begin(), keysHeld_.end(), static_cast<int>(key)) != keysHeld_.end();
}

void FingerService::queueDown(int id, Vec2 screen, FingerSource source) {
  queue_.push_back({Raw::Down, rawKey(source, id), source, screen, true});
}
void FingerService::queueMove(int id, Vec2 screen, FingerSource source) {
  queue_.push_back({Raw::Move, rawKey(source, id), source, screen, true});
}
void FingerService::queueUp(int id, std::optional<Vec2> screen, FingerSource source) {
  queue_.push_back(
      {Raw::Up, rawKey(source, id), source, screen.value_or(Vec2(0.0f)), screen.has_value()});
}
void FingerService::queueKey(Key key) {
  if (key != Key::Unknown) pendingKeys_.push_back(static_cast<int>(key));
}

void FingerService::onPlatformEvent(const void* raw) {
  const SDL_Event& e = *static_cast<const SDL_Event*>(raw);
  const float w = static_cast<float>(engine_.screenWidth());
  const float h = static_cast<float>(engine_.screenHeight());
  auto push = [&](Raw::Kind k, FingerSource s, int64_t id, Vec2 p, bool hasPos) {
    queue_.push_back({k, rawKey(s, id), s, p, hasPos});
  };
  // Mouse events come in window points; the screen is in drawable pixels
  // (twice as many on a high-DPI screen).
  auto mousePixels = [&](Uint32 windowId, int x, int y) {
    float sx = 1.0f, sy = 1.0f;
    if (SDL_Window* win = windowId ? SDL_GetWindowFromID(windowId) : nullptr) {
      int ww = 0, wh = 0;
      SDL_GetWindowSize(win, &ww, &wh);
      if (ww > 0 && wh > 0) {
        sx = w / static_cast<float>(ww);
        sy = h / static_cast<float>(wh);
      }
    }
    return Vec2(static_cast<float>(x) * sx, h - static_cast<float>(y) * sy);
  };
  switch (e.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // the mouse, already a finger
      // Touch coordinates are 0..1 from the top-left.
      Vec2 p(e.tfinger.x * w, (1.0f - e.tfinger.y) * h);
      int64_t id = static_cast<int64_t>(e.tfinger.fingerId) ^
                   (static_cast<int64_t>(e.tfinger.touchId) << 20);
      Raw::Kind k = e.type == SDL_FINGERDOWN ? Raw::Down
                    : e.type == SDL_FINGERUP ? Raw::Up
                                             : Raw::Move;
      push(k, FingerSource::Touch, id, p, true);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
      push(e.type == SDL_MOUSEBUTTONDOWN ? Raw::Down : Raw::Up, FingerSource::Mouse, 0,
           mousePixels(e.button.windowID, e.button.x, e.button.y), true);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) break;
      push(Raw::Move, FingerSource::Mouse, 0,
           mousePixels(e.motion.windowID, e.motion.x, e.motion.y), true);
      break;
    case SDL_KEYDOWN: {
      if (e.key.repeat) break;
      Key k = keyFromSdl(e.key.keysym.sym);
      if (k == Key::Unknown) break;
      pendingKeys_.push_back(static_cast<int>(k));
      if (!keyHeld(k)) keysHeld_.push_back(static_cast<int>(k));
      if (k == Key::Space && spaceBarIsFinger)
        push(Raw::Down, FingerSource::Keyboard, 0, Vec2(w * 0.5f, h * 0.5f), true);
      break;
    }
    case SDL_KEYUP: {
      Key k = keyFromSdl(e.key.keysym.sym);
      keysHeld_.erase(std::remove(keysHeld_.begin(), keysHeld_.end(), static_cast<int>(k)),
                      keysHeld_.end());
      if (k == Key::Space) push(Raw::Up, FingerSource::Keyboard, 0, Vec2(0.0f), false);
      break;
    }
    default:
      break;
  }
}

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
  runScript();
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
        active_.push_back(a);
        fingers_.push_back(a.finger);
        deliver(FingerEvent::Down, a.finger);
        break;
      }
      case Raw::Move:
        if (it != active_.end()) it->finger.screenPosition = r.pos;
        break;
      case Raw::Up: {
        if (it == active_.end()) break;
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

  for (size_t i = 0; i < active_.size(); ++i) {
    Finger f = active_[i].finger;
    int64_t key = active_[i].key;
    deliver(FingerEvent::Update, f);
    // A handler may have changed the list; find the finger again.
    for (auto& a : active_)
      if (a.key == key) a.finger.lastScreenPosition = a.finger.screenPosition;
  }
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
  std::vector<ScriptAction> out;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  bool down = false;
  double last = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string body = line.substr(0, line.find('#'));
    if (!body.empty() && body.back() == '\r') body.pop_back();
    auto fail = [&](const std::string& why) {
      throw ContentError(
          name + ":" + std::to_string(lineNo) + ": " + why + " in \"" + body +
          "\" (lines are: <seconds> down X Y | move X Y | up | tap NAME | key NAME)");
    };
    std::istringstream ls(body);
    std::vector<std::string> tok;
    for (std::string t; ls >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    ScriptAction a;
    a.line = lineNo;
    if (!parseNumber(tok[0], a.time) || a.time < 0) fail("the time must be seconds >= 0");
    if (a.time + 1e-12 < last) fail("the time goes backwards");
    last = a.time;
    if (tok.size() < 2) fail("an action is missing");
    const std::string verb = lower(tok[1]);
    auto readXY = [&] {
      double x = 0, y = 0;
      if (tok.size() != 4 || !parseNumber(tok[2], x) || !parseNumber(tok[3], y))
        fail("'" + verb + "' needs two numbers, X and Y in pixels");
      a.pos = Vec2(static_cast<float>(x), static_cast<float>(y));
    };
    if (verb == "down") {
      readXY();
      if (down) fail("the scripted finger is already down");
      down = true;
      a.kind = ScriptAction::Down;
    } else if (verb == "move") {
      readXY();
      if (!down) fail("'move' needs the scripted finger down");
      a.kind = ScriptAction::Move;
    } else if (verb == "up") {
      if (tok.size() != 2) fail("'up' takes nothing more");
      if (!down) fail("'up' needs the scripted finger down");
      down = false;
      a.kind = ScriptAction::Up;
    } else if (verb == "tap" || verb == "key") {
      if (tok.size() < 3) fail("'" + verb + "' needs a name");
      // The name is the rest of the line: object names may hold spaces.
      size_t at = body.find(tok[1], body.find(tok[0]) + tok[0].size()) + tok[1].size();
      std::string rest = body.substr(at);
      rest.erase(0, rest.find_first_not_of(" \t"));
      rest.erase(rest.find_last_not_of(" \t") + 1);
      a.name = rest;
      if (verb == "tap") {
        a.kind = ScriptAction::Tap;
      } else {
        a.kind = ScriptAction::KeyPress;
        a.key = keyFromName(rest);
        if (a.key == Key::Unknown) fail("unknown key '" + rest + "'");
      }
    } else {
      fail("unknown action '" + tok[1] + "'");
    }
    out.push_back(std::move(a));
  }
  script_ = std::move(out);
  scriptNext_ = 0;
  scriptStart_ = engine_.time().unscaledTime;
  scriptName_ = name;
}

bool FingerService::scriptFinished() const {
  return scriptNext_ >= script_.size() && tapUpsNextFrame_.empty();
}

void FingerService::runScript() {
  // Taps lift one frame after they touched, so that the down and the up are
  // seen in different frames.
  for (int64_t id : tapUpsNextFrame_) queueUp(static_cast<int>(id), {}, FingerSource::Script);
  tapUpsNextFrame_.clear();
  double now = engine_.time().unscaledTime - scriptStart_;
  while (scriptNext_ < script_.size() && script_[scriptNext_].time <= now + 1e-9) {
    const ScriptAction& a = script_[scriptNext_++];
    switch (a.kind) {
      case ScriptAction::Down:
        queueDown(0, a.pos, FingerSource::Script);
        break;
      case ScriptAction::Move:
        queueMove(0, a.pos, FingerSource::Script);
        break;
      case ScriptAction::Up:
        queueUp(0, {}, FingerSource::Script);
        break;
      case ScriptAction::KeyPress:
        queueKey(a.key);
        break;
      case ScriptAction::Tap: {
        std::optional<Vec2> p;
        if (tapResolver_) engine_.guard("touch script tap", [&] { p = tapResolver_(a.name); });
        if (!p) {
          logWarning(scriptName_ + ":" + std::to_string(a.line) + ": tap: no UI object named \"" +
                     a.name + "\" on the screen; skipped");
          break;
        }
        int id = nextTapId_++;
        queueDown(id, *p, FingerSource::Script);
        tapUpsNextFrame_.push_back(id);
        break;
      }
    }
  }
}

}  // namespace gb
