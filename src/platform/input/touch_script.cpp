/*
 * Parses a touch script into timed actions and plays them into the finger service. Parsing checks
 * the whole text before it returns anything, so an error part way through yields no actions.
 * Loading then replaces the action list and sets the time that the script's own times count from.
 * Each run queues the actions that have come due, in file order, and lifts the taps begun by the
 * run before it, so it is meant to be called once per frame.
 */
#include "platform/input/touch_script.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "platform/core/errors.h"
#include "platform/core/log.h"

namespace gb {

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool parseNumber(const std::string& s, double& out) {
  // An empty string would pass the end check below, since strtod stops where it started, and would
  // read as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // The whole string has to be consumed, so "1.5x" fails, and so do "inf" and "nan".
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
      {"up", Key::Up},         {"down", Key::Down},     {"back", Key::Back},
  };
  for (auto& [s, k] : names)
    if (n == s) return k;
  // A lone "f" was already taken as the letter. "f11" parses as 11 and gives 1100 + 11 - 1 = 1110,
  // which is Key::F11; "f1.5" and "f13" fall through to Unknown.
  if (n.size() >= 2 && n[0] == 'f') {
    double v = 0;
    if (parseNumber(n.substr(1), v) && v >= 1 && v <= 12 && v == std::floor(v))
      return static_cast<Key>(static_cast<int>(Key::F1) + static_cast<int>(v) - 1);
  }
  return Key::Unknown;
}

std::vector<TouchScript::Action> TouchScript::parse(const std::string& text,
                                                    const std::string& name) {
  std::vector<Action> out;
  std::istringstream in(text);
  std::string line;
  int lineNo = 0;
  // Tracks the scripted finger from line to line, so that a second down, or a move or up without a
  // down, is refused here and not during play. Taps leave it alone.
  bool down = false;
  double last = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string body = line.substr(0, line.find('#'));
    // Text with Windows line ends leaves a carriage return here. The trimming of names below
    // strips only spaces and tabs, so it would otherwise become part of a tap's name.
    if (!body.empty() && body.back() == '\r') body.pop_back();
    // Always throws, so the code after a call to it can rely on the check having passed.
    auto fail = [&](const std::string& why) {
      throw ContentError(
          name + ":" + std::to_string(lineNo) + ": " + why + " in \"" + body +
          "\" (lines are: <seconds> down X Y | move X Y | up | tap NAME | key NAME)");
    };
    std::istringstream ls(body);
    std::vector<std::string> tok;
    for (std::string t; ls >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    Action a;
    a.line = lineNo;
    if (!parseNumber(tok[0], a.time) || a.time < 0) fail("the time must be seconds >= 0");
    // Equal times are allowed and keep their file order. Playback stops at the first action not
    // yet due, so it depends on this ordering.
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
      a.kind = Action::Down;
    } else if (verb == "move") {
      readXY();
      if (!down) fail("'move' needs the scripted finger down");
      a.kind = Action::Move;
    } else if (verb == "up") {
      if (tok.size() != 2) fail("'up' takes nothing more");
      if (!down) fail("'up' needs the scripted finger down");
      down = false;
      a.kind = Action::Up;
    } else if (verb == "tap" || verb == "key") {
      if (tok.size() < 3) fail("'" + verb + "' needs a name");
      // The name is the rest of the line: object names may hold spaces.
      size_t at = body.find(tok[1], body.find(tok[0]) + tok[0].size()) + tok[1].size();
      // For "2.0 tap Start Button" the search for the verb begins after "2.0", and what follows
      // it, trimmed, is "Start Button". Inner spaces and letter case are kept, since the name
      // comes from the line and not from the tokens.
      std::string rest = body.substr(at);
      rest.erase(0, rest.find_first_not_of(" \t"));
      rest.erase(rest.find_last_not_of(" \t") + 1);
      a.name = rest;
      if (verb == "tap") {
        a.kind = Action::Tap;
      } else {
        a.kind = Action::KeyPress;
        a.key = keyFromName(rest);
        if (a.key == Key::Unknown) fail("unknown key '" + rest + "'");
      }
    } else {
      fail("unknown action '" + tok[1] + "'");
    }
    out.push_back(std::move(a));
  }
  return out;
}

// Lifts still owed to taps are kept, so a tap from the previous script gets its up on the next
// run.
void TouchScript::load(std::vector<Action> actions, const std::string& name, double startTime) {
  actions_ = std::move(actions);
  next_ = 0;
  start_ = startTime;
  name_ = name;
}

bool TouchScript::finished() const {
  // The last tap counts as unfinished until its up has been queued.
  return next_ >= actions_.size() && tapUpsNextFrame_.empty();
}

void TouchScript::run(FingerService& fingers, Engine& engine, double now,
                      const FingerService::TapResolver& resolver) {
  // Taps lift one frame after they touched, so that the down and the up are
  // seen in different frames.
  for (int64_t id : tapUpsNextFrame_) fingers.queueUp(id, {}, FingerSource::Script);
  // Emptied before the loop adds this run's taps, which must wait for the next run.
  tapUpsNextFrame_.clear();
  double t = now - start_;
  // A long frame plays everything that came due during it. The small tolerance keeps rounding in
  // the subtraction from delaying an action by a frame.
  while (next_ < actions_.size() && actions_[next_].time <= t + 1e-9) {
    // The index moves on before the action is played, so a tap that finds no object is not tried
    // again.
    const Action& a = actions_[next_++];
    switch (a.kind) {
      case Action::Down:
        fingers.queueDown(0, a.pos, FingerSource::Script);
        break;
      case Action::Move:
        fingers.queueMove(0, a.pos, FingerSource::Script);
        break;
      case Action::Up:
        fingers.queueUp(0, {}, FingerSource::Script);
        break;
      case Action::KeyPress:
        fingers.queueKey(a.key);
        break;
      case Action::Tap: {
        std::optional<Vec2> p;
        if (resolver) engine.guard("touch script tap", [&] { p = resolver(a.name); });
        if (!p) {
          logWarning(name_ + ":" + std::to_string(a.line) + ": tap: no UI object named \"" +
                     a.name + "\" on the screen; skipped");
          break;
        }
        // Each tap gets a fresh id, so several taps in one run are separate fingers and each up
        // finds its own down.
        int64_t id = nextTapId_++;
        fingers.queueDown(id, *p, FingerSource::Script);
        tapUpsNextFrame_.push_back(id);
        break;
      }
    }
  }
}

}  // namespace gb
