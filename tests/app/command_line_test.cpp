// The game's command line end to end: the executable run over a copy of the
// build's content, with bad options and bad content. Every failure is one
// line on stderr and a non-zero exit, and no run spins.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/check_content.h"
#include "platform/core/core.h"
#include "prefs/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// What one run of the game left behind. The exit stays -1 until run() fills it in, and err holds
// the error output without its info lines.
struct Outcome {
  int exit = -1;
  std::string out, err;
  int errLines() const {
    // Lines are counted by their newlines, so text after the last newline does not count as a
    // line.
    int n = 0;
    for (char ch : err) n += ch == '\n';
    return n;
  }
};

std::string slurp(const std::string& file) {
  // A file that cannot be opened reads as an empty string, with no error raised.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The game beside a content folder of its own: it finds its content next to
// the executable.
class Game {
 public:
  Game() {
    fs::copy(std::string(GB_BUILD_DIR) + "/content", content(), fs::copy_options::recursive);
    std::error_code ec;
    // A hard link avoids copying the executable but works only within one file system. The error
    // code keeps a failure from throwing, and the copy then takes over.
    fs::create_hard_link(GB_APP_PATH, exe(), ec);
    if (ec) fs::copy_file(GB_APP_PATH, exe());
  }
  std::string content() const { return dir_.file("content"); }
  std::string exe() const { return dir_.file("gravityboard"); }
  void write(const std::string& rel, const std::string& text) {
    // The old text is replaced as a whole, and the temporary stream closes here, so the game
    // started next reads the new text.
    std::ofstream(content() + "/" + rel, std::ios::trunc) << text;
  }
  Outcome run(std::vector<std::string> args) {
    // The vector is this call's own copy, so the caller's list stays as it was. The path comes
    // first because it becomes argv[0], and the data folder comes last to keep what the game saves
    // inside the temporary folder.
    args.insert(args.begin(), exe());
    args.push_back("--data-dir");
    args.push_back(dir_.file("data"));
    std::string out = dir_.file("out.txt"), err = dir_.file("err.txt");
    // The child inherits a copy of the buffers of the open output streams. Text still waiting in
    // them could otherwise be printed twice, once by each process.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The child leaves through _exit so that it runs none of the test program's exit handlers.
      // The codes 120 and 121 mark a failed redirect and a failed start, apart from the 0, 1 and 2
      // that the tests expect.
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(120);
      std::vector<char*> argv;
      // The pointers borrow the strings in args, which must stay unchanged until execv. The list
      // has to end with a null pointer.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(121);
    }
    Outcome r;
    int status = 0;
    waitpid(pid, &status, 0);
    // A run ended by a signal is reported the way shells do it: signal 11 gives 139, so a crash
    // cannot pass for an ordinary exit with 1 or 2.
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(out);
    r.err = slurp(err);
    // Info lines are the game's own chatter, not failures.
    r.err = std::regex_replace(r.err, std::regex("\\[info\\][^\n]*\n"), "");
    return r;
  }

 private:
  gbtest::TempDir dir_;
};

TEST(CommandLine, HelpAnywherePrintsTheUsage) {
  Game g;
  // The first list spells out its type because the element type cannot be deduced from bare
  // braces. The last row pairs help with an unknown option, and help wins.
  for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                        {"--headless", "--frames", "1", "--help"},
                                        {"--bogus", "-h"}}) {
    Outcome r = g.run(args);
    EXPECT_EQ(r.exit, 0) << r.err;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(r.out.rfind("usage: gravityboard", 0), 0u) << r.out;
  }
}

