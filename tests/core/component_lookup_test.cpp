// Lookups by type remember where each class keeps the asked-for part; they
// must keep answering exactly as a plain dynamic_cast, for classes whose
// Component base is not at their start, for interfaces and for misses.
#include <gtest/gtest.h>

#include "platform/core/core.h"

namespace gb::testing {
namespace {

struct Weight {
  virtual ~Weight() = default;
  double kilos = 1;
};
struct Named {
  virtual ~Named() = default;
  virtual std::string label() const = 0;
};
class Plain : public Component {};
// Component after another base: its T parts sit at other offsets.
class Heavy : public Weight, public Component, public Named {
 public:
  std::string label() const override { return "heavy"; }
};
class Heavier : public Heavy {
 public:
  int extra = 0;
};

TEST(ComponentLookup, AnswersAsDynamicCastForEveryClass) {
  Engine engine;
  SceneObject& a = engine.scene().createObject("A");
  SceneObject& b = engine.scene().createObject("B");
  Plain* plain = a.addComponent<Plain>();
  Heavier* heavier = a.addComponent<Heavier>();
  Heavy* heavy = b.addComponent<Heavy>();

  // Twice each: the first answer is worked out, the second remembered.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(a.getComponent<Plain>(), plain);
    EXPECT_EQ(a.getComponent<Heavy>(), heavier);
    EXPECT_EQ(a.getComponent<Heavier>(), heavier);
    EXPECT_EQ(b.getComponent<Heavy>(), heavy);
    EXPECT_EQ(b.getComponent<Heavier>(), nullptr);
    EXPECT_EQ(b.getComponent<Plain>(), nullptr);
    Named* n = a.getComponent<Named>();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n, static_cast<Named*>(heavier));
    EXPECT_EQ(n->label(), "heavy");
    EXPECT_EQ(b.getComponent<Weight>(), static_cast<Weight*>(heavy));
    EXPECT_EQ(a.getComponents<Component>().size(), 2u);
    EXPECT_EQ(engine.scene().findObjectsOfType<Heavy>().size(), 2u);
  }
}

}  // namespace
}  // namespace gb::testing
