/*
 * Runs coroutines on the frame clock. A co_await records in the promise what to wait for and the
 * current frame, then suspends; update later tests that record and resumes the body through step.
 * stopAll only marks entries dead. The coroutine frames are destroyed at the end of update or with
 * the scheduler, so a routine can stop its own host while it runs.
 */
#include "platform/core/routine.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace gb {

coro::suspend_always Routine::promise_type::await_transform(WaitForSeconds w) {
  kind = Kind::Seconds;
  // Waiting 0.5 s at time 10.0 stores 10.5; the first update of a later frame whose time reaches
  // that resumes the body.
  resumeAt = engine->time().time + w.seconds;
  waitFrame = engine->time().frameCount;
  return {};
}
coro::suspend_always Routine::promise_type::await_transform(NextFrame) {
  kind = Kind::Frame;
  waitFrame = engine->time().frameCount;
  return {};
}
coro::suspend_always Routine::promise_type::await_transform(WaitUntil w) {
  kind = Kind::Until;
  until = std::move(w.predicate);
  waitFrame = engine->time().frameCount;
  return {};
}

RoutineScheduler::~RoutineScheduler() {
  for (auto& e : entries_)
    if (e->handle) e->handle.destroy();
}

size_t RoutineScheduler::count() const {
  size_t n = 0;
  for (auto& e : entries_)
    if (!e->dead) ++n;
  return n;
}

bool RoutineScheduler::step(Entry& e) {
  auto& p = e.handle.promise();
  p.kind = Routine::promise_type::Kind::None;
  e.running = true;
  detail::CallbackScope scope;
  e.handle.resume();
  e.running = false;
  // An exception that left the body was caught into the promise and surfaces here. It is logged
  // and ends this routine, while update goes on with the others.
  if (p.error) {
    std::exception_ptr err = p.error;
    p.error = nullptr;
    // Looked up by id because the body may have destroyed its host.
    auto* host = static_cast<Component*>(Object::resolve(e.host));
    std::string where = host ? host->describe() : std::string("<destroyed host>");
    try {
      std::rethrow_exception(err);
    } catch (const FollowOnError& ex) {
      Engine::logException(where, "routine", ex.what(), &ex);
    } catch (const std::exception& ex) {
      Engine::logException(where, "routine", ex.what());
    } catch (...) {
      Engine::logException(where, "routine", "unknown exception");
    }
    return false;
  }
  return !e.handle.done();
}

void RoutineScheduler::start(Component& host, Routine r) {
  Routine::Handle h = r.release();
  if (!h) return;
  // Must be set before the first step: each await_transform reads the time through it.
  h.promise().engine = &engine_;
  auto e = std::make_unique<Entry>();
  e->host = host.id();
  e->handle = h;
  // Stays valid if the body starts more routines and entries_ grows, since the vector holds
  // pointers.
  Entry* raw = e.get();
  entries_.push_back(std::move(e));
  // The body runs at once up to its first wait.
  if (!step(*raw) && !raw->dead) raw->dead = true;
}

void RoutineScheduler::stopAll(const Component& host) {
  for (auto& e : entries_)
    if (e->host == host.id()) e->dead = true;
}

void RoutineScheduler::update() {
  const Time& t = engine_.time();
  // Routines started during the loop land past n; start has already run them to their first wait.
  size_t n = entries_.size();
  for (size_t i = 0; i < n; ++i) {
    Entry& e = *entries_[i];
    if (e.dead || !e.handle) continue;
    auto& p = e.handle.promise();
    using K = Routine::promise_type::Kind;
    if (p.waitFrame >= t.frameCount) continue;  // never in the frame it waited
    bool ready = false;
    switch (p.kind) {
      case K::Seconds:
        ready = t.time + 1e-9 >= p.resumeAt;
        break;
      case K::Frame:
        ready = true;
        break;
      case K::Until:
        // An empty predicate counts as met.
        ready = !p.until || p.until();
        break;
      case K::None:
        ready = true;
        break;
    }
    if (e.dead) continue;  // the predicate may have destroyed the host
    if (ready && !step(e)) e.dead = true;
  }
  // Drop finished routines (not while one of them is on the stack).
  for (auto& e : entries_)
    if (e->dead && !e->running && e->handle) {
      e->handle.destroy();
      e->handle = {};
    }
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [](auto& e) { return !e->handle && !e->running; }),
                 entries_.end());
}

}  // namespace gb