TEST(CommandLine, BadLevelsAndBadContentAreOneLineAndExitTwo) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file, text;  // content to write first
    std::string inError;
  };
  const Case cases[] = {
      {"a level without a template",
       {"--headless", "--level", "9"},
       "",
       "",
       "--level 9: no level at "},
      {"a level far too high", {"--headless", "--level", "99"}, "", "", "Maps/level99.json"},
      {"a number beyond a double in project.json",
       {"--headless", "--frames", "1"},
       "project.json",
       "[1e309]",
       "project.json: not valid JSON"},
      {"malformed project.json",
       {"--headless", "--frames", "1"},
       "project.json",
       "{",
       "project.json: not valid JSON"},
      {"a scene without a race",
       {"--headless", "--races", "1", "--scene", "Scenes/empty"},
       "Scenes/empty.json",
       R"({"objects": [{"name": "Lamp"}]})",
       "Scenes/empty has no GameLaunch: no race can start"},
      {"headless without a race or a frame limit",
       {"--headless", "--scene", "Scenes/empty"},
       "Scenes/empty.json",
       R"({"objects": []})",
       "never ends"},
      {"a touch script that is not there",
       {"--headless", "--touch-script", "t.touch"},
       "",
       "",
       "t.touch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    if (!c.file.empty()) g.write(c.file, c.text);
    Outcome r = g.run(c.args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_EQ(r.err.rfind("gravityboard: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.inError), std::string::npos) << r.err;
  }
}

TEST(CommandLine, HelpListsEveryOption) {
  Game g;
  Outcome r = g.run({"--help"});
  for (const char* option :
       {"--headless", "--frames N", "--seed S", "--data-dir DIR", "--touch-script FILE",
        "--screenshot FILE", "--level N", "--scene NAME", "--size WxH", "--autoplay P", "--races K",
        "--report FILE", "--result-delay SECONDS", "check-content [DIR]"}) {
    // Each option starts a line of the table, with its meaning beside it.
    EXPECT_NE(r.out.find("\n  " + std::string(option) + " "), std::string::npos) << option;
  }
  EXPECT_NE(r.out.find("lower-left"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("key NAME"), std::string::npos) << r.out;
}

// A scripted run with no limit plays until its scene ends it; one that never
// does stops at a bound of game time with its reason.
TEST(CommandLine, AScriptedRunWithoutALimitEndsWithItsScene) {
  Game g;
  g.write("Scenes/empty.json", R"({"objects": [{"name": "Lamp"}]})");
  g.write("t.touch", "0.1 down 10 10\n");
  Outcome r =
      g.run({"--headless", "--scene", "Scenes/empty", "--touch-script", g.content() + "/t.touch"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.errLines(), 1) << r.err;
  EXPECT_NE(r.err.find("did not end the run in 600 s of game time"), std::string::npos) << r.err;
}

// Every object named `name` taken out of a template's tree.
void removeObjects(gb::Json& node, const std::string& name) {
  if (!node.contains("children")) return;
  gb::Json& kids = node["children"];
  for (size_t i = kids.size(); i-- > 0;)
    if (kids[i].value("name", "") == name) kids.erase(i);
  for (gb::Json& k : kids) removeObjects(k, name);
}

void removeObjects(Game& g, const std::string& file, const std::string& name) {
  gb::Json j = gb::Json::parse(slurp(g.content() + "/" + file));
  removeObjects(j, name);
  g.write(file, j.dump(1));
}

// One fault is one line, from the game and from check-content, however
// many images, racers, hooks or fingers run into it.
TEST(CommandLine, OneFaultIsOneLine) {
  struct Case {
    const char* what;
    std::function<void(Game&)> breakIt;
    const char* says;
  };
  const Case cases[] = {
      {"the atlas image gone", [](Game& g) { fs::remove(g.content() + "/ui.png"); }, "ui.png"},
      {"an animation state naming no clip",
       [](Game& g) {
         std::string c = slurp(g.content() + "/Anim/rider.json");
         c = std::regex_replace(c, std::regex("\"1\": \"idle\""), "\"1\": \"idle_gone\"");
         g.write("Anim/rider.json", c);
       },
       "idle_gone"},
      // The race controller needs the rider too, and the fingers and the
      // racer's updates need the launch whose start that stopped.
      {"the player's racer without its rider",
       [](Game& g) { removeObjects(g, "Characters/PlayerBoard_0.json", "player"); },
       "PlayerBoard_0.json: PlayerBoard_0 (PlayerCharactor) onCreate: required object missing: "
       "\"player\""},
      // The player's racer is placed by then and asks every frame for the
      // launch that did not start.
      {"a computer rider's spawn point gone",
       [](Game& g) { removeObjects(g, "Maps/level1.json", "P_2"); },
       "required object missing: \"P_2\" under level1/BornPos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Game g;
    c.breakIt(g);
    Outcome r = g.run({"--headless", "--level", "1", "--frames", "600", "--autoplay", "descents"});
    // Warnings count too: a line the fault causes is a line.
    EXPECT_EQ(r.errLines(), 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    std::ostringstream out;
    EXPECT_EQ(gb::app::checkContent(g.content(), out), 1) << out.str();
  }
}

TEST(CommandLine, ARaceThatCannotStartEndsWithItsReason) {
  Game g;
  // The level's template is there but does not build.
  g.write("Maps/level2.json", R"({"name": "level2", "children": [{"name": "x", "colour": 1}]})");
  Outcome r = g.run({"--headless", "--level", "2", "--races", "1"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_NE(r.err.find("Maps/level2.json: object 'level2/x': unknown key 'colour'"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("gravityboard: race 1 has no player's racer"), std::string::npos) << r.err;
  // Two lines are wanted here: the cause, found in the template, and the consequence, that the
  // race has no racer.
  EXPECT_EQ(r.errLines(), 2) << r.err;
}

// In process, with short limits: a race without a finish line never ends.
TEST(AutoPlayer, ARaceThatCannotEndStopsTheRunWithItsReason) {
  // Both folders are declared before the engine, so they are destroyed after it.
  gbtest::TempDir content, data;
  fs::copy(std::string(GB_BUILD_DIR) + "/content", content.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  std::string level = slurp(content.file("Maps/level1.json"));
  // The object stays in place and the JSON stays valid, but it no longer carries the finish line's
  // tag. The pattern needs exactly one space after the colon, as the level file has to be written
  // for the edit to take effect.
  level = std::regex_replace(level, std::regex("\"tag\": \"endLine\""), "\"tag\": \"Untagged\"");
  std::ofstream(content.file("Maps/level1.json"), std::ios::trunc) << level;
  gb::EngineOptions eo;
  eo.headless = true;
  eo.contentRoot = content.path();
  eo.dataDir = data.path();
  gb::Engine engine(eo);
  engine.scene().loadScene("Scenes/first");
  gb::SceneObject& holder = engine.scene().createObject("AutoPlayer");
  auto* ap = holder.addComponent<gb::app::AutoPlayer>();
  ap->policy = gb::app::Autoplay::Always;
  ap->racesWanted = 1;
  ap->raceLimit = 30;
  int frames = 0;
  // The cap of 7200 frames keeps the test from hanging if the player does not ask to quit. The
  // check after the loop tells the two ways out apart.
  while (!engine.quitRequested() && frames < 60 * 120) {
    engine.frame(gb::Engine::kHeadlessFrame);
    ++frames;
  }
  EXPECT_TRUE(engine.quitRequested());
  EXPECT_EQ(ap->failure(), "race 1 did not end within 30 s");
  // The unfinished race still leaves a record, and the reason is found there as well as in
  // failure().
  ASSERT_EQ(ap->records().size(), 1u);
  EXPECT_NE(std::find(ap->records()[0].problems.begin(), ap->records()[0].problems.end(),
                      "race 1 did not end within 30 s"),
            ap->records()[0].problems.end());
}

}  // namespace
