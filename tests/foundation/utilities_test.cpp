// Timed delays, child lookup, weighted picks, number formatting, constants.
#include <gtest/gtest.h>

#include <climits>

#include "foundation/big_number.h"
#include "foundation/cfg.h"
#include "foundation/extensions.h"
#include "foundation/util.h"
#include "platform/core/core.h"

namespace {

// Checks the small foundation helpers, mostly by running a table of cases through a loop that
// reports which row failed. The delay cases each build a new Engine and step its frames by hand,
// because a delayed action runs from a frame and not from the call. The child lookup uses one tree
// in which names repeat, so the object that comes back reveals the search order. Weighted picks
// are judged by their shares over many draws, while formatting, colours and constants are compared
// directly. This empty component only gives a delay something to be tied to.
struct Host : gb::Component {};

TEST(Delay, RunsOnceOnALaterFrameNeverInsideTheCall) {
  struct Case {
    const char* what;
    float seconds;
    int framesBefore;  // frames after which it has not run yet
    int framesAfter;   // further frames after which it ran once
  };
  const Case cases[] = {
      {"zero seconds", 0.0f, 0, 1},
      {"negative seconds", -1.0f, 0, 1},
      {"two seconds", 2.0f, 119, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gb::Engine engine;
    Host* host = engine.scene().createObject("host").addComponent<Host>();
    int runs = 0;
    gb::Delay(host, c.seconds, [&] { ++runs; });
    EXPECT_EQ(runs, 0);
    // With 0 frames this steps nothing, so the zero and negative rows expect the action on the
    // very next frame. The two-second row steps 119 frames, one short of 2.0 * 60, then 2 more, so
    // running on frame 120 or 121 passes.
    engine.runFrames(c.framesBefore);
    EXPECT_EQ(runs, 0);
    engine.runFrames(c.framesAfter);
    EXPECT_EQ(runs, 1);
    // Long enough to catch an action that repeats: a two-second one would come round again after
    // about 120 frames.
    engine.runFrames(200);
    EXPECT_EQ(runs, 1);
  }
}

TEST(Delay, HostGoneOrInactiveDropsTheAction) {
  struct Case {
    const char* what;
    std::function<void(gb::Engine&, gb::SceneObject&)> end;
  };
  const Case cases[] = {
      {"destroyed", [](gb::Engine& e, gb::SceneObject& o) { e.scene().destroy(&o); }},
      {"deactivated", [](gb::Engine&, gb::SceneObject& o) { o.setActive(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gb::Engine engine;
    gb::SceneObject& o = engine.scene().createObject("host");
    int runs = 0;
    gb::Delay(o.addComponent<Host>(), 0.5f, [&] { ++runs; });
    // Ten frames are about 0.17 s of the 0.5 s delay, so the action is still pending when the host
    // ends. The 60 frames after that go well past the due time.
    engine.runFrames(10);
    c.end(engine, o);
    engine.runFrames(60);
    EXPECT_EQ(runs, 0);
  }
}

TEST(Delay, MissingHostOrAction) {
  gb::Engine engine;
  Host* host = engine.scene().createObject("host").addComponent<Host>();
  EXPECT_THROW(gb::Delay(nullptr, 1, [] {}), gb::MissingObjectError);
  EXPECT_THROW(gb::Delay(host, 1, nullptr), gb::MissingObjectError);
}

// A tree under an object named "root".
struct Tree {
  // Must stay above root, whose initializer creates an object in this engine's scene; members are
  // initialised in declaration order.
  gb::Engine engine;
  gb::SceneObject& root = engine.scene().createObject("root");
  // A null parent means directly under root. Children keep the order of these calls, and the
  // expected results depend on that order.
  gb::SceneObject& add(const std::string& name, gb::SceneObject* parent) {
    return engine.scene().createObject(name, &(parent ? *parent : root).transform());
  }
};

TEST(GetChildByName, BreadthAtEachLevelThenDepthFirst) {
  Tree t;
  // root
  //   a
  //     a2
  //       a3
  //         target   (deep)
  //         root
  //     direct       (deeper)
  //   b
  //     target       (shallow)
  //   direct
  auto& a = t.add("a", nullptr);
  auto& b = t.add("b", nullptr);
  auto& a2 = t.add("a2", &a);
  auto& a3 = t.add("a3", &a2);
  auto& deep = t.add("target", &a3);
  // No reference is kept because no row expects this one. A plain breadth-first search would
  // return it for "target", being two levels down instead of four.
  t.add("target", &b);
  auto& direct = t.add("direct", nullptr);
  // A plain depth-first search would enter a and meet this one before root's own child of the same
  // name.
  t.add("direct", &a);
  auto& rootName = t.add("root", &a3);
  struct Case {
    std::string name;
    gb::SceneObject* expected;
  };
  const Case cases[] = {
      {"target", &deep},    // four levels down under child 0 beats two under child 1
      {"direct", &direct},  // a direct child before anything deeper
      {"a3", &a3},          {"root", &rootName},  // the root itself never matches
      {"Target", nullptr},                        // exact, case-sensitive
      {"missing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gb::Transform* found = gb::GetChildByName(t.root.transform(), c.name);
    // Compares addresses, since several objects share a name and comparing names would not tell
    // them apart.
    EXPECT_EQ(found ? &found->sceneObject() : nullptr, c.expected);
  }
  EXPECT_EQ(gb::GetChildByName(static_cast<gb::Transform*>(nullptr), "a"), nullptr);
}

TEST(GetRandomItemId, WeightedDraws) {
  // One seeded generator serves all rows in turn, so adding or moving a row can change the draws
  // of the rows after it.
  gb::Random random(1234);
  struct Case {
    const char* what;
    std::vector<float> weights;
    std::vector<double> share;  // expected share of each index over the draws
  };
  const Case cases[] = {
      {"empty", {}, {1.0}},
      {"zeros before a weight", {0, 0, 5}, {0, 0, 1}},
      {"three to one", {3, 1}, {0.75, 0.25}},
      {"last weight zero", {2, 0}, {1, 0}},
      {"all zero", {0, 0}, {1, 0}},
  };
  // For the three-to-one row the standard deviation of a share is sqrt(0.75 * 0.25 / 8000), about
  // 0.005, so the 0.02 tolerance is roughly four of them. Fewer draws would need a wider
  // tolerance.
  const int kDraws = 8000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sized by the expected shares and not by the weights, because an empty weight list still
    // yields index 0.
    std::vector<int> counts(std::max<size_t>(c.share.size(), 1), 0);
    for (int i = 0; i < kDraws; ++i) {
      int id = gb::Util::getRandomItemId(c.weights, random);
      ASSERT_GE(id, 0);
      ASSERT_LT(id, static_cast<int>(counts.size()));
      ++counts[id];
    }
    for (size_t i = 0; i < c.share.size(); ++i)
      EXPECT_NEAR(counts[i] / double(kDraws), c.share[i], 0.02) << "index " << i;
  }
}

TEST(GetRandomItemId, EngineGeneratorIsRepeatable) {
  // Each call builds its own engine with seed 7 and passes no generator to the pick, so the two
  // lists match only if all 50 draws follow from the seed.
  auto draws = [] {
    gb::EngineOptions options;
    options.seed = 7;
    gb::Engine engine(options);
    std::vector<int> out;
    for (int i = 0; i < 50; ++i) out.push_back(gb::Util::getRandomItemId({1, 2, 3, 4}));
    return out;
  };
  EXPECT_EQ(draws(), draws());
}

TEST(FormatMoney, GroupsOfThree) {
  struct Case {
    int n;
    const char* text;
  };
  // Commas appear up to 2,099,999,999 in either direction, and from 2,100,000,000 on the digits
  // come out plain. The row for -123456 catches a minus sign counted as a digit, which would give
  // "-,123,456".
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {1234567, "1,234,567"},
      {-1000, "-1,000"},
      {-1234, "-1,234"},
      {-123456, "-123,456"},
      {-999, "-999"},
      {2099999999, "2,099,999,999"},
      {-2099999999, "-2,099,999,999"},
      {2100000000, "2100000000"},
      {-2100000000, "-2100000000"},
      {INT_MAX, "2147483647"},
      {INT_MIN, "-2147483648"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gb::FormatMoney(c.n), c.text) << c.n;
    EXPECT_EQ(gb::FormatMoney(c.n, 7), c.text) << "commaPos is not consulted";
  }
}

TEST(BigNumber, BalanceSuffixAndText) {
  struct Case {
    int number, uints, maxNumber;
    int balancedNumber, balancedUints;
    const char* suffix;
    const char* text;  // ToString after balancing
  };
  // Balancing divides by 1000, truncating toward zero, and adds one to uints until the number fits
  // maxNumber. INT_MIN goes to -2147483, -2147, then -2, which makes uints 3 and the suffix B.
  // With a bound of 1, 2500000 goes to 2500, 2, then 0.
  const Case cases[] = {
      {1234567, 0, 1000, 1, 2, "M", ""},
      {999, 0, 1000, 999, 0, "", "999"},
      {-5000, 0, 1000, -5, 1, "K", ""},
      {1234567, 0, 1000000, 1234, 1, "K", "1,234"},
      {7, 4, 1000, 7, 4, "T", ""},
      {7, 5, 1000, 7, 5, "", ""},  // past the list: no suffix
      {7, 26, 1000, 7, 26, "", ""},
      {7, 27, 1000, 7, 27, "", ""},
      {7, -1, 1000, 7, -1, "", ""},
      {INT_MIN, 0, 1000, -2, 3, "B", ""},
      {2500000, 0, 1, 0, 3, "B", ""},
      {5, 0, 0, 0, 1, "K", ""},  // a bound below 1 ends at 0 instead of spinning
      {0, 0, -3, 0, 0, "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.number) + " " + std::to_string(c.uints));
    gb::BigNumber n(c.number, c.uints, c.maxNumber);
    EXPECT_EQ(n.uintList, (std::vector<std::string>{"", "K", "M", "B", "T"}));
    // Changes the object in place, so the checks below read the balanced state and have to come
    // after it.
    n.BlanceUints();
    EXPECT_EQ(n.number, c.balancedNumber);
    EXPECT_EQ(n.uints, c.balancedUints);
    EXPECT_EQ(n.FixNumbser(), c.balancedNumber);
    EXPECT_EQ(n.GetUintStr(), c.suffix);
    EXPECT_EQ(n.ToString(), c.text);
    EXPECT_EQ(n.HasDot(n.number), "");
  }
  gb::BigNumber big(1234000, 1, 1000000000);
  EXPECT_EQ(big.ToString(), "1,234,000");
}

TEST(Color01, DividesBy255) {
  // Alpha is divided like the other channels: 127.5 / 255 is 0.5, and 51 / 255 is 0.2.
  gb::Color c = gb::Util::Color01(255, 0, 51, 127.5f);
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 0.0f);
  EXPECT_FLOAT_EQ(c.b, 0.2f);
  EXPECT_FLOAT_EQ(c.a, 0.5f);
}

TEST(Cfg, RewardsNamesAndWindows) {
  EXPECT_EQ(gb::Cfg::Rank_Reward.size(), 9u);
  EXPECT_EQ(gb::Cfg::Rank_Reward.at(0), 50.0f);
  // Places count from 1 and the list from 0, so places 2 to 9 are indices 1 to 8.
  for (int place = 2; place <= 9; ++place) EXPECT_EQ(gb::Cfg::Rank_Reward.at(place - 1), 20.0f);
  EXPECT_THROW(gb::Cfg::Rank_Reward.at(9), std::out_of_range);
  ASSERT_EQ(gb::Cfg::names.size(), 25u);
  EXPECT_EQ(gb::Cfg::names[10 - 1], "Sam");
  EXPECT_EQ(gb::Cfg::names[23 - 1], "Sam");
  EXPECT_EQ(std::count(gb::Cfg::names.begin(), gb::Cfg::names.end(), "Sam"), 2);
  EXPECT_EQ(gb::Cfg::names.front(), "Afra");
  EXPECT_EQ(gb::Cfg::names.back(), "Scott");
  EXPECT_EQ(gb::Cfg::windows::setup, "setup_ui");
  EXPECT_EQ(gb::Cfg::windows::settle, "settle_ui");
  EXPECT_EQ(gb::Cfg::SwordStretchSpeed, 5);
  EXPECT_FLOAT_EQ(gb::Cfg::gravity, 19.6f);
}

}  // namespace
