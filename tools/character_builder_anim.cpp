// The rider's clips, one per skater state, built from a few poses; the board
// and crown controllers.
//
// Bone rotations are Euler degrees in the parent's frame (the rider faces +x,
// its left is +z):
//   thigh/calf/foot Z+   swings the limb towards +x (the knee comes forward)
//   thigh X-/X+          spreads the left/right leg outwards
//   arm X-               swings an arm towards +z (along the race), X+ towards -z
//   arm Z+               swings an arm towards +x (in front of the body)
//   spine X+             leans into the race; spine Z- bows towards the toes
#include <cmath>
#include <utility>

#include "character_builder.h"

namespace cb {

namespace {

using namespace rider;

constexpr float kDeg = 3.14159265f / 180.0f;

struct Pose {
  V3 pelvisPos, pelvis, spine, spine1, neck, head;
  V3 armL[3], armR[3];  // upper arm, forearm, hand
  V3 legL[3], legR[3];  // thigh, calf, foot
};

// Vertical reach of a leg: knee bend `a`, swing `f` (towards +x) and
// sideways spread `s`, foot kept level.
float legReach(float a, float s, float f) {
  return (kThigh * std::cos((f + a) * kDeg) + kCalf * std::cos((f - a) * kDeg)) *
         std::cos(s * kDeg);
}

float pelvisOver(float soleY, float a, float s, float f) {
  return soleY + kAnkleToSole + kHipDrop + legReach(a, s, f);
}

void setLeg(V3 (&leg)[3], bool left, float a, float s, float f) {
  float sx = left ? -s : s;
  leg[0] = {sx, 0, f + a};
  leg[1] = {0, 0, -2 * a};
  leg[2] = {-sx, 0, a - f};
}

void setArm(V3 (&arm)[3], float x, float z, float elbow) {
  arm[0] = {x, 0, z};
  arm[1] = {0, 0, elbow};
  arm[2] = {0, 0, -elbow * 0.3f};
}

// Riding on the deck: knees bent `a`, leaning `lean` into the race, arms out
// `armOut` for balance.
Pose ride(float a, float lean, float armOut) {
  Pose p;
  const float s = 6;
  p.pelvisPos = {0, pelvisOver(kRideSoleY, a, s, 0), 0};
  p.spine = {lean * 0.5f, 0, -a * 0.35f};
  p.spine1 = {lean * 0.5f, 0, -a * 0.2f};
  p.head = {-lean, -8, a * 0.55f};
  setArm(p.armL, -armOut, 12, 22);
  setArm(p.armR, armOut, 12, 22);
  setLeg(p.legL, true, a, s, 0);
  setLeg(p.legR, false, a, s, 0);
  return p;
}

// Standing on the ground beside (behind) the board.
Pose stand(float a = 0) {
  Pose p;
  const float s = 4;
  p.pelvisPos = {-0.085f, pelvisOver(kLandSoleY, a, s, 0), 0};
  p.spine = {0, 0, -a * 0.3f};
  p.head = {0, 0, a * 0.3f};
  setArm(p.armL, -10, 6, 18);
  setArm(p.armR, 10, 6, 18);
  setLeg(p.legL, true, a, s, 0);
  setLeg(p.legR, false, a, s, 0);
  return p;
}

// Waiting at the start: the left leg on the ground a step back, the right
// foot up on the board (the board hangs under the right toe).
Pose idle(float breath) {
  Pose p;
  const float fL = -18, s = 3;
  p.pelvisPos = {0, pelvisOver(kLandSoleY, 0, s, fL) - breath * 0.002f, 0};
  p.pelvis = {0, -6, 0};
  p.spine = {2, 4, -2 - breath};
  p.spine1 = {0, 4, -1 - breath};
  p.head = {0, -22, 2 + breath};
  setArm(p.armL, -14, 4 + breath * 2, 24);
  setArm(p.armR, 10, 8 - breath * 2, 30);
  setLeg(p.legL, true, 0, s, fL);
  // The right knee bends until its toe sits where the board, hanging 0.08
  // world units under it, rests on the ground.
  setLeg(p.legR, false, 48, s, 0);
  return p;
}

Pose tuck() {
  Pose p = ride(55, 26, 0);
  setArm(p.armL, 48, -12, 34);
  setArm(p.armR, 52, -12, 34);
  return p;
}

struct Key {
  float t;
  Pose pose;
};

struct Event {
  float t;
  std::string name;
};

Json track(const std::string& path, const char* property, const std::vector<Key>& keys,
           V3 Pose::*member) {
  Json k = Json::array();
  for (const Key& key : keys) k.push_back(Json::array({key.t, vec(key.pose.*member)}));
  return {{"path", path}, {"property", property}, {"curve", "smooth"}, {"keys", k}};
}

Json trackOf(const std::string& path, const std::vector<Key>& keys, V3 (Pose::*arr)[3], int i) {
  Json k = Json::array();
  for (const Key& key : keys) k.push_back(Json::array({key.t, vec((key.pose.*arr)[i])}));
  return {{"path", path}, {"property", "rotation"}, {"curve", "smooth"}, {"keys", k}};
}

// Every clip keys every bone, so that a clip never inherits a limb from the
// one before it.
Json clip(bool loop, const std::vector<Key>& keys, const std::vector<Event>& events = {}) {
  Json c = Json::object();
  c["loop"] = loop;
  c["length"] = keys.back().t;
  Json tracks = Json::array();
  tracks.push_back(track("Bip001 Pelvis", "position", keys, &Pose::pelvisPos));
  tracks.push_back(track("Bip001 Pelvis", "rotation", keys, &Pose::pelvis));
  tracks.push_back(track("Bip001 Spine", "rotation", keys, &Pose::spine));
  tracks.push_back(track("Bip001 Spine1", "rotation", keys, &Pose::spine1));
  tracks.push_back(track("Bip001 Neck", "rotation", keys, &Pose::neck));
  tracks.push_back(track("Bip001 Head", "rotation", keys, &Pose::head));
  const char* arm[3] = {"UpperArm", "Forearm", "Hand"};
  const char* leg[3] = {"Thigh", "Calf", "Foot"};
  for (int i = 0; i < 3; ++i) {
    tracks.push_back(trackOf(std::string("Bip001 L ") + arm[i], keys, &Pose::armL, i));
    tracks.push_back(trackOf(std::string("Bip001 R ") + arm[i], keys, &Pose::armR, i));
    tracks.push_back(trackOf(std::string("Bip001 L ") + leg[i], keys, &Pose::legL, i));
    tracks.push_back(trackOf(std::string("Bip001 R ") + leg[i], keys, &Pose::legR, i));
  }
  c["tracks"] = tracks;
  if (!events.empty()) {
    Json e = Json::array();
    for (const Event& ev : events) e.push_back({{"time", ev.t}, {"name", ev.name}});
    c["events"] = e;
  }
  return c;
}

Pose leaveHop() {
  Pose p = ride(34, 4, 50);
  p.pelvisPos.x = -0.045f;
  p.pelvisPos.y += 0.03f;
  setLeg(p.legL, true, 36, 6, -12);
  setLeg(p.legR, false, 30, 6, -12);
  return p;
}

Pose cheer(float jump, float wave) {
  Pose p = stand(jump > 0 ? 14 : 0);
  p.pelvisPos.y += jump;
  setArm(p.armL, -150 - wave, 10, 20);
  setArm(p.armR, 150 + wave, 10, 20);
  p.head = {0, -10, 14};
  p.spine = {0, 0, 6};
  return p;
}

Pose sulk(float scuff) {
  Pose p = stand();
  p.spine = {0, 0, -10 - scuff * 0.3f};
  p.spine1 = {0, 0, -6};
  p.neck = {0, 0, -10};
  p.head = {0, 10 - scuff, -22 - scuff * 0.4f};
  setArm(p.armL, -4, 14, 10);
  setArm(p.armR, 4, 14, 10);
  p.legR[0] = {4, 0, scuff};
  p.legR[1] = {0, 0, -scuff * 0.5f};
  p.legR[2] = {-4, 0, -scuff * 0.5f};
  return p;
}

}  // namespace

Json buildRiderController() {
  // The riding clips start from one neutral pose and ease into their own, then
  // hold it: the state follows every small rise and dip of the track, and a
  // clip restarted often then still shows a steady rider.
  const Pose neutral = ride(22, 6, 40);
  Json clips = Json::object();
  clips["idle"] = clip(true, {{0, idle(0)}, {1.1f, idle(1)}, {2.2f, idle(0)}});
  clips["go_up"] = clip(false, {{0, ride(40, 10, 20)}, {0.18f, ride(8, -2, 70)}, {0.45f, neutral}});
  clips["down"] = clip(false, {{0, neutral}, {0.35f, ride(32, 13, 48)}});
  clips["up"] = clip(false, {{0, neutral}, {0.4f, ride(14, 3, 32)}});
  clips["land"] = clip(false, {{0, ride(58, 6, 62)}, {0.16f, ride(44, 8, 52)}, {0.4f, neutral}},
                       {{0.4f, "land_finish"}});
  Pose pumpLow = ride(50, 18, 0);
  setArm(pumpLow.armL, 40, -8, 30);
  setArm(pumpLow.armR, 44, -8, 30);
  Pose pumpHigh = ride(8, -4, 0);
  setArm(pumpHigh.armL, -62, 32, 12);
  setArm(pumpHigh.armR, -40, 36, 12);
  clips["add_speed"] =
      clip(false, {{0, neutral}, {0.15f, pumpLow}, {0.32f, pumpHigh}, {0.6f, neutral}},
           {{0.6f, "addSpeed_finish"}});
  clips["leave_skate"] = clip(false, {{0, neutral}, {0.25f, leaveHop()}, {0.6f, stand()}},
                              {{0.6f, "leave_skate_finish"}});
  clips["fail"] = clip(true, {{0, sulk(0)}, {1.2f, sulk(16)}, {2.4f, sulk(0)}});
  clips["victory"] = clip(true, {{0, cheer(0, 0)},
                                 {0.25f, cheer(0.045f, 15)},
                                 {0.45f, cheer(0, -10)},
                                 {0.6f, cheer(0, 5)},
                                 {0.9f, cheer(0, 0)}});
  clips["fast_down"] = clip(false, {{0, neutral}, {0.3f, tuck()}});

  Json states = {{"1", "idle"},    {"2", "go_up"},       {"3", "down"},      {"4", "up"},
                 {"5", "land"},    {"6", "leave_skate"}, {"7", "add_speed"}, {"8", "fail"},
                 {"9", "victory"}, {"10", "fast_down"}};
  return {{"parameter", "state"}, {"default", 1}, {"states", states}, {"clips", clips}};
}

Json buildSkateboardController() {
  // The game keeps the board's animator switched off; its clips only keep
  // the wheels turning where a scene enables it.
  auto spin = [](float turns) {
    Json keys = Json::array();
    for (int i = 0; i <= 3; ++i)
      keys.push_back(Json::array({i * 0.1f / turns, vec({i * 120.0f, 0, 90})}));
    return keys;
  };
  Json roll = Json::object();
  roll["loop"] = true;
  roll["length"] = 0.3f;
  Json tracks = Json::array();
  for (const char* w : {"wheel_FR", "wheel_FL", "wheel_BR", "wheel_BL"})
    tracks.push_back(
        {{"path", w}, {"property", "rotation"}, {"curve", "linear"}, {"keys", spin(1)}});
  roll["tracks"] = tracks;
  Json still = {
      {"loop", true},
      {"length", 1.0},
      {"tracks", Json::array({{{"path", "board_mesh_root"},
                               {"property", "rotation"},
                               {"keys", Json::array({Json::array({0, vec({90, 0, 0})})})}}})}};
  return {{"parameter", "state"},
          {"default", 0},
          {"states", {{"0", "still"}, {"1", "roll"}}},
          {"clips", {{"still", still}, {"roll", roll}}}};
}

Json buildCrownController() {
  Json spinKeys = Json::array();
  for (int i = 0; i <= 3; ++i) spinKeys.push_back(Json::array({i * 1.0f, vec({0, i * 120.0f, 0})}));
  Json bobKeys =
      Json::array({Json::array({0, vec({0, 0, 0})}), Json::array({1.5, vec({0, 0.008f, 0})}),
                   Json::array({3.0, vec({0, 0, 0})})});
  Json spin = {{"loop", true},
               {"length", 3.0},
               {"tracks", Json::array({{{"path", "crown_spin"},
                                        {"property", "rotation"},
                                        {"curve", "linear"},
                                        {"keys", spinKeys}},
                                       {{"path", "crown_spin"},
                                        {"property", "position"},
                                        {"curve", "smooth"},
                                        {"keys", bobKeys}}})}};
  return {{"parameter", "state"},
          {"default", 0},
          {"states", {{"0", "spin"}}},
          {"clips", {{"spin", spin}}}};
}

}  // namespace cb
