// gravityboard: the game, windowed or headless, and the content checker.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/autoplay.h"
#include "app/check_content.h"
#include "app/headless.h"
#include "app/options.h"
#include "foundation/game_launch.h"
#include "foundation/game_pause.h"
#include "platform/core/core.h"
#include "platform/core/host.h"
#include "platform/input/fingers.h"
#include "platform/prefs/prefs.h"
#include "platform/render/renderer.h"
#include "platform/render/window.h"
#include "race/game.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace {

int fail(const std::string& msg) {
  std::fprintf(stderr, "gravityboard: %s\n", msg.c_str());
  gb::host::fatal("gravityboard: " + msg);
  return 2;
}

// The end of every run: quit hooks, then the autoplayer's verdict as the exit code.
int endRun(gb::Engine& engine, gb::app::AutoPlayer* autoplayer) {
  engine.notifyQuit();
  if (autoplayer && !autoplayer->failure().empty()) {
    std::fprintf(stderr, "gravityboard: %s\n", autoplayer->failure().c_str());
    return 1;
  }
  return 0;
}

// What a windowed run keeps between frames. In a browser the page calls
// frame() once per display frame, long after main has returned.
struct WindowedRun {
  std::unique_ptr<gb::Engine> engine;
  gb::Window* window = nullptr;
  gb::app::AutoPlayer* autoplayer = nullptr;
  int64_t frameLimit = -1;
  std::string screenshot;
  int64_t frames = 0;

  bool more() const { return !engine->quitRequested() && (frameLimit < 0 || frames < frameLimit); }
  // Game time since the race started (0 before it), for the page's tests.
  double raceStartedAt = -1;

  void frame() {
    window->frame();
    if (++frames == 1) {
      if (gb::host::inBrowser()) std::puts("gravityboard: first frame");
      gb::host::firstFrameDrawn();
    }
    gb::Game* g = gb::Game::Existing();
    bool racing = g && g->gameStatus >= gb::GameStatus::GAMING;
    if (!racing)
      raceStartedAt = -1;
    else if (raceStartedAt < 0)
      raceStartedAt = engine->time().time;
  }
  double raceSeconds() const {
    return raceStartedAt < 0 ? 0.0 : engine->time().time - raceStartedAt;
  }
  // The end of the run: its exit code.
  int finish() {
    if (!screenshot.empty()) {
      if (std::string err = window->saveScreenshot(screenshot); !err.empty()) {
        engine->notifyQuit();
        return fail(err);
      }
    }
    return endRun(*engine, autoplayer);
  }
};

#ifdef __EMSCRIPTEN__
WindowedRun* g_web = nullptr;

void webFrame() {
  if (g_web->more()) {
    g_web->frame();
    return;
  }
  emscripten_cancel_main_loop();
  g_web->finish();
}
#endif

}  // namespace

