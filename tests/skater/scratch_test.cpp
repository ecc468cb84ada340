/*
 * Prints how racer 0 settles on the ground, to be read by eye, as nothing is asserted. StepSpy
 * prints in each fixed update and the test after each frame, first while the race waits, then
 * after startAll with the racer placed at z 20.
 */
#include "skater_world.h"
#include <cstdio>
using namespace gbtest;
// c is unset until the test assigns it, which must happen before the next frame runs.
struct StepSpy : gb::Component { gb::Charactor* c; void onFixedUpdate() override; };
struct Spy : gb::Charactor { int steps() const { return groundSteps_; } bool probe() const { return groundWithinProbe(); } };
void StepSpy::onFixedUpdate() { auto p = transform().position(); printf("  step y %.4f z %.3f steps %d probe %d\n", p.y, p.z, static_cast<Spy*>(c)->steps(), static_cast<Spy*>(c)->probe()); }
TEST(Scratch, Settle) {
  SkaterWorld w;
  w.enterRace();
  gb::Charactor& c = w.racer(0);
  for (int i = 0; i < 5; ++i) { w.engine().runFrames(1); auto p = c.transform().position(); printf("w%d y %.4f steps %d probe %d\n", i, p.y, static_cast<Spy&>(c).steps(), static_cast<Spy&>(c).probe()); }
  w.racerObject(0).addComponent<StepSpy>()->c = &c;
  w.engine().runFrames(2);
  printf("startAll\n");
  w.startAll();
  w.place(0, {0, 0.03f, 20}, {0, 0, 2});
  for (int i = 0; i < 20; ++i) { w.engine().runFrames(1); auto p = c.transform().position(); printf("f%d y %.4f steps %d probe %d st %d\n", i, p.y, static_cast<Spy&>(c).steps(), static_cast<Spy&>(c).probe(), (int)c.charactorStatus); }
}
