// Templates: building object trees from content, copying live objects, and
// rejecting bad files without leaving anything behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/core/core.h"
#include "platform/core/template.h"
#include "prefs/temp_dir.h"

namespace gb {
namespace {

// Counts TestMover creations since SetUp. It is a global because the engine builds the components
// itself and a test cannot hand them a counter.
int g_created = 0;

// A component with one field of each kind the templates fill: number, text, list, colour, and
// references to both an object and a component.
class TestMover : public Component {
 public:
  float speed = 0;
  std::string label;
  Ref<SceneObject> target;
  Ref<TestMover> mover;
  std::vector<Vec3> points;
  Color tint{1, 1, 1, 1};
  void onCreate() override { ++g_created; }
};
// The type name and the field keys given here are what template files write. A key not added here
// is an error on loading, as the 'sped' case below expects, so renaming one breaks the fixtures.
GB_COMPONENT(TestMover, "TestMover", [](Fields<TestMover>& f) {
  f.add("speed", &TestMover::speed);
  f.add("label", &TestMover::label);
  f.add("target", &TestMover::target);
  f.add("mover", &TestMover::mover);
  f.add("points", &TestMover::points);
  f.add("tint", &TestMover::tint);
});

EngineOptions fixtureOptions() {
  EngineOptions o;
  o.contentRoot = std::string(GB_TESTS_DIR) + "/core/fixtures";
  return o;
}

// Each test gets its own fixture and so its own engine and scene. SetUp runs after the engine
// member is built, so the count starts at zero whatever construction did.
class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { g_created = 0; }
  Engine engine{fixtureOptions()};
};

TEST_F(TemplateTest, ProjectFileGivesLayersTagsAndGravity) {
  const Project& p = engine.project();
  EXPECT_EQ(p.layerIndex("ground"), 8);
  EXPECT_EQ(p.layerIndex("Ignore Raycast"), 2);
  EXPECT_TRUE(p.hasTag("endLine"));
  EXPECT_EQ(p.gravity, Vec3(0, -20, 0));
  // A mask has one bit per layer: "ground" is layer 8, so its mask is 1 << 8 = 256. The all-but
  // form on the next line must have bit 2 clear for layer 2.
  EXPECT_EQ(p.mask({"ground"}), 1u << 8);
  EXPECT_EQ(p.maskAllBut({"Ignore Raycast"}) & (1u << 2), 0u);
}

TEST_F(TemplateTest, BuildsNamesTagsLayersTransformsAndFields) {
  SceneObject* tower = engine.scene().instantiate("Props/tower");
  ASSERT_NE(tower, nullptr);
  EXPECT_EQ(tower->name(), "Tower");
  EXPECT_EQ(tower->tag(), "endLine");
  EXPECT_EQ(tower->layer(), 8);
  EXPECT_EQ(tower->transform().position(), Vec3(1, 2, 3));
  EXPECT_NEAR(tower->transform().eulerAngles().y, 90.0f, 1e-3);
  auto* m = tower->getComponent<TestMover>();
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->speed, 2.5f);
  EXPECT_EQ(m->label, "top");
  ASSERT_EQ(m->points.size(), 2u);
  EXPECT_EQ(m->points[1], Vec3(3, 4, 5));
  // The colour channel comes from a byte: 128 of 255 is about 0.502, not exactly one half.
  EXPECT_NEAR(m->tint.g, 128.0f / 255.0f, 1e-6);
  // Transform::find reaches the inactive child, whereas Scene::find sees active objects only.
  Transform* base = tower->transform().find("Base");
  ASSERT_NE(base, nullptr);
  EXPECT_FALSE(base->sceneObject().activeSelf());
  EXPECT_EQ(base->localScale(), Vec3(2.0f));
  // References point into this instance.
  ASSERT_TRUE(m->target.alive());
  EXPECT_EQ(m->target->name(), "Flag");
  EXPECT_TRUE(m->target->transform().isChildOf(tower->transform()));
  // A component reference must resolve to the TestMover on this instance's own Base object, just
  // as the object reference above resolves to its own Flag.
  EXPECT_EQ(m->mover.get(), base->sceneObject().getComponent<TestMover>());
  EXPECT_EQ(g_created, 2);  // inactive objects' components are created too
}

