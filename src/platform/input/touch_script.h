#pragma once
// The touch-script backend: reads a touch script (the format is in
// fingers.h) and plays it into the finger service as raw input from the
// scripted finger, at the times it names.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/fingers.h"

namespace gb {

class TouchScript {
 public:
  struct Action {
    double time;
    enum Kind { Down, Move, Up, Tap, KeyPress } kind;
    Vec2 pos;
    std::string name;
    Key key = Key::Unknown;
    int line;
  };
  // Throws ContentError "NAME:LINE: ..." on the first malformed line.
  static std::vector<Action> parse(const std::string& text, const std::string& name);

  // Replaces the timeline; its times count from `startTime` (unscaled).
  void load(std::vector<Action> actions, const std::string& name, double startTime);
  bool finished() const;
  // Queues every action due by `now` (unscaled seconds), and the lifts of
  // the taps queued in the previous call.
  void run(FingerService& fingers, Engine& engine, double now,
           const FingerService::TapResolver& resolver);

 private:
  std::vector<Action> actions_;
  size_t next_ = 0;
  double start_ = 0;
  std::string name_;
  std::vector<int64_t> tapUpsNextFrame_;
  int64_t nextTapId_ = 1;
};

}  // namespace gb
