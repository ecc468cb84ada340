// The command line and the content checker.
#include <gtest/gtest.h>

#include <sstream>

#include "app/autoplay.h"
#include "app/check_content.h"
#include "app/options.h"

namespace gb::app {
namespace {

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
  auto late = parseOptions({"--autoplay", "descents:300"});
  EXPECT_EQ(late.options.autoplay, Autoplay::Descents);
  EXPECT_EQ(late.options.reactionMs, 300);
  auto expert = parseOptions({"--autoplay", "expert:ride.json"});
  EXPECT_EQ(expert.options.autoplay, Autoplay::Expert);
  EXPECT_EQ(expert.options.expertFile, "ride.json");
  auto c = parseOptions({"check-content", "some/dir"});
  EXPECT_TRUE(c.options.checkContent);
  EXPECT_EQ(c.options.checkDir, "some/dir");
}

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
      {{"--result-delay", "x"}, "--result-delay expects a whole number"},
      {{"--races", "0"}, "--races expects a whole number from 1"},
      {{"--data-dir", ""}, "--data-dir needs a non-empty value"},
      {{"check-content", "a", "b"}, "at most one folder"},
  };
  for (const Case& c : cases) {
    auto r = parseOptions(c.args);
    EXPECT_NE(r.error.find(c.inError), std::string::npos) << c.args[0] << " -> " << r.error;
  }
}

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
  EXPECT_EQ(problems, 6) << text;
  EXPECT_EQ(text.find("Good/eye.json"), std::string::npos) << text;
  EXPECT_EQ(text.find("atlas.json"), std::string::npos) << text;  // not a template
}

TEST(CheckContent, TheShippedContentIsClean) {
  std::ostringstream out;
  EXPECT_EQ(checkContent(GB_CONTENT_SOURCE_DIR, out), 0) << out.str();
}

// A perfect decision that flips every second, seen through a 300 ms reaction.
TEST(ReactionDelay, ChangesArriveLateWithinTheJitterInOrderAndRepeatably) {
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
  ASSERT_EQ(a.size(), 9u);  // the change at 10 s has not arrived yet
  for (size_t i = 0; i < a.size(); ++i) {
    double late = a[i] - static_cast<double>(i + 1);
    EXPECT_GE(late, 0.2 - 1e-9) << "change " << i;
    EXPECT_LE(late, 0.4 + 1.0 / 60.0) << "change " << i;
  }
  EXPECT_EQ(ride(7), a) << "the same seed rides the same";
  EXPECT_NE(ride(8), a) << "another seed jitters otherwise";
  // No delay: the finger follows at once.
  ReactionDelay now;
  now.reset(0, 1);
  EXPECT_TRUE(now.follow(0.0, true));
}

}  // namespace
}  // namespace gb::app
