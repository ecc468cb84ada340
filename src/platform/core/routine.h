#pragma once
// Routines: C++20 coroutines hosted by a component. A routine runs at once up
// to its first wait; the scheduler resumes it in the routine phase of a later
// frame. Waits count scaled time. Destroying or deactivating the host drops
// its routines without resuming them (their frames are destroyed).
//
//   Routine blink(Ref<Image> img) {
//     co_await WaitForSeconds{0.5f};
//     img->setEnabled(false);
//   }
//   host.startRoutine(blink(img));
#include <exception>
#include <functional>
#include <memory>
#include <vector>
#include "platform/core/coroutine.h"

#include "platform/core/object.h"

namespace gb {

class Engine;
class Component;

struct WaitForSeconds {
  float seconds;
};
// Resumes in the next frame's routine phase.
struct NextFrame {};
// Resumes in the first routine phase in which the predicate holds.
struct WaitUntil {
  std::function<bool()> predicate;
};

class Routine {
 public:
  struct promise_type {
    enum class Kind { None, Seconds, Frame, Until };
    Kind kind = Kind::None;
    double resumeAt = 0;
    int64_t waitFrame = 0;
    std::function<bool()> until;
    std::exception_ptr error;
    Engine* engine = nullptr;

    Routine get_return_object() {
      return Routine(coro::coroutine_handle<promise_type>::from_promise(*this));
    }
    coro::suspend_always initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
    coro::suspend_always await_transform(WaitForSeconds w);
    coro::suspend_always await_transform(NextFrame);
    coro::suspend_always await_transform(WaitUntil w);
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : h_(h) {}
  Routine(Routine&& o) noexcept : h_(o.h_) { o.h_ = {}; }
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = o.h_;
      o.h_ = {};
    }
    return *this;
  }
  ~Routine() {
    if (h_) h_.destroy();
  }
  Handle release() {
    Handle h = h_;
    h_ = {};
    return h;
  }

 private:
  Handle h_;
};

// Per-engine list of running routines.
class RoutineScheduler {
 public:
  explicit RoutineScheduler(Engine& e) : engine_(e) {}
  ~RoutineScheduler();
  void start(Component& host, Routine r);
  // Drops every routine of `host` (destroyed or deactivated).
  void stopAll(const Component& host);
  // The routine phase: resumes every routine whose wait is over.
  void update();
  size_t count() const;

 private:
  struct Entry {
    ObjectId host;
    Routine::Handle handle;
    bool running = false;
    bool dead = false;
  };
  // Runs the routine until its next wait; false when it ended.
  bool step(Entry& e);
  Engine& engine_;
  std::vector<std::unique_ptr<Entry>> entries_;
};

}  // namespace gb