TEST_F(TemplateTest, TwoInstancesAreIndependentDeepCopies) {
  SceneObject* a = engine.scene().instantiate("Props/tower");
  SceneObject* b = engine.scene().instantiate("Props/tower");
  auto* ma = a->getComponent<TestMover>();
  auto* mb = b->getComponent<TestMover>();
  // The references must lead to different objects: if both instances shared one Flag, destroying
  // or moving it through one would affect the other.
  EXPECT_NE(ma->target.get(), mb->target.get());
  EXPECT_TRUE(mb->target->transform().isChildOf(b->transform()));
  ma->speed = 99;
  EXPECT_FLOAT_EQ(mb->speed, 2.5f);
}

TEST_F(TemplateTest, CopyOfALiveObjectRemapsInnerReferences) {
  SceneObject* tower = engine.scene().instantiate("Props/tower");
  SceneObject& outside = engine.scene().createObject("Outside");
  auto* m = tower->getComponent<TestMover>();
  m->speed = 7;
  // Remembers the original's target, because m->target is pointed elsewhere further down.
  Ref<SceneObject> keepTarget = m->target;
  SceneObject& copy = engine.scene().instantiate(*tower);
  auto* mc = copy.getComponent<TestMover>();
  EXPECT_FLOAT_EQ(mc->speed, 7.0f);  // current state, not the file's
  // The copied reference leads to the copy's own counterpart of the target, not back into the
  // original tree.
  EXPECT_TRUE(mc->target->transform().isChildOf(copy.transform()));
  EXPECT_NE(mc->target.get(), keepTarget.get());
  // A reference to something outside the copied tree stays as it was.
  m->target = Ref<SceneObject>(outside);
  SceneObject& copy2 = engine.scene().instantiate(*tower);
  EXPECT_EQ(copy2.getComponent<TestMover>()->target.get(), &outside);
}

TEST_F(TemplateTest, NestedTemplatesTakeOverrides) {
  SceneObject* v = engine.scene().instantiate("Props/village");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->transform().childCount(), 2);
  SceneObject& west = v->transform().child(0)->sceneObject();
  EXPECT_EQ(west.name(), "West");
  EXPECT_EQ(west.transform().localPosition(), Vec3(-10, 0, 0));
  EXPECT_EQ(west.getComponent<TestMover>()->target->name(), "Flag");
  // Two children sit under the same root, so a reference inside a nested template has to resolve
  // within that nested instance and not in its neighbour.
  EXPECT_TRUE(west.getComponent<TestMover>()->target->transform().isChildOf(west.transform()));
}

