// The command line and the content checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/autoplay.h"
#include "app/check_content.h"
#include "app/options.h"
#include "prefs/temp_dir.h"

namespace gb::app {
namespace {

// One long command line sets many options at once, which shows that each option takes just its own
// value; the shorter ones below cover forms that carry a setting after a colon.
TEST(Options, GoodCommandLines) {
  auto r = parseOptions({"--headless", "--frames", "300", "--seed", "7", "--level", "3", "--size",
                         "800x600", "--autoplay", "descents", "--races", "12", "--report",
                         "out.jsonl", "--data-dir", "/tmp/x"});
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(r.options.headless);
  EXPECT_EQ(r.options.frames, 300);
  EXPECT_EQ(r.options.seed, 7u);
  EXPECT_EQ(r.options.level, 3);
  EXPECT_EQ(r.options.width, 800);
  EXPECT_EQ(r.options.height, 600);
  EXPECT_EQ(r.options.autoplay, Autoplay::Descents);
  EXPECT_EQ(r.options.races, 12);
  EXPECT_EQ(r.options.report, "out.jsonl");
  // The part after the colon is the reaction time in milliseconds; without it, as above, descents
  // is accepted as well.
  auto late = parseOptions({"--autoplay", "descents:300"});
  EXPECT_EQ(late.options.autoplay, Autoplay::Descents);
  EXPECT_EQ(late.options.reactionMs, 300);
  auto expert = parseOptions({"--autoplay", "expert:ride.json"});
  EXPECT_EQ(expert.options.autoplay, Autoplay::Expert);
  EXPECT_EQ(expert.options.expertFile, "ride.json");
  auto delay = parseOptions({"--result-delay", "1.5"});
  ASSERT_EQ(delay.error, "");
  EXPECT_EQ(delay.options.resultDelay, 1.5);
  // human:MS, with a share of misses (percent) or an exact count.
  struct Human {
    const char* arg;
    int ms;
    double percent;
    // -1 means that no exact count was given and the percentage applies. "human:250:1miss" is the
    // reverse: the count is 1 and the percentage stays 0.
    int misses;
  } humans[] = {{"human:250", 250, 0, -1},
                {"human:150:5", 150, 5, -1},
                {"human:400:10%", 400, 10, -1},
                {"human:250:1miss", 250, 0, 1}};
  // The percent sign is optional: "human:150:5" gives 5 and "human:400:10%" gives 10. The "miss"
  // ending is what turns the number into a count.
  for (const Human& h : humans) {
    auto r2 = parseOptions({"--autoplay", h.arg});
    EXPECT_EQ(r2.error, "") << h.arg;
    EXPECT_EQ(r2.options.autoplay, Autoplay::Human) << h.arg;
    EXPECT_EQ(r2.options.humanMs, h.ms) << h.arg;
    EXPECT_EQ(r2.options.humanMissPercent, h.percent) << h.arg;
    EXPECT_EQ(r2.options.humanMisses, h.misses) << h.arg;
  }
  // check-content is a bare word rather than a "--" option, and the word after it is the folder to
  // check.
  auto c = parseOptions({"check-content", "some/dir"});
  EXPECT_TRUE(c.options.checkContent);
  EXPECT_EQ(c.options.checkDir, "some/dir");
}

// Each case looks for a fragment of the error, so the wording around it may change freely. An
// option name is not swallowed as a value: "--frames --headless" lacks a value, whereas "--frames
// -1" has one that fails the number check. Both ends of a range are tried, such as human:0 and a
// miss share of 101.
TEST(Options, BadCommandLinesGiveOneClearError) {
  struct Case {
    std::vector<std::string> args;
    std::string inError;
  };
  std::vector<Case> cases = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "--headless"}, "--frames needs a value"},
      {{"--frames", "ten"}, "--frames expects a whole number"},
      {{"--frames", "-1"}, "--frames expects a whole number"},
      {{"--seed", "12abc"}, "--seed expects a whole number"},
      {{"--level", "0"}, "--level expects a whole number from 1"},
      {{"--size", "800"}, "--size expects WIDTHxHEIGHT"},
      {{"--size", "0x600"}, "--size width"},
      {{"--autoplay", "sometimes"}, "--autoplay expects never, always, descents"},
      {{"--autoplay", "descents:soon"}, "descents:MS expects a whole number"},
      {{"--autoplay", "descents:-5"}, "descents:MS expects a whole number"},
      {{"--autoplay", "expert:"}, "--autoplay expects never, always, descents"},
      {{"--autoplay", "human:"}, "human:MS expects a whole number from 1"},
      {{"--autoplay", "human:0"}, "human:MS expects a whole number from 1"},
      {{"--autoplay", "human:250:lots"}, "human:MS:MISS% expects a whole number"},
      {{"--autoplay", "human:250:101"}, "human:MS:MISS% expects a whole number"},
      {{"--autoplay", "human:250:xmiss"}, "human:MS:Kmiss expects a whole number"},
      {{"--result-delay", "x"}, "--result-delay expects seconds"},
      {{"--result-delay", "-0.5"}, "--result-delay expects seconds"},
      {{"--result-delay", "nan"}, "--result-delay expects seconds"},
      {{"--races", "0"}, "--races expects a whole number from 1"},
      {{"--data-dir", ""}, "--data-dir needs a non-empty value"},
      {{"check-content", "a", "b"}, "at most one folder"},
  };
  // Every case has at least one argument, which the failure message relies on when it prints
  // args[0].
  for (const Case& c : cases) {
    auto r = parseOptions(c.args);
    EXPECT_NE(r.error.find(c.inError), std::string::npos) << c.args[0] << " -> " << r.error;
  }
}

