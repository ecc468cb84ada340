// Scenes/drive headless with its real content: scripted fingers and an
// injected controller drive the car from the start gate to the finish.
#include <gtest/gtest.h>

#include "driving/car_driver.h"
#include "driving/drive_run.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/input/gamepad.h"
#include "platform/physics/physics.h"
#include "platform/prefs/prefs.h"
#include "platform/render/renderer.h"
#include "platform/ui/rect_transform.h"
#include "prefs/temp_dir.h"
#include "vehicle/motor_controller.h"

namespace gb {
namespace {

class DriveScene : public ::testing::Test {
 protected:
  gbtest::TempDir data;
  std::unique_ptr<Engine> engine;
  DriveRun* run = nullptr;
  MotorController* motor = nullptr;
  Rigidbody* body = nullptr;
  // Over every frame of the drive.
  float lowestUp = 1;
  float fastest = 0;

  void boot() {
    EngineOptions o;
    o.dataDir = data.path();
    engine = std::make_unique<Engine>(o);
    engine->service<Renderer>().visibilityOnly = true;
    engine->scene().loadScene("Scenes/drive");
    run = engine->scene().findObjectOfType<DriveRun>();
    ASSERT_NE(run, nullptr);
    motor = run->motor();
    ASSERT_NE(motor, nullptr);
    body = motor->m_Rigidbody.get();
    ASSERT_NE(body, nullptr);
  }
  template <class F>
  bool runUntil(double seconds, F done) {
    for (int i = 0; i < static_cast<int>(seconds * 60); ++i) {
      if (done()) return true;
      engine->frame(Engine::kHeadlessFrame);
      lowestUp = std::min(lowestUp, run->car->transform().up().y);
      fastest = std::max(fastest, glm::length(body->velocity()));
    }
    return done();
  }
  bool finished() const { return run->state() == DriveRun::State::Finished; }
  // The most one fixed step can add on top of the capped speed: full drive
  // force and gravity for 0.02 s.
  float oneStepOverTop() const {
    float drive = motor->m_FullTorqueOverAllWheels / motor->m_WheelColliders[2]->radius;
    return (drive / body->mass + 9.81f) * engine->time().fixedDeltaTime;
  }
};

// The road's shape (its tree and edge table) is built as the scene loads:
// the first step takes it ready instead of spending a long frame on it.
TEST_F(DriveScene, TheRoadsShapeIsBuiltAsTheSceneLoads) {
  boot();
  PhysicsWorld& w = engine->service<PhysicsWorld>();
  const int built = w.meshShapesBuilt();
  EXPECT_GE(built, 1) << "the road, while loading";
  engine->frame(Engine::kHeadlessFrame);
  EXPECT_EQ(w.meshShapesBuilt(), built) << "nothing built in the first step";
  // The car stands on that road.
  RaycastHit hit;
  EXPECT_TRUE(w.raycast(run->car->transform().position() + Vec3(0, 2, 0), {0, -1, 0}, hit, 10));
}

TEST_F(DriveScene, HoldingTheRightHalfDrivesFromStartToFinishUprightAndUnderTheCap) {
  boot();
  FingerService::of(*engine).loadScriptText("0.1 down 1000 360\n", "gas.touch");
  LogCapture log(true);
  ASSERT_TRUE(runUntil(90, [&] { return finished(); }))
      << "no finish; car at z " << run->car->transform().position().z;
  EXPECT_GT(lowestUp, 0.5f) << "the car nearly turned over";
  EXPECT_FALSE(run->flipped());
  const float top = motor->MaxSpeed() / MotorController::unitFactor(motor->m_SpeedType);
  EXPECT_LE(fastest, top + oneStepOverTop());
  EXPECT_GT(fastest, top * 0.95f);  // the course is long enough to reach it
  EXPECT_GT(run->elapsed(), 10);
  EXPECT_LT(run->elapsed(), 60);
  ASSERT_EQ(log.count("drive: finished in"), 1);
  // The best time is stored, and the car is held after the line.
  EXPECT_NEAR(engine->service<Prefs>().getFloat(DriveRun::kBestKey, -1), run->elapsed(), 1e-4);
  EXPECT_TRUE(runUntil(15, [&] { return glm::length(body->velocity()) < 0.5f; }));
  // A headless run stops by itself soon after the finish.
  EXPECT_TRUE(engine->quitRequested());
}

TEST_F(DriveScene, ParkedOrBrakingTheCarStaysBeforeTheStartGate) {
  boot();
  Vec3 spawn = run->car->transform().position();
  runUntil(20, [] { return false; });  // nobody touches anything
  EXPECT_EQ(run->state(), DriveRun::State::Ready);
  EXPECT_LT(glm::distance(run->car->transform().position(), spawn), 0.5f);
  EXPECT_LT(glm::length(body->velocity()), 0.1f);

  FingerService::of(*engine).loadScriptText("0.1 down 200 360\n", "brake.touch");
  runUntil(5, [] { return false; });
  EXPECT_EQ(run->state(), DriveRun::State::Ready);
  EXPECT_LT(glm::length(body->velocity()), 0.2f);
  auto* driver = run->car->getComponent<CarDriver>();
  EXPECT_EQ(driver->last.footbrake, 1);
  EXPECT_EQ(driver->last.accel, 0);
}

TEST_F(DriveScene, ControllerTriggerDrivesAndRestartPutsTheCarBack) {
  boot();
  Vec3 spawn = run->car->transform().position();
  Gamepads::of(*engine).inject(0, 1);
  ASSERT_TRUE(runUntil(10, [&] { return run->state() == DriveRun::State::Driving; }));
  runUntil(2, [] { return false; });
  EXPECT_GT(run->elapsed(), 1.5);
  Gamepads::of(*engine).inject(0, 0);
  // The HUD's restart button.
  FingerService::of(*engine).loadScriptText("0 tap RestartBtn\n", "restart.touch");
  ASSERT_TRUE(runUntil(1, [&] { return run->state() == DriveRun::State::Ready; }));
  runUntil(0.2, [] { return false; });
  EXPECT_LT(glm::distance(run->car->transform().position(), spawn), 0.3f);
  EXPECT_EQ(run->elapsed(), 0);
}

TEST_F(DriveScene, BestTimeSurvivesARestartOfTheGameAndOnlyImproves) {
  boot();
  engine->service<Prefs>().setFloat(DriveRun::kBestKey, 5.0f);  // unbeatable
  engine.reset();
  boot();
  EXPECT_FLOAT_EQ(run->best(), 5.0f);
  FingerService::of(*engine).loadScriptText("0.1 down 1000 360\n", "gas.touch");
  ASSERT_TRUE(runUntil(90, [&] { return finished(); }));
  EXPECT_FALSE(run->newBest());
  EXPECT_FLOAT_EQ(engine->service<Prefs>().getFloat(DriveRun::kBestKey, -1), 5.0f);
}

// The content's motor choices are felt on the road: the same flat-out drive
// with other drive types and traction settings, set before the first step.
TEST_F(DriveScene, DriveTypeAndTractionControlChangeTheDrive) {
  struct Case {
    const char* what;
    CarDriveType type;
    float tractionControl;
    double time = 0;
    float slip = 0;  // mean forward slip of the driven wheels
  };
  Case cases[] = {
      {"scene: rear, traction control 0.5", CarDriveType::RearWheelDrive, 0.5f},
      {"rear, no traction control", CarDriveType::RearWheelDrive, 0},
      {"four-wheel, traction control 0.5", CarDriveType::FourWheelDrive, 0.5f},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.reset();
    boot();
    motor->m_CarDriveType = c.type;
    motor->m_TractionControl = c.tractionControl;
    FingerService::of(*engine).loadScriptText("0.1 down 1000 360\n", "gas.touch");
    int samples = 0;
    ASSERT_TRUE(runUntil(90, [&] {
      if (run->state() == DriveRun::State::Driving) {
        WheelHit h;
        int first = c.type == CarDriveType::RearWheelDrive ? 2 : 0;
        motor->m_WheelColliders[first]->getGroundHit(h);
        c.slip += h.forwardSlip;
        ++samples;
      }
      return finished();
    }));
    EXPECT_FALSE(run->flipped());
    c.time = run->elapsed();
    c.slip /= std::max(samples, 1);
    std::printf("%-36s %.2f s, mean driven-wheel slip %.2f\n", c.what, c.time, c.slip);
  }
  EXPECT_GT(cases[1].slip, cases[0].slip * 3);  // without traction control the tyres spin
  EXPECT_GT(cases[1].time, cases[0].time);      // and the drive is slower
}

// The HUD keeps its whole layout on every screen shape the race HUD takes:
// nothing off screen, and no two pieces on top of each other.
TEST_F(DriveScene, TheHudFitsEveryScreenShape) {
  boot();
  const char* pieces[] = {"RestartBtn", "Track",       "StartBadge", "FinishBadge",
                          "Clock",      "Speedometer", "BrakeHint",  "GasHint"};
  struct Shape {
    int width, height;
  };
  for (Shape s : {Shape{1080, 2400}, Shape{720, 1280}, Shape{768, 1024}, Shape{1024, 768},
                  Shape{1280, 720}, Shape{2400, 1080}, Shape{2520, 1080}}) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    engine->setScreenSize(s.width, s.height);
    engine->runFrames(1);
    std::vector<std::pair<std::string, Rect>> rects;
    for (const char* name : pieces) {
      SceneObject* o = engine->scene().find(name);
      ASSERT_NE(o, nullptr) << name;
      Rect r = RectTransform::of(*o).screenRect();
      EXPECT_GE(r.min.x, -0.5f) << name;
      EXPECT_GE(r.min.y, -0.5f) << name;
      EXPECT_LE(r.max.x, float(s.width) + 0.5f) << name;
      EXPECT_LE(r.max.y, float(s.height) + 0.5f) << name;
      rects.emplace_back(name, r);
    }
    for (size_t i = 0; i < rects.size(); ++i)
      for (size_t j = i + 1; j < rects.size(); ++j) {
        const Rect &a = rects[i].second, &b = rects[j].second;
        bool apart =
            a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
        EXPECT_TRUE(apart) << rects[i].first << " covers " << rects[j].first;
      }
  }
}

TEST(DriveHudFormat, TimesReadAsSecondsThenMinutes) {
  EXPECT_EQ(DriveHud::formatTime(0), "0.00");
  EXPECT_EQ(DriveHud::formatTime(9.804), "9.80");
  EXPECT_EQ(DriveHud::formatTime(59.999), "1:00.00");
  EXPECT_EQ(DriveHud::formatTime(62.35), "1:02.35");
  EXPECT_EQ(DriveHud::formatTime(-3), "0.00");
}

}  // namespace
}  // namespace gb