TEST_F(TemplateTest, MissingTemplateIsNullWithoutError) {
  LogCapture logs;
  EXPECT_EQ(engine.scene().instantiate("Props/none"), nullptr);
  // A path that climbs out of the content root gets the same answer as a missing one: null and no
  // log line. A missing template named inside another template is different; that is a
  // ContentError, as the "Bad/nested" case below shows.
  EXPECT_EQ(engine.scene().instantiate("../secrets"), nullptr);
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(TemplateTest, BadTemplatesNameTheProblemAndLeaveNothing) {
  struct Case {
    const char* path;
    // Fragments that must all occur in the message, in any order: usually the file, the path of
    // the object within it and the offending word.
    std::vector<std::string> inMessage;
  };
  std::vector<Case> cases = {
      {"Bad/json", {"Bad/json.json", "not valid JSON"}},
      {"Bad/type", {"Bad/type.json", "Root/Arm", "NoSuchThing"}},
      {"Bad/field", {"Bad/field.json", "Root/Arm", "'sped'"}},
      {"Bad/fieldtype", {"Bad/fieldtype.json", "Root/Arm", "'speed'", "number"}},
      {"Bad/ref", {"Bad/ref.json", "Root", "Nope/Gone"}},
      {"Bad/refkind", {"Bad/refkind.json", "Plain", "TestMover"}},
      {"Bad/layer", {"Bad/layer.json", "Root/Arm", "lava"}},
      {"Bad/tag", {"Bad/tag.json", "Root/Arm", "Finish"}},
      {"Bad/key", {"Bad/key.json", "Root/Arm", "positon"}},
      {"Bad/nested", {"Bad/nested.json", "Root/Arm", "Props/missing"}},
      // A number beyond a double is not a parse error to the JSON reader.
      {"Bad/number", {"Bad/number.json", "not valid JSON", "1e309"}},
      // Checked before it is read: the reader's own error names no file.
      {"Bad/name", {"Bad/name.json", "name must be a string"}},
      {"Bad/range", {"Bad/range.json", "Root/Arm", "'speed'", "out of range"}},
      {"Bad/layerindex", {"Bad/layerindex.json", "Root", "'layer'", "out of range"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Counts are taken afresh for each case, so something left behind by one case is not blamed on
    // the next.
    size_t before = engine.scene().objectCount();
    size_t comps = engine.scene().allComponents().size();
    try {
      engine.scene().instantiate(c.path);
      // Reached only if the call returns. It marks the test failed without leaving it, so the
      // leftover checks below still run.
      ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
      std::string msg = e.what();
      for (const auto& part : c.inMessage) EXPECT_NE(msg.find(part), std::string::npos) << msg;
    }
    EXPECT_EQ(engine.scene().objectCount(), before);
    EXPECT_EQ(engine.scene().allComponents().size(), comps);
    EXPECT_EQ(engine.scene().find("Root"), nullptr);
    // Never reset between cases, so it stays zero only if no bad template gets as far as onCreate.
    // The whole tree has to be checked before the first hook runs.
    EXPECT_EQ(g_created, 0);  // no hook ran on anything half-built
  }
}

// `levels` objects, each the only child of the one above.
Json nested(int levels) {
  // Built from the inside out: starts with the leaf and wraps it levels - 1 times, so nested(1) is
  // the leaf alone and nested(3) is n, n, leaf.
  Json root = {{"name", "leaf"}};
  for (int i = 1; i < levels; ++i) {
    Json up = {{"name", "n"}, {"children", Json::array()}};
    // Moved rather than copied: a copy would walk the whole tree built so far, recursing once per
    // level, at each of the thousands of steps.
    up["children"].push_back(std::move(root));
    root = std::move(up);
  }
  return root;
}

TEST_F(TemplateTest, DeepNestingIsAContentErrorNotAStackOverflow) {
  Json root = nested(12000);
  // The template is made directly from JSON, so the limit met here is the one on building objects,
  // not one in the file reader.
  Template deep("Bad/deep", "deep.json", std::move(root));
  size_t before = engine.scene().objectCount();
  try {
    engine.scene().instantiate(deep, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const ContentError& e) {
    // The message has to give the file and the start of the object path, here a run of parents all
    // called n.
    EXPECT_NE(std::string(e.what()).find("deep.json: object under 'n/n/n"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("deeper than 256 levels"), std::string::npos);
  }
  EXPECT_EQ(engine.scene().objectCount(), before);
  // 256 levels are fine.
  EXPECT_NO_THROW(engine.scene().instantiate(Template("Ok", "ok.json", nested(256)), nullptr));
}

TEST_F(TemplateTest, AnObjectWithoutANameIsCalledObject) {
  // Neither the root nor its only child has a name. Json::array is spelt out because nlohmann
  // otherwise guesses from the braces whether a list means an array or an object.
  Template t("Anon", "anon.json", Json{{"children", Json::array({Json::object()})}});
  SceneObject& o = engine.scene().instantiate(t, nullptr);
  EXPECT_EQ(o.name(), kDefaultObjectName);
  // Pins the literal text as well, so changing the constant alone does not pass unnoticed.
  EXPECT_EQ(o.name(), "object");
  EXPECT_EQ(o.transform().children().at(0)->sceneObject().name(), "object");
  EXPECT_EQ(t.rootName(), "object");
}

// A retry of the level just raced finds it parsed; entering another level
// drops the old one before the new one is read; small templates stay.
TEST(TemplateCacheTest, KeepsTheLevelJustRacedAndNeverTwoLevels) {
  // The engine below takes this directory as its content root, so the project file is copied in
  // beside the generated templates.
  gbtest::TempDir dir;
  std::filesystem::copy_file(std::string(GB_TESTS_DIR) + "/core/fixtures/project.json",
                             dir.file("project.json"));
  // Writes a valid template whose size is set by a padding comment of the given number of
  // characters.
  auto write = [&](const std::string& name, size_t bytes) {
    std::ofstream(dir.file(name + ".json"))
        << "{\"name\": \"" << name << "\", \"comment\": \"" << std::string(bytes, 'x') << "\"}";
  };
  // The padding alone puts each level 1000 characters over kKeepUnusedBytes, while the HUD and
  // racer files stay tiny. This difference in size is what makes the cache treat them as levels or
  // as small templates.
  write("levelA", TemplateCache::kKeepUnusedBytes + 1000);
  write("levelB", TemplateCache::kKeepUnusedBytes + 1000);
  write("hud", 100);
  write("racer", 100);
  EngineOptions o;
  o.contentRoot = dir.path();
  Engine engine(o);
  auto& cache = engine.service<TemplateCache>();

  // One race: the HUD, the level, then the racers (newer than the level).
  const Template* a = cache.load("levelA").get();
  // a is a bare pointer, so the test holds no share in levelA and only the cache decides whether
  // it stays. b further down is kept as the returned handle to show the opposite case.
  cache.load("hud");
  cache.load("racer");
  cache.releaseUnused();  // a retry's release
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.load("levelA").get(), a) << "the level just raced is parsed again";
  cache.load("racer");
  cache.releaseUnused();
  cache.releaseUnused();  // twice without a race between: still the last level raced
  EXPECT_EQ(cache.size(), 3u);

  // Another level: the old one goes before the new one is read.
  auto b = cache.load("levelB");
  // Still three: levelB has taken the place of levelA beside the HUD and the racer. Keeping both
  // levels would make four.
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.load("hud")->rootName(), "hud");
  // A held template is never dropped.
  cache.releaseUnused();
  cache.releaseUnused();
  EXPECT_EQ(cache.load("levelB"), b);
}

TEST(Euler, RoundTripsReadBackInZeroTo360) {
  struct Case {
    Vec3 in;
    Vec3 out;
  };
  std::vector<Case> cases = {
      {{0, 0, 0}, {0, 0, 0}},         {{30, 0, 0}, {30, 0, 0}},     {{0, 90, 0}, {0, 90, 0}},
      {{0, 0, 45}, {0, 0, 45}},       {{-30, 0, 0}, {330, 0, 0}},    // negative angles come back
                                                                     // wrapped
      {{0, 370, 0}, {0, 10, 0}},      {{10, 20, 30}, {10, 20, 30}},  // order Z, X, Y
      {{350, 180, 5}, {350, 180, 5}}, {{0, -90, 0}, {0, 270, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    Vec3 e = eulerFromQuat(quatFromEuler(c.in));
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(e[i], 0.0f);
      EXPECT_LT(e[i], 360.0f);
      // An angle expected at 0 may come back just under 360 through rounding. Reading 359.995
      // gives d = 359.995, which is 0.005 short of a full turn and so passes.
      float d = std::fabs(e[i] - c.out[i]);
      EXPECT_TRUE(d < 1e-2f || std::fabs(d - 360.0f) < 1e-2f) << i << ": " << e[i];
    }
  }
  // Z then X then Y: rolling first, then pitching, then yawing.
  Quat q = quatFromEuler(90, 90, 0);
  // Pitching by 90 degrees about x turns +z to -y, and the yaw about y then leaves it there, so
  // f.y is -1. Yawing first would take +z to +x, which the pitch does not move, and f.y would be
  // 0.
  Vec3 f = q * Vec3(0, 0, 1);
  EXPECT_NEAR(f.y, -1.0f, 1e-5);
}

TEST(TransformTest, ReparentKeepsOrResetsWorldPlacement) {
  Engine engine;
  Scene& s = engine.scene();
  SceneObject& p = s.createObject("p");
  p.transform().setPosition({10, 0, 0});
  p.transform().setLocalScale(Vec3(2.0f));
  p.transform().setLocalEulerAngles({0, 90, 0});
  SceneObject& a = s.createObject("a");
  a.transform().setPosition({0, 0, 5});
  // With true the world placement is kept and the local values are recomputed: under a parent
  // scaled by 2, a world scale of 1 needs a local scale of 0.5.
  a.transform().setParent(&p.transform(), true);
  EXPECT_NEAR(glm::length(a.transform().position() - Vec3(0, 0, 5)), 0.0f, 1e-4);
  EXPECT_NEAR(a.transform().lossyScale().x, 1.0f, 1e-5);
  SceneObject& b = s.createObject("b");
  b.transform().setLocalPosition({0, 0, 1});
  // With false the local values stay as they are and the object moves in the world with its new
  // parent.
  b.transform().setParent(&p.transform(), false);
  EXPECT_EQ(b.transform().localPosition(), Vec3(0, 0, 1));
  // Parent turned 90 deg about y and scaled 2: local +z lands at world +x*2.
  EXPECT_NEAR(glm::length(b.transform().position() - Vec3(12, 0, 0)), 0.0f, 1e-4);
  EXPECT_EQ(p.transform().childCount(), 2);
  EXPECT_EQ(p.transform().child(1), &b.transform());
  EXPECT_THROW(p.transform().child(2), std::out_of_range);
  // Children are ordered by when they were attached, a then b; index 0 moves b in front of a.
  b.transform().setSiblingIndex(0);
  EXPECT_EQ(p.transform().child(0), &b.transform());
  // A parent cannot become its own descendant's child.
  p.transform().setParent(&b.transform());
  // The request is ignored without an exception and p stays a root. Accepting it would close a
  // loop of parents, and walking up from either object would never end.
  EXPECT_EQ(p.transform().parent(), nullptr);
}

}  // namespace
}  // namespace gb

namespace gb {
namespace {

// Content JSON is nlohmann's: every content file reads, and text it refuses
// is a ContentError naming the file.
TEST(JsonText, EveryContentFileReadsAndBadTextNamesItsFile) {
  int files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(GB_CONTENT_SOURCE_DIR)) {
    if (e.path().extension() != ".json") continue;
    EXPECT_NO_THROW(readJsonFile(e.path().string())) << e.path();
    ++files;
  }
  // Without this, a wrong or empty content directory would pass with nothing read.
  EXPECT_GT(files, 20);
  // Each text breaks a different rule, among them a leading zero, a number too large for a double,
  // half a surrogate pair and a comment. nlohmann skips the byte order mark, so that case fails on
  // the x after the array.
  const char* const bad[] = {"",
                             "[1,]",
                             "{\"a\" 1}",
                             "[01]",
                             "[1e400]",
                             "[\"\\ud800\"]",
                             "\xef\xbb\xbf[1] x",
                             "// note\n[1]",
                             "[1, \"unterminated]"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    try {
      // The text is passed in directly; the second argument only supplies the name for the
      // message.
      parseJsonText(text, "case.json");
      ADD_FAILURE() << "read";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("case.json: not valid JSON: "), std::string::npos);
    }
  }
  // Nesting of 300 is past the 256 levels allowed for objects in a template, yet it must read:
  // that limit belongs to building objects, not to parsing JSON.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_EQ(parseJsonText(deep, "deep.json"), Json::parse(deep));
}

}  // namespace
}  // namespace gb