// Values physics, layout and effects cannot use: a racer of negative mass
// "finished" in one frame. Each is one line naming the file, object and field.
TEST(CheckContent, ReportsValuesOutOfTheirRange) {
  struct Case {
    // Raw JSON, pasted unchanged into the template below, so it must be one complete component
    // object.
    const char* component;  // the one component of the template's object
    const char* field;
  } cases[] = {
      {R"({"type": "Rigidbody", "mass": -40})", "mass"},
      {R"({"type": "Rigidbody", "mass": 0})", "mass"},
      {R"({"type": "Rigidbody", "drag": -1})", "drag"},
      {R"({"type": "BoxCollider", "size": [1, -2, 1]})", "size"},
      {R"({"type": "ParticleSystem", "maxParticles": -5})", "maxParticles"},
      {R"({"type": "ParticleSystem", "maxParticles": 2000000000})", "maxParticles"},
      {R"({"type": "ParticleSystem", "startSize": [-1, 1]})", "startSize"},
      {R"({"type": "ParticleSystem", "rateOverTime": 1e9})", "rateOverTime"},
      {R"({"type": "ParticleSystem", "duration": 0})", "duration"},
      {R"({"type": "LineRenderer", "startWidth": -0.1})", "startWidth"},
      {R"({"type": "RoadMeshCreator", "spacing": 0})", "spacing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    gbtest::TempDir dir;
    // Just project.json is taken from the fixtures. Their broken templates and contract stay
    // behind, so the generated file is the one source of problems in this folder.
    std::filesystem::copy_file(std::string(GB_TESTS_DIR) + "/app/fixtures/project.json",
                               dir.file("project.json"));
    std::filesystem::create_directories(dir.file("Bad"));
    std::ofstream(dir.file("Bad/range.json"))
        << R"({"name": "Root", "children": [{"name": "Part", "components": [)" << c.component
        << "]}]}";
    std::ostringstream out;
    int problems = checkContent(dir.path(), out);
    // Exactly one: a bad value must not set off further lines about the same component.
    EXPECT_EQ(problems, 1) << out.str();
    // The fragment stops before the closing quote because the checker can put the component's name
    // there, as in 'Root/Lens (Camera)'.
    EXPECT_NE(out.str().find("Bad/range.json: object 'Root/Part"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("field '" + std::string(c.field) + "': must be from"),
              std::string::npos)
        << out.str();
  }
}

// Runs over a fixture folder with known mistakes. Maps/level1.json has two of them, so checking
// has to go on within a file after its first problem, and past a file that is not even valid JSON.
TEST(CheckContent, ReportsEveryProblemWithItsFileAndObject) {
  std::ostringstream out;
  int problems = checkContent(std::string(GB_TESTS_DIR) + "/app/fixtures", out);
  std::string text = out.str();
  const char* expected[] = {
      "Bad/type.json: object 'Root/Arm': unknown component type \"Kamera\"",
      "Bad/field.json: object 'Root/Lens (Camera)': field 'fov': unknown field of Camera",
      "Bad/json.json: not valid JSON",
      "Maps/level1.json: object 'level1': missing child named \"P_0\"",
      "Maps/level1.json: object 'level1': no object tagged \"endLine\"",
      "contract.json: no template at \"GUI/missing\"",
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << e << "\n" << text;
  // The count equals the number of fragments above. Together the two checks show that all the
  // expected problems are there and nothing else is; a new broken fixture needs a new fragment and
  // a higher count.
  EXPECT_EQ(problems, 6) << text;
  EXPECT_EQ(text.find("Good/eye.json"), std::string::npos) << text;
  EXPECT_EQ(text.find("atlas.json"), std::string::npos) << text;  // not a template
}

// Finds the first node (depth first) with a component of `type`.
nlohmann::json* componentOf(nlohmann::json& node, const std::string& type) {
  // The result points into the tree that was passed in, so an edit through it changes that
  // document. A component without a "type" compares as empty text and is passed over.
  if (node.contains("components"))
    for (auto& c : node["components"])
      if (c.value("type", "") == type) return &c;
  if (node.contains("children"))
    for (auto& ch : node["children"])
      if (auto* found = componentOf(ch, type)) return found;
  // Null means no such component. The edits below dereference the result directly, so the content
  // file they name must contain the component they ask for.
  return nullptr;
}

// One mistake in a copy of the real content is one line naming its file and
// object, whatever it breaks further on.
TEST(CheckContent, OneMistakeInRealContentIsOneLine) {
  namespace fs = std::filesystem;
  using nlohmann::json;
  // A case either edits the parsed file or replaces it whole. Replacement is for text that an edit
  // of valid JSON could not produce, or that is simpler to write out.
  struct Case {
    const char* what;
    std::string file;
    std::function<void(json&)> edit;  // null: write `text`
    std::string text;
    std::string inLine;
  };
  std::string deep = "{}";
  // Wraps the object from the inside out, giving 3000 levels against a limit of 256. The expected
  // line shortens the path with an ellipsis, so the message stays readable however deep the
  // nesting goes.
  for (int i = 0; i < 3000; ++i) deep = "{\"name\": \"a\", \"children\": [" + deep + "]}";
  const Case cases[] = {
      {"a number beyond a double", "Effects/DustFly.json", nullptr, "[1e309]",
       "Effects/DustFly.json: not valid JSON"},
      {"the same in project.json", "project.json", nullptr, "{\"gravity\": [0, -1e309, 0]}",
       "project.json: not valid JSON"},
      {"a name that is not text", "Effects/DustFly.json", nullptr, "{\"name\": []}",
       "Effects/DustFly.json: object under '': name must be a string"},
      {"objects nested without end", "Effects/huangguan.json", nullptr, deep,
       "Effects/huangguan.json: object under 'a/a/a/…/a/a': objects nest deeper than 256"},
      {"a first scene without its launch", "Scenes/first.json",
       [](json& j) {
         for (auto& o : j["objects"]) {
           // On an object without "components" this lookup adds a null member; the is_array test
           // keeps the loop away from it.
           auto& comps = o["components"];
           for (size_t i = 0; comps.is_array() && i < comps.size(); ++i)
             if (comps[i].value("type", "") == "GameLaunch") comps.erase(i);
         }
       },
       "", "Scenes/first.json: scene: no GameLaunch component"},
      {"a racer without its rider", "Characters/PlayerBoard_1.json",
       [](json& j) {
         auto& kids = j["children"];
         for (size_t i = 0; i < kids.size(); ++i)
           if (kids[i].value("name", "") == "player") kids.erase(i);
       },
       "",
       "Characters/PlayerBoard_1.json: object 'PlayerBoard_1': missing children named \"player\""},
      {"an animation state naming a missing clip", "Anim/rider.json",
       [](json& j) { j["states"]["3"] = "nope"; }, "",
       "Anim/rider.json: state 3 names no clip 'nope'"},
      {"an empty road", "Maps/level1.json",
       [](json& j) { (*componentOf(j, "RoadMeshCreator"))["points"] = json::array(); }, "",
       "(RoadMeshCreator): the path has no points; the road would be empty"},
      {"a negative size", "Maps/level1.json",
       [](json& j) {
         (*componentOf(j, "BoxCollider"))["size"] = {-1, 1, 1};
       },
       "", "(BoxCollider)': field 'size': must be from 0 to 100000"},
      {"a huge size", "Characters/PlayerBoard_2.json",
       [](json& j) { (*componentOf(j, "CapsuleCollider"))["radius"] = 1e30; }, "",
       "(CapsuleCollider)': field 'radius': must be from 0 to 100000"},
      {"one bad sprite", "ui.json",
       [](json& j) {
         j["atlas"]["sprites"]["ui_btn_close"]["rect"] = {0, 0, -1, 5};
       },
       "", "ui.json: sprite 'ui_btn_close': rect [0, 0, -1, 5] is not inside"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    std::string root = dir.file("content");
    // Every case starts from a new full copy, so mistakes do not add up and the source content is
    // never written to.
    fs::copy(GB_CONTENT_SOURCE_DIR, root, fs::copy_options::recursive);
    std::string file = root + "/" + c.file;
    if (c.edit) {
      // The temporary input stream is closed at the end of this statement, before the same file is
      // truncated for writing. Parsing must come first, or there would be nothing left to read.
      json j = json::parse(std::ifstream(file));
      c.edit(j);
      std::ofstream(file, std::ios::trunc) << j.dump(1);
    } else {
      std::ofstream(file, std::ios::trunc) << c.text;
    }
    std::ostringstream out;
    // A count of one holds only if the unedited content has no problems of its own, which the next
    // test checks. If both fail, look there first.
    EXPECT_EQ(checkContent(root, out), 1) << out.str();
    EXPECT_NE(out.str().find(c.inLine), std::string::npos) << out.str();
  }
}

// This is the baseline for the test above: any problem in the real content also raises the count
// in each of its cases.
TEST(CheckContent, TheShippedContentIsClean) {
  std::ostringstream out;
  EXPECT_EQ(checkContent(GB_CONTENT_SOURCE_DIR, out), 0) << out.str();
}

// A perfect decision that flips every second, seen through a 300 ms reaction.
TEST(ReactionDelay, ChangesArriveLateWithinTheJitterInOrderAndRepeatably) {
  // Plays 601 frames at 60 per second, from 0 to 10 s, and returns the times at which the delayed
  // decision changed. Everything random comes from the seed, so two rides can be compared as whole
  // lists.
  auto ride = [](uint32_t seed) {
    ReactionDelay r;
    r.reset(300, seed);
    std::vector<double> flips;  // when the finger's decision changed
    bool shown = false;
    for (int frame = 0; frame <= 600; ++frame) {
      double now = frame / 60.0;
      bool perfect = (frame / 60) % 2 == 1;  // changes at 1 s, 2 s, ...
      bool f = r.follow(now, perfect);
      if (f != shown) flips.push_back(now);
      shown = f;
    }
    return flips;
  };
  std::vector<double> a = ride(7);
  // The changes at 1 to 9 s arrive by about 9.4 s at the latest. The one at 10 s falls on the last
  // frame and needs at least 0.2 s more.
  ASSERT_EQ(a.size(), 9u);  // the change at 10 s has not arrived yet
  for (size_t i = 0; i < a.size(); ++i) {
    // Entry i belongs to the change at i + 1 seconds, so a[0] = 1.3 would be 0.3 s late. The
    // pairing depends on no change being lost or added, which the size check has just settled.
    double late = a[i] - static_cast<double>(i + 1);
    EXPECT_GE(late, 0.2 - 1e-9) << "change " << i;
    // The jitter spans 200 to 400 ms around the 300 ms asked for. The upper bound gets one frame
    // more because a change can be seen only when follow() is next called.
    EXPECT_LE(late, 0.4 + 1.0 / 60.0) << "change " << i;
  }
  EXPECT_EQ(ride(7), a) << "the same seed rides the same";
  EXPECT_NE(ride(8), a) << "another seed jitters otherwise";
  // No delay: the finger follows at once.
  ReactionDelay now;
  now.reset(0, 1);
  EXPECT_TRUE(now.follow(0.0, true));
}

// A person's delays: log-normal around the median with its middle 90 %
// between 0.58 and 1.73 times it; misses by share or by exact count, never
// the start; all of it from the seed, the same wherever it runs.
TEST(HumanTiming, DelaysSpreadLikeAPersonsAndMissesFollowTheSeed) {
  // The arguments of reset are the median in milliseconds, the miss percentage, the exact miss
  // count or -1, the number of stretches and the seed. delay() answers in seconds, hence 0.250
  // below.
  HumanTiming h;
  h.reset(250, 0, -1, 0, 11);
  std::vector<double> d;
  for (int i = 0; i < 20000; ++i) d.push_back(h.delay());
  // Once sorted, positions give the quantiles: d[10000] is the median, d[1000] the 5 % point, near
  // 0.145 s, and d[19000] the 95 % point, near 0.4325 s. The slow end has the widest tolerance
  // because values are sparser there.
  std::sort(d.begin(), d.end());
  EXPECT_NEAR(d[d.size() / 2], 0.250, 0.004);
  EXPECT_NEAR(d[d.size() / 20], 0.250 * 0.58, 0.006);
  EXPECT_NEAR(d[d.size() * 19 / 20], 0.250 * 1.73, 0.012);
  EXPECT_GT(d.front(), 0.0);
  // The series exponential agrees with the library's where delays live.
  for (double x : {-2.0, -0.7, 0.0, 0.3, 1.9}) EXPECT_NEAR(HumanTiming::exp(x), std::exp(x), 1e-12);
  // The first delays of one seed, to the digit: no standard distribution
  // (which differ between libraries) is behind them.
  h.reset(250, 0, -1, 0, 3);
  double first = h.delay();
  // A second reset with the same seed must start the sequence over, leaving nothing behind from
  // the delay already drawn. The comparison is exact on purpose.
  h.reset(250, 0, -1, 0, 3);
  EXPECT_EQ(h.delay(), first);

  struct Case {
    const char* what;
    double percent;
    int misses;
    // Stretches include the start, which cannot be missed, so at most stretches - 1 can be: 50
    // misses asked of 5 stretches give 4.
    size_t stretches;
    size_t missed;
  } cases[] = {
      {"none", 0, -1, 12, 0},
      {"exactly one", 0, 1, 12, 1},
      {"exactly three", 0, 3, 12, 3},
      {"more than there are: all but the start", 0, 50, 5, 4},
      {"all by share, but the start", 100, -1, 7, 6},
      {"a ride of one stretch (the start) misses nothing", 100, -1, 1, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    h.reset(250, k.percent, k.misses, k.stretches, 5);
    // The misses are settled by reset itself: the count can be read before any delay is drawn or
    // any stretch is ridden.
    EXPECT_EQ(h.missCount(), k.missed);
    EXPECT_FALSE(h.missed(0)) << "the touch that starts the race is never missed";
  }
  // A share: about that many over many stretches.
  h.reset(250, 10, -1, 5001, 9);
  // Of 5001 stretches 5000 can be missed, and 10 % of those is 500. Independent draws would have a
  // standard deviation of about 21, so 70 leaves more than three of them, and the fixed seed keeps
  // the result the same on every run.
  EXPECT_NEAR(static_cast<double>(h.missCount()), 500.0, 70.0);
}

}  // namespace
}  // namespace gb::app
