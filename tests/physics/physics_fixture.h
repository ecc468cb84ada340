/*
 * Builds small physics scenes for tests and advances them by hand. The helpers create an object in
 * the engine's scene, place it and set its layer, then attach colliders and bodies, while a log
 * component added to an object tallies the callbacks it receives. Nothing here advances time
 * except steps(), so a test arranges its objects, steps, and then reads positions or counters.
 */
#pragma once
// A fixed-step fixture: each frame of 0.02 s runs exactly one physics step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/physics/physics.h"

namespace gb::testing {

constexpr float kStep = 0.02f;

// Counts what a component is told about contacts and triggers.
class ContactLog : public Component {
 public:
  // Running totals, never reset here: a test that wants the numbers of a single step zeroes them
  // before it.
  int enters = 0, stays = 0, exits = 0;
  int triggerEnters = 0, triggerStays = 0, triggerExits = 0;
  std::vector<std::string> triggerTags;  // tag of the zone, at enter
  Collision lastEnter, lastStay;
  Ref<Collider> lastTrigger;
  void onCollisionEnter(const Collision& c) override {
    ++enters;
    lastEnter = c;
  }
  void onCollisionStay(const Collision& c) override {
    ++stays;
    lastStay = c;
  }
  void onCollisionExit(const Collision&) override { ++exits; }
  void onTriggerEnter(Collider& c) override {
    ++triggerEnters;
    triggerTags.push_back(c.sceneObject().tag());
    lastTrigger = Ref<Collider>(&c);
  }
  void onTriggerStay(Collider&) override { ++triggerStays; }
  void onTriggerExit(Collider&) override { ++triggerExits; }
};

class PhysicsTest : public ::testing::Test {
 protected:
  Engine engine;
  // Must stay below engine: members initialise in declaration order, and this reference is taken
  // from it.
  PhysicsWorld& world = engine.service<PhysicsWorld>();

  void steps(int n) {
    for (int i = 0; i < n; ++i) engine.frame(kStep);
  }
  int layer(const char* name) const { return engine.project().layerIndex(name); }

  SceneObject& object(const std::string& name, const Vec3& pos, const char* layerName = "Default") {
    SceneObject& o = engine.scene().createObject(name);
    o.transform().setPosition(pos);
    o.setLayer(layer(layerName));
    return o;
  }
  // A static box whose top face is at y = top.
  SceneObject& ground(float top = 0, const char* layerName = "ground", Vec3 size = {200, 1, 200}) {
    // The box centre goes half its height below the wanted top: top 0 with height 1 puts it at y =
    // -0.5.
    SceneObject& g = object("Ground", {0, top - size.y / 2, 0}, layerName);
    g.addComponent<BoxCollider>()->size = size;
    return g;
  }
  Rigidbody& body(SceneObject& o, float mass = 1) {
    auto* rb = o.addComponent<Rigidbody>();
    rb->mass = mass;
    return *rb;
  }
  SceneObject& ball(const std::string& name, const Vec3& pos, float radius = 0.5f, float mass = 1) {
    SceneObject& o = object(name, pos);
    o.addComponent<SphereCollider>()->radius = radius;
    body(o, mass);
    return o;
  }
  SceneObject& crate(const std::string& name, const Vec3& pos, Vec3 size = Vec3(1),
                     float mass = 1) {
    SceneObject& o = object(name, pos);
    o.addComponent<BoxCollider>()->size = size;
    body(o, mass);
    return o;
  }
};

}  // namespace gb::testing