#ifdef __EMSCRIPTEN__
// Reads for the page's tests (exported to JavaScript).
extern "C" EMSCRIPTEN_KEEPALIVE int gb_web_pref_int(const char* key, int fallback) {
  if (!g_web || !key) return fallback;
  return g_web->engine->service<gb::Prefs>().getInt(key, fallback);
}
// The race stands still: the page hidden, or the game's own pause (back
// from the background it waits for a tap; the settings window).
extern "C" EMSCRIPTEN_KEEPALIVE int gb_web_paused() {
  if (!g_web) return 0;
  gb::GamePause* pause = gb::GamePause::Existing();
  return g_web->engine->appPaused() || (pause && pause->IsPaused()) ? 1 : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE double gb_web_frames() {
  return g_web ? static_cast<double>(g_web->frames) : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE double gb_web_race_seconds() {
  return g_web ? g_web->raceSeconds() : 0;
}
extern "C" EMSCRIPTEN_KEEPALIVE const char* gb_web_game_status() {
  gb::Game* g = g_web ? gb::Game::Existing() : nullptr;
  return g ? gb::GameStatusName(g->gameStatus) : "";
}
#endif

int main(int argc, char** argv) {
  using namespace gb;
  std::vector<std::string> args(argv + 1, argv + argc);
  // Anywhere on the line: asking for help wins over every other option.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(app::usage(), stdout);
      std::fputs(app::optionTable(), stdout);
      return 0;
    }
  app::ParseResult parsed = app::parseOptions(args);
  if (!parsed.error.empty()) return fail(parsed.error + " (--help lists the options)");
  const app::Options& o = parsed.options;
  if (o.checkContent) {
    EngineOptions probe;
    std::string dir = o.checkDir;
    if (dir.empty()) {
      try {
        dir = Engine(probe).contentRoot();
      } catch (const std::exception& e) {
        std::cout << e.what() << "\n";
        return 1;
      }
    }
    return app::checkContent(dir, std::cout) == 0 ? 0 : 1;
  }
  // Headless runs and --races/--report get the autoplayer; a headless run
  // without a policy plays "never" so that races still start and finish.
  const bool racing = o.autoplay != app::Autoplay::Off || o.races > 0 || !o.report.empty() ||
                      (o.headless && o.touchScript.empty());
  if (o.headless && !o.screenshot.empty())
    return fail("--screenshot needs a window (drop --headless; under no display use xvfb-run)");

  EngineOptions eo;
  eo.headless = o.headless;
  eo.seed = o.seed;
  eo.dataDir = o.dataDir.empty() ? host::dataDir() : o.dataDir;
  eo.analyticsEndpoint = o.analyticsEndpoint;
  eo.screenWidth = o.width;
  eo.screenHeight = o.height;
  // The engine reads project.json as it is built: a bad one is one line and
  // exit 2, like any other bad content.
  std::unique_ptr<Engine> built;
  try {
    built = std::make_unique<Engine>(eo);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  Engine& engine = *built;
  if (o.level > 0) {
    std::string res = "Maps/level" + std::to_string(o.level);
    std::string file = engine.service<TemplateCache>().fileFor(res);
    if (!fileExists(file))
      return fail("--level " + std::to_string(o.level) + ": no level at " + file);
  }

  if (!o.headless) {
    WindowOptions wo;
    // GB_FIXED_FRAME=1: each frame is 1/60 s of game time, whatever the clock
    // says, so two builds' screenshots of the same seed and frame compare.
    if (const char* fixed = std::getenv("GB_FIXED_FRAME"); fixed && std::string(fixed) == "1")
      wo.fixedFrame = Engine::kHeadlessFrame;
    if (std::string err = Window::open(engine, o.width, o.height, "Gravity Board", wo);
        !err.empty())
      return fail(err + " (use --headless to run without a window)");
  }
  // Nobody looks at or listens to a headless run.
  if (o.headless) app::skipWhatNobodySees(engine);
  if (!o.touchScript.empty()) {
    try {
      FingerService::of(engine).loadScript(o.touchScript);
    } catch (const ContentError& e) {
      return fail(e.what());
    }
  }
  try {
    engine.scene().loadScene(o.scene);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  GameLaunch* launch = engine.scene().findObjectOfType<GameLaunch>();
  // --level forces the level through the launch component's test fields.
  if (o.level > 0) {
    if (!launch) return fail(o.scene + " has no GameLaunch to take --level");
    launch->TestOpen = true;
    launch->levelId = o.level;
  }

  // Without a race nothing asks a headless run to quit.
  if (!launch && (o.races > 0 || !o.report.empty() || (racing && o.headless && o.frames < 0)))
    return fail(
        o.scene + " has no GameLaunch: no race can start" +
        (o.headless && o.frames < 0 ? " (a headless run without --frames never ends)" : ""));
  app::AutoPlayer* autoplayer = nullptr;
  if (racing && launch) {
    SceneObject& holder = engine.scene().createObject("AutoPlayer");
    engine.scene().keepAcrossLoads(holder);
    auto* ap = holder.addComponent<app::AutoPlayer>();
    ap->policy = o.autoplay == app::Autoplay::Off ? app::Autoplay::Never : o.autoplay;
    ap->racesWanted = o.races;
    ap->seed = o.seed;
    ap->reportFile = o.report;
    ap->resultDelay = static_cast<float>(o.resultDelay);
    ap->reactionMs = o.reactionMs;
    ap->humanMs = o.humanMs;
    ap->humanMissPercent = o.humanMissPercent;
    ap->humanMisses = o.humanMisses;
    ap->expertFile = o.expertFile;
    autoplayer = ap;
  }

  if (Window* window = Window::get(engine)) {
    auto run = std::make_unique<WindowedRun>();
    run->window = window;
    run->autoplayer = autoplayer;
    run->frameLimit = o.frames;
    run->screenshot = o.screenshot;
    run->engine = std::move(built);
#ifdef __EMSCRIPTEN__
    // The browser paces the frames; main returns and the run lives on.
    g_web = run.release();
    emscripten_set_main_loop(webFrame, 0, false);
    return 0;
#else
    while (run->more()) run->frame();
    return run->finish();
#endif
  }
  // Headless: without a frame limit, run until something asks to quit. A
  // scripted run with neither a limit nor races ends when its scene ends it
  // (the driving scene does after its finish), or fails at a bound.
  int64_t frames = 0;
  const bool unbounded = o.frames < 0 && !racing;
  int64_t limit = o.frames >= 0 ? o.frames : racing ? INT64_MAX : app::kUnboundedRunFrames;
  while (!engine.quitRequested() && frames < limit) {
    engine.frame(Engine::kHeadlessFrame);
    ++frames;
  }
  if (unbounded && !engine.quitRequested()) {
    engine.notifyQuit();
    std::fprintf(stderr,
                 "gravityboard: the scene did not end the run in %lld s of game time "
                 "(give --frames N or --races K)\n",
                 static_cast<long long>(app::kUnboundedRunFrames / 60));
    return 1;
  }
  return endRun(engine, autoplayer);
}
