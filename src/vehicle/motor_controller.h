#pragma once
// MotorController: engine torque on the driven wheels of a four-wheeled body,
// a speed-proportional down-force, traction control and a speed cap.
//
// It does nothing by itself: a driver calls Move(accel, footbrake, handbrake)
// every fixed step, and CapSpeed after it when it wants the top speed held
// (Move never caps). Wheels 0 and 1 are the front pair, 2 and 3 the rear.
//
// A car that cannot drive (a wheel slot left empty, no Rigidbody on its
// object) or a non-finite input gets one error line naming the object; the
// wheels then get no torque and nothing throws.
//
// Content:
//   {"type": "MotorController", "m_CarDriveType": "RearWheelDrive",
//    "m_WheelColliders": [{"ref": "Car/Wheel_FL"}, ...4],
//    "m_FullTorqueOverAllWheels": 2500, "m_TractionControl": 0.5,
//    "m_SpeedType": "KPH", "m_Topspeed": 120, "m_SlipLimit": 0.3}
#include <vector>

#include "platform/core/registry.h"
#include "platform/core/scene_object.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"

namespace gb {

enum class CarDriveType { FrontWheelDrive = 0, RearWheelDrive = 1, FourWheelDrive = 2 };
enum class SpeedType { MPH = 0, KPH = 1 };

// Content reads either the name ("RearWheelDrive", "KPH") or the number.
template <>
struct FieldIO<CarDriveType> {
  static void read(const Json& j, CarDriveType& out, LoadContext& ctx);
  static void copy(CarDriveType& d, const CarDriveType& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<SpeedType> {
  static void read(const Json& j, SpeedType& out, LoadContext& ctx);
  static void copy(SpeedType& d, const SpeedType& s, const RefRemap&) { d = s; }
};

class MotorController : public Component {
 public:
  static constexpr float kMphPerMetrePerSecond = 2.2369363f;
  static constexpr float kKphPerMetrePerSecond = 3.6f;

  MotorController();

  // --- Content fields -----------------------------------------------------
  CarDriveType m_CarDriveType = CarDriveType::FourWheelDrive;
  std::vector<Ref<WheelCollider>> m_WheelColliders;  // four slots
  Vec3 m_CentreOfMassOffset{0.0f};                   // body-local
  float m_TractionControl = 0;                       // 0: none, 1: full
  float m_FullTorqueOverAllWheels = 0;
  float m_Downforce = 100;
  SpeedType m_SpeedType = SpeedType::MPH;
  float m_Topspeed = 200;  // in m_SpeedType units
  float m_SlipLimit = 0;
  float m_BrakeTorque = 0;    // kept for content; no operation reads it
  float m_ReverseTorque = 0;  // kept for content; no operation reads it

  // --- State ----------------------------------------------------------------
  float m_CurrentTorque = 0;  // available now, summed over the driven wheels
  Ref<Rigidbody> m_Rigidbody;

  // --- Operations -----------------------------------------------------------
  // Drive, down-force and traction control, in that order. The handbrake is
  // taken and not used.
  void Move(float accel, float footbrake, float handbrake);
  // Holds the body at m_Topspeed.
  void CapSpeed();

  // The steps of Move, open for tests.
  void ApplyDrive(float accel, float footbrake);
  void AddDownForce();
  void TractionControl();
  void AdjustTorque(float forwardSlip);

  // Body speed in miles per hour, whatever m_SpeedType says; 0 without a body.
  float CurrentSpeed() const;
  float MaxSpeed() const { return m_Topspeed; }
  float Revs() const { return revs_; }
  void Revs(float value) { revs_ = value; }

  // The factor from metres per second to `unit`.
  static float unitFactor(SpeedType unit);
  // True when every wheel slot holds a wheel and the body is there. Logs
  // the first problem found, once per controller.
  bool canDrive();

  void onCreate() override;
  void onStart() override;

 private:
  // Indices of the driven wheels, in the order traction control reads them.
  std::vector<int> drivenWheels() const;
  void stopWheels();
  float revs_ = 0;
  bool reportedSetup_ = false;
  bool reportedInput_ = false;
};

}  // namespace gb
