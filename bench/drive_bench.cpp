// The car of Scenes/drive on its road, at full throttle.
//
// BM_DriveFixedStep: one fixed step of the car alone: the controller's Move
// and CapSpeed (drive split, down-force, traction control), then the physics
// step (four raycast wheels with suspension and grip, Bullet).
// BM_DriveFrame: one whole headless frame holding one fixed step: input, the
// driver, the timer, the HUD and the camera as well.
// The car is put back at the start every 15 s of driving, outside the timing,
// so it is always somewhere on the road.
// BM_DriveFirstFrame: the scene's first frame (one fixed step) after it
// loaded in a new engine; load_ms is the load itself. The first frame must
// not be where the road's collider is built.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "driving/drive_run.h"
#include "platform/core/core.h"
#include "platform/input/gamepad.h"
#include "platform/physics/physics.h"
#include "platform/render/renderer.h"
#include "vehicle/motor_controller.h"

namespace {

constexpr float kStep = 0.02f;
constexpr int kResetEvery = 750;

struct DriveWorld {
  gb::Engine engine;
  gb::DriveRun* run = nullptr;
  gb::MotorController* motor = nullptr;
  DriveWorld() {
    engine.service<gb::Renderer>().visibilityOnly = true;
    engine.scene().loadScene("Scenes/drive");
    run = engine.scene().findObjectOfType<gb::DriveRun>();
    motor = run->motor();
    gb::Gamepads::of(engine).inject(0, 1);  // full throttle
    engine.frame(kStep);                    // starts, and the first step
  }
};

void BM_DriveFixedStep(benchmark::State& state) {
  DriveWorld w;
  gb::PhysicsWorld& physics = w.engine.service<gb::PhysicsWorld>();
  int n = 0;
  for (auto _ : state) {
    w.motor->Move(1, 0, 0);
    w.motor->CapSpeed();
    physics.step(kStep);
    if (++n % kResetEvery == 0) {
      state.PauseTiming();
      w.run->restart();
      physics.syncNow();
      state.ResumeTiming();
    }
  }
  state.counters["z"] = w.run->car->transform().position().z;
}
BENCHMARK(BM_DriveFixedStep);

void BM_DriveFrame(benchmark::State& state) {
  DriveWorld w;
  int n = 0;
  for (auto _ : state) {
    w.engine.frame(kStep);
    if (++n % kResetEvery == 0) {
      state.PauseTiming();
      w.run->restart();
      state.ResumeTiming();
    }
  }
  state.counters["finished"] = w.run->state() == gb::DriveRun::State::Finished;
}
BENCHMARK(BM_DriveFrame);

void BM_DriveFirstFrame(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double load = 0;
  int n = 0;
  for (auto _ : state) {
    auto engine = std::make_unique<gb::Engine>();
    engine->service<gb::Renderer>().visibilityOnly = true;
    auto t0 = Clock::now();
    engine->scene().loadScene("Scenes/drive");
    auto t1 = Clock::now();
    engine->frame(kStep);
    auto t2 = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    load += std::chrono::duration<double, std::milli>(t1 - t0).count();
    ++n;
  }
  state.counters["load_ms"] = load / std::max(n, 1);
}
BENCHMARK(BM_DriveFirstFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
