// The racer template: physics body, rider with a biped bone tree, board with
// trucks and wheels, and the leader's crown.
#include <cmath>

#include "character_builder.h"

namespace cb {

namespace {

using namespace rider;

constexpr float kPi = 3.14159265f;

// --- Physics ----------------------------------------------------------------
// The numbers (mass, drag, friction, the body capsule) are the racer tuning
// file's (design/racers.tuning.json). The capsule runs from the wheels to the
// rider's shoulders, its bottom just under the origin so that the ground
// probe (0.05 world units down from the origin) finds the ground while the
// racer rests on it; tall, so that a hard pressed landing (45 units/s
// straight down is 0.9 world units a step) never carries it through a road;
// rotation-free, so it slides over the road. The board's material must not
// add friction to the road's: Minimum wins over the road's own combine mode
// unless that is Maximum or Multiply.
// Freeze position x and every rotation: the attitude is set by code.
constexpr int kConstraints = 2 | 16 | 32 | 64;
// Continuous: fast racers are swept against the road.
constexpr int kCollisionDetection = 1;

// --- Board ------------------------------------------------------------------
constexpr float kDeckHalfThickness = 0.006f;
constexpr float kWheelRadius = 0.018f;
constexpr float kWheelBottom = -0.052f;  // below the deck centre
constexpr float kTruckZ = 0.075f;

Json bone(const std::string& name, V3 pos) {
  return node(name, pos);
}

// A limb segment hanging down from its bone: a capsule `length` long.
Json limb(const std::string& name, float length, float thickness, const std::string& color) {
  return part(name, "capsule", {0, -length * 0.5f, 0}, {}, {thickness, length * 0.5f, thickness},
              color);
}

Json buildArm(const Palette& p, bool left) {
  const std::string side = left ? "L" : "R";
  const float z = left ? 1.0f : -1.0f;
  Json clavicle = bone("Bip001 " + side + " Clavicle", {0, 0.072f, 0.052f * z});
  Json upper = bone("Bip001 " + side + " UpperArm", {0, 0, 0.014f * z});
  addChild(upper, part("shoulder_" + side, "sphere", {0, -0.004f, 0}, {}, {0.042f, 0.042f, 0.042f},
                       p.shirt));
  addChild(upper, limb("upperarm_" + side, 0.1f, 0.034f, p.shirt));
  Json fore = bone("Bip001 " + side + " Forearm", {0, -0.1f, 0});
  addChild(fore, part("elbowpad_" + side, "sphere", {0.004f, 0, 0}, {}, {0.036f, 0.032f, 0.036f},
                      p.pads));
  addChild(fore, limb("forearm_" + side, 0.092f, 0.03f, p.skin));
  Json hand = bone("Bip001 " + side + " Hand", {0, -0.094f, 0});
  addChild(hand, part("glove_" + side, "box", {0.003f, -0.014f, 0}, {}, {0.026f, 0.032f, 0.03f},
                      p.gloves));
  addChild(hand, part("thumb_" + side, "box", {0.014f, -0.008f, 0}, {0, 0, -25},
                      {0.012f, 0.018f, 0.012f}, p.gloves));
  addChild(fore, std::move(hand));
  addChild(upper, std::move(fore));
  addChild(clavicle, std::move(upper));
  return clavicle;
}

Json buildLeg(const Palette& p, bool left) {
  const std::string side = left ? "L" : "R";
  const float z = left ? 1.0f : -1.0f;
  Json thigh = bone("Bip001 " + side + " Thigh", {0, -kHipDrop, kHipZ * z});
  addChild(thigh, limb("thigh_" + side, kThigh, 0.05f, p.pants));
  Json calf = bone("Bip001 " + side + " Calf", {0, -kThigh, 0});
  addChild(calf, part("kneepad_" + side, "box", {0.022f, -0.006f, 0}, {0, 0, 8},
                      {0.022f, 0.04f, 0.042f}, p.pads));
  addChild(calf, limb("calf_" + side, kCalf - 0.01f, 0.043f, p.pants));
  addChild(calf, part("sock_" + side, "cylinder", {0, -kCalf + 0.012f, 0}, {},
                      {0.034f, 0.008f, 0.034f}, p.shirtAccent));
  Json foot = bone("Bip001 " + side + " Foot", {0, -kCalf, 0});
  addChild(foot,
           part("shoe_" + side, "box", {0.016f, -0.008f, 0}, {}, {0.076f, 0.026f, 0.04f}, p.shoes));
  addChild(foot, part("shoe_toe_" + side, "box", {0.05f, -0.012f, 0}, {}, {0.014f, 0.018f, 0.038f},
                      p.shoes));
  addChild(foot, part("sole_" + side, "box", {0.018f, -kAnkleToSole + 0.004f, 0}, {},
                      {0.082f, 0.008f, 0.043f}, "#f2f2f2"));
  addChild(foot, bone("Bip001 " + side + " Toe0", {0.045f, -0.019f, 0}));
  addChild(calf, std::move(foot));
  addChild(thigh, std::move(calf));
  return thigh;
}

Json buildHead(const Palette& p) {
  Json head = bone("Bip001 Head", {0, 0.024f, 0});
  // The face looks partly along the race, partly at the camera.
  Json turn = node("head_turn", {}, {0, -35, 0});
  addChild(turn, part("head_mesh", "sphere", {0, 0.05f, 0}, {}, {0.1f, 0.106f, 0.096f}, p.skin));
  addChild(turn, part("nose", "box", {0.05f, 0.046f, 0}, {}, {0.016f, 0.016f, 0.012f}, p.skin));
  addChild(turn, part("eye_L", "sphere", {0.044f, 0.06f, 0.019f}, {}, {0.012f, 0.016f, 0.012f},
                      "#1b1b22"));
  addChild(turn, part("eye_R", "sphere", {0.044f, 0.06f, -0.019f}, {}, {0.012f, 0.016f, 0.012f},
                      "#1b1b22"));
  addChild(turn,
           part("mouth", "box", {0.046f, 0.026f, 0}, {}, {0.008f, 0.005f, 0.022f}, "#9c4a3a"));
  addChild(turn,
           part("ear_L", "sphere", {-0.004f, 0.05f, 0.047f}, {}, {0.02f, 0.028f, 0.012f}, p.skin));
  addChild(turn,
           part("ear_R", "sphere", {-0.004f, 0.05f, -0.047f}, {}, {0.02f, 0.028f, 0.012f}, p.skin));
  addChild(turn,
           part("helmet", "sphere", {-0.01f, 0.085f, 0}, {}, {0.116f, 0.082f, 0.114f}, p.helmet));
  addChild(turn, part("helmet_stripe", "box", {-0.01f, 0.123f, 0}, {}, {0.1f, 0.01f, 0.022f},
                      p.helmetStripe));
  addChild(turn, part("helmet_visor", "box", {0.05f, 0.094f, 0}, {0, 0, -14},
                      {0.032f, 0.008f, 0.09f}, p.visor));
  addChild(turn, part("helmet_strap_L", "box", {0.012f, 0.036f, 0.045f}, {},
                      {0.008f, 0.05f, 0.006f}, p.visor));
  addChild(turn, part("helmet_strap_R", "box", {0.012f, 0.036f, -0.045f}, {},
                      {0.008f, 0.05f, 0.006f}, p.visor));
  addChild(head, std::move(turn));
  return head;
}

// The leader's crown, floating over the helmet; hidden until its racer leads.
Json buildCrown() {
  const std::string gold = "#ffc93a", glow = "#3d2a00";
  Json crown = node("crown", {0, 0.162f, 0});
  Json spin = node("crown_spin");
  addChild(spin, part("crown_band", "cylinder", {}, {}, {0.07f, 0.012f, 0.07f}, gold, glow));
  for (int i = 0; i < 5; ++i) {
    float a = i * 2 * kPi / 5;
    float x = 0.029f * std::cos(a), z = 0.029f * std::sin(a);
    addChild(spin, part("crown_spike_" + std::to_string(i), "box", {x, 0.024f, z},
                        {0, -a * 180 / kPi + 45, 0}, {0.013f, 0.03f, 0.013f}, gold, glow));
    addChild(spin, part("crown_ball_" + std::to_string(i), "sphere", {x, 0.042f, z}, {},
                        {0.013f, 0.013f, 0.013f}, gold, glow));
    const char* gem = i % 2 == 0 ? "#ff3355" : "#3aa0ff";
    addChild(spin, part("crown_gem_" + std::to_string(i), "sphere",
                        {0.036f * std::cos(a + kPi / 5), 0, 0.036f * std::sin(a + kPi / 5)}, {},
                        {0.011f, 0.011f, 0.011f}, gem, "#301020"));
  }
  addChild(crown, std::move(spin));
  addComponent(crown,
               {{"type", "Animator"}, {"controller", "Anim/crown"}, {"applyRootMotion", false}});
  return crown;
}

Json buildRider(const Palette& p) {
  // Rotations and positions of the bones are the clips' business; the rest
  // pose is the riding stance with straight legs.
  Json player = node("player", {-0.076f, 0.025f, 0});
  addComponent(player,
               {{"type", "Animator"}, {"controller", "Anim/rider"}, {"applyRootMotion", true}});
  addComponent(player, {{"type", "AnimationEventListener"}});

  float pelvisY = kRideSoleY + kAnkleToSole + kThigh + kCalf + kHipDrop;
  Json root = bone("Bip001", {kCentreX, 0, 0});
  Json pelvis = bone("Bip001 Pelvis", {0, pelvisY, 0});
  addChild(pelvis, part("hips", "box", {0, -0.004f, 0}, {}, {0.074f, 0.056f, 0.13f}, p.pants));
  addChild(pelvis, part("belt", "box", {0, 0.022f, 0}, {}, {0.078f, 0.01f, 0.132f}, "#3a2a1e"));

  Json spine = bone("Bip001 Spine", {0, 0.022f, 0});
  addChild(spine, part("belly", "capsule", {0, 0.038f, 0}, {}, {0.074f, 0.04f, 0.118f}, p.shirt));
  Json spine1 = bone("Bip001 Spine1", {0, 0.07f, 0});
  Json chest = part("chest", "capsule", {0, 0.03f, 0}, {}, {0.084f, 0.052f, 0.138f}, p.shirt);
  addComponent(chest, {{"type", "BecameVisible"}});
  addChild(spine1, std::move(chest));
  addChild(spine1, part("chest_stripe", "box", {0.041f, 0.032f, 0}, {}, {0.006f, 0.026f, 0.118f},
                        p.shirtAccent));
  addChild(spine1, part("chest_badge", "box", {0.044f, 0.05f, 0.03f}, {}, {0.004f, 0.018f, 0.018f},
                        p.shirtAccent));
  Json neck = bone("Bip001 Neck", {0, 0.082f, 0});
  addChild(neck,
           part("neck_mesh", "cylinder", {0, 0.008f, 0}, {}, {0.034f, 0.014f, 0.034f}, p.skin));
  Json head = buildHead(p);
  addChild(head, buildCrown());
  addChild(neck, std::move(head));
  addChild(spine1, std::move(neck));
  addChild(spine1, buildArm(p, true));
  addChild(spine1, buildArm(p, false));
  addChild(spine, std::move(spine1));
  addChild(pelvis, std::move(spine));
  addChild(pelvis, buildLeg(p, true));
  addChild(pelvis, buildLeg(p, false));
  addChild(root, std::move(pelvis));
  addChild(player, std::move(root));
  return player;
}

Json buildBoard(const Palette& p) {
  // The board model lies at local rotation (-90, 0, 0) (its turn tweens keep
  // that pitch); the inner root turns it back so that parts are built with
  // y up and z along the board.
  Json board = node("skateboardModel", {0, 0.068f, 0}, {-90, 0, 0});
  addComponent(
      board, {{"type", "Animator"}, {"controller", "Anim/skateboard"}, {"applyRootMotion", false}});
  Json root = node("board_mesh_root", {}, {90, 0, 0});
  const float t = kDeckHalfThickness * 2;
  addChild(root, part("deck", "box", {}, {}, {0.07f, t, 0.2f}, p.deck));
  addChild(root,
           part("deck_nose", "box", {0, 0.0075f, 0.119f}, {-18, 0, 0}, {0.07f, t, 0.046f}, p.deck));
  addChild(root,
           part("deck_tail", "box", {0, 0.0075f, -0.119f}, {18, 0, 0}, {0.07f, t, 0.046f}, p.deck));
  addChild(root, part("grip", "box", {0, kDeckHalfThickness + 0.001f, 0}, {},
                      {0.066f, 0.002f, 0.19f}, "#2b2b30"));
  addChild(root,
           part("deck_edge", "box", {0, -0.003f, 0}, {}, {0.072f, 0.005f, 0.202f}, p.deckEdge));
  addChild(root, part("deck_logo", "box", {0.036f, 0, 0}, {}, {0.002f, 0.007f, 0.06f}, "#ffffff"));
  const float axleY = kWheelBottom + kWheelRadius;
  for (int end = 0; end < 2; ++end) {
    const float z = end == 0 ? kTruckZ : -kTruckZ;
    const std::string e = end == 0 ? "F" : "B";
    addChild(root, part("truck_base_" + e, "box", {0, -0.01f, z}, {}, {0.03f, 0.008f, 0.032f},
                        "#9aa1ab"));
    addChild(root, part("truck_neck_" + e, "box", {0, -0.018f, z}, {}, {0.014f, 0.012f, 0.014f},
                        "#7d848e"));
    addChild(root, part("truck_hanger_" + e, "box", {0, axleY + 0.004f, z}, {},
                        {0.078f, 0.012f, 0.014f}, "#b8bfc8"));
    for (int s = 0; s < 2; ++s) {
      const float x = s == 0 ? 0.044f : -0.044f;
      const std::string w = e + (s == 0 ? "R" : "L");
      addChild(root, part("wheel_" + w, "cylinder", {x, axleY, z}, {0, 0, 90},
                          {kWheelRadius * 2, 0.009f, kWheelRadius * 2}, p.wheels));
      addChild(root, part("hub_" + w, "cylinder", {x + (s == 0 ? 0.0095f : -0.0095f), axleY, z},
                          {0, 0, 90}, {0.016f, 0.001f, 0.016f}, p.hubs));
    }
  }
  addChild(board, std::move(root));
  return board;
}

}  // namespace

Json buildRacer(int index, const source::RacerTuning& t) {
  const Palette& p = palettes().at(index);
  Json racer = node("PlayerBoard_" + std::to_string(index), {}, {}, {t.scale, t.scale, t.scale});
  racer["layer"] = "Player";
  addComponent(racer, {{"type", "Rigidbody"},
                       {"mass", t.mass},
                       {"drag", index > 0 && !t.computerDrag.empty() ? t.computerDrag.at(index - 1)
                                                                     : t.drag},
                       {"angularDrag", t.angularDrag},
                       {"useGravity", true},
                       {"constraints", kConstraints},
                       {"collisionDetection", kCollisionDetection}});
  addComponent(racer, {{"type", "CapsuleCollider"},
                       {"center", vec({0, t.bodyHeight / 2 + t.bodyBottom, 0})},
                       {"radius", t.bodyRadius},
                       {"height", t.bodyHeight},
                       {"direction", 1},
                       {"material",
                        {{"dynamicFriction", t.friction},
                         {"staticFriction", t.friction},
                         {"bounciness", 0},
                         {"frictionCombine", "Minimum"},
                         {"bounceCombine", "Minimum"}}}});
  addChild(racer, buildRider(p));
  addChild(racer, buildBoard(p));
  return racer;
}

}  // namespace cb
