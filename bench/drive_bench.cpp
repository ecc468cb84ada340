// The car of Scenes/drive on its road, at full throttle.
//
// BM_DriveFixedStep: one fixed step of the car alone: the controller's Move
// and CapSpeed (drive split, down-force, traction control), then the physics
// step (four raycast wheels with suspension and grip, Bullet).
// BM_DriveFrame: one whole headless frame holding one fixed step: input, the
// driver, the timer, the HUD and the camera as well.
// The car is put back at the start every 15 s of driving, outside the timing,
// so it is always somewhere on the road.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
