// Sound in whole headless runs through the real first scene: what the
// recorder hears over a race, and the settings window's music switch
// governing all of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/autoplay.h"
#include "data/data_manager.h"
#include "data/save_manager.h"
#include "data/sound.h"
#include "foundation/event_manager.h"
#include "integration/integration_fixture.h"
#include "platform/audio/audio.h"
#include "platform/core/core.h"
#include "platform/input/fingers.h"
#include "platform/prefs/prefs.h"
#include "platform/render/renderer.h"
#include "race/game.h"
#include "screens/setup.h"

namespace gb {
namespace {

using integration::runUntil;
using integration::TempData;

std::unique_ptr<Engine> boot(const std::string& dataDir) {
  EngineOptions o;
  o.seed = 2;
  o.dataDir = dataDir;
  auto engine = std::make_unique<Engine>(o);
  engine->service<Renderer>().visibilityOnly = true;
  engine->scene().loadScene("Scenes/first");
  return engine;
}

app::AutoPlayer& autoplay(Engine& e, app::Autoplay policy) {
  auto& holder = e.scene().createObject("AutoPlayer");
  e.scene().keepAcrossLoads(holder);
  auto* ap = holder.addComponent<app::AutoPlayer>();
  ap->policy = policy;
  ap->racesWanted = 2;
  return *ap;
}

int countOf(const std::vector<std::string>& v, const char* clip) {
  return int(std::count(v.begin(), v.end(), std::string(clip)));
}

// The index of the first `clip` at or after `from`; -1 when none.
int firstAfter(const std::vector<std::string>& v, const char* clip, int from) {
  for (int i = std::max(0, from); i < int(v.size()); ++i)
    if (v[size_t(i)] == clip) return i;
  return -1;
}

// The music stream's next `seconds`, as the device would take it.
bool streamSilent(Audio& a, double seconds) {
  std::vector<int16_t> buf(size_t(seconds * AudioClip::kRate) * 2);
  a.music().render(buf.data(), int(buf.size() / 2));
  return std::all_of(buf.begin(), buf.end(), [](int16_t v) { return v == 0; });
}

TEST(RaceSound, TheRecorderHearsStartLandingsFinishAndPayoutInOrder) {
  TempData data;
  auto engine = boot(data.dir.string());
  autoplay(*engine, app::Autoplay::Descents);
  Audio& audio = Audio::of(*engine);
  engine->runFrames(1);
  EXPECT_EQ(audio.musicClip(), "Audio/music_day");  // from the first frame
  ASSERT_TRUE(runUntil(*engine, 400, [&] {
    return countOf(audio.recorder().effects(), Sound::kCoin) >= 10;
  })) << "no payout heard";
  EXPECT_FALSE(audio.hasDevice());

  auto fx = audio.recorder().effects();
  int start = firstAfter(fx, Sound::kStart, 0);
  int land = firstAfter(fx, Sound::kLand, start);
  int finish = firstAfter(fx, Sound::kFinish, land);
  int jingle = std::max(firstAfter(fx, Sound::kWin, finish), firstAfter(fx, Sound::kLose, finish));
  int click = firstAfter(fx, Sound::kClick, jingle);
  int coin = firstAfter(fx, Sound::kCoin, click);
  EXPECT_EQ(start, 0) << "the race starts with its sound";
  EXPECT_GT(land, start);
  EXPECT_GT(finish, land);
  EXPECT_GT(jingle, finish);
  EXPECT_GT(click, jingle) << "the result button";
  EXPECT_GT(coin, click);
  EXPECT_GE(countOf(fx, Sound::kLand), 2);
  EXPECT_GE(countOf(fx, Sound::kPress), 1);
  EXPECT_GE(countOf(fx, Sound::kRelease), 1);
  EXPECT_EQ(countOf(fx, Sound::kFinish), 1);
  // Landings are as loud as they are hard: not all the same.
  std::vector<float> landVolumes;
  for (const AudioEvent& e : audio.recorder().events())
    if (e.clip == Sound::kLand) landVolumes.push_back(e.volume);
  auto [lo, hi] = std::minmax_element(landVolumes.begin(), landVolumes.end());
  EXPECT_LT(*lo, *hi);
  EXPECT_GE(*lo, 0.15f);
  EXPECT_LE(*hi, 1.0f);
}

TEST(RaceSound, OvertakingARacerIsHeardAndBeingOvertakenIsNot) {
  TempData data;
  auto engine = boot(data.dir.string());
  FingerService::of(*engine).loadScriptText("0.5 down 640 360\n0.6 up\n", "start.touch");
  ASSERT_TRUE(runUntil(*engine, 3, [] {
    Game* g = Game::Existing();
    return g && g->gameStatus == GameStatus::GAMING;
  }));
  engine->simulate(3.0);  // the riders are off too
  Game* g = Game::Existing();
  Transform& me = g->players[0]->transform();
  Transform& rider = g->players[1]->transform();
  Audio& audio = Audio::of(*engine);
  auto passes = [&] { return countOf(audio.recorder().effects(), Sound::kPass); };
  ASSERT_EQ(passes(), 0);
  Vec3 back = rider.position();
  // The rider jumps ahead of the player: passed, no sound.
  rider.setPosition({back.x, back.y, me.position().z + 3});
  engine->runFrames(2);
  EXPECT_EQ(passes(), 0);
  // And back behind: the player is ahead again, which is heard once.
  rider.setPosition(back);
  engine->runFrames(2);
  EXPECT_EQ(passes(), 1);
}

TEST(RaceSound, LandingVolumeGrowsWithTheImpact) {
  struct Case {
    float speed, volume;
  } cases[] = {{0, 0.15f}, {2.9f, 0.15f},      // a touch
               {3, 0.7f},  {12.5f, 0.82955f},  // heard over the music
               {25, 1.0f}, {40, 1.0f}};
  for (const Case& c : cases) EXPECT_NEAR(Sound::LandingVolume(c.speed), c.volume, 1e-5) << c.speed;
}

TEST(RaceSound, EveryClipTheGameNamesIsInTheContent) {
  Engine e;
  LogCapture log;
  for (const char* clip :
       {Sound::kStart, Sound::kPress, Sound::kRelease, Sound::kLand, Sound::kBoost, Sound::kNoPress,
        Sound::kBlocked, Sound::kPass, Sound::kFinish, Sound::kCoin, Sound::kCount, Sound::kClick,
        Sound::kSwitch, Sound::kWin, Sound::kLose, "Audio/music_day", "Audio/music_dusk"})
    EXPECT_NE(Audio::of(e).load(clip), nullptr) << clip;
  EXPECT_EQ(log.count(LogLevel::Error), 0);
}

// ---------------------------------------------------------------------------
// The switch
// ---------------------------------------------------------------------------
TEST(SoundSwitch, AStoredOffIsSilentFromTheFirstFrame) {
  TempData data;
  {
    PrefsStore store(Prefs::fileIn(data.dir.string()));
    store.setFloat(SaveManager::kOpenMusic, 1.0f);
  }
  auto engine = boot(data.dir.string());
  autoplay(*engine, app::Autoplay::Descents);
  Audio& audio = Audio::of(*engine);
  engine->runFrames(1);
  EXPECT_FALSE(DataManager::openMusic);
  EXPECT_FALSE(audio.soundOn());
  // The first scene's music is started but held silent, from its first sample.
  EXPECT_EQ(audio.musicClip(), "Audio/music_day");
  EXPECT_FALSE(audio.musicAudible());
  EXPECT_TRUE(streamSilent(audio, 0.5));
  ASSERT_TRUE(runUntil(*engine, 400, [] {
    Game* g = Game::Existing();
    return g && g->gameStatus == GameStatus::SETTLE;
  }));
  EXPECT_TRUE(audio.recorder().effects().empty()) << "an effect played with sound off";
}

TEST(SoundSwitch, FlippingMidMusicFadesOutWithinAThirdOfASecondAndBack) {
  TempData data;
  auto engine = boot(data.dir.string());
  Audio& audio = Audio::of(*engine);
  engine->runFrames(2);
  ASSERT_TRUE(audio.soundOn());
  ASSERT_TRUE(DataManager::openMusic);
  // The race music plays: a second of it is not silent.
  ASSERT_FALSE(streamSilent(audio, 1.0));

  EventManager::Instance()->Emit(CTEventType::SHOW_WINDOW, {std::string("setup_ui")});
  engine->runFrames(2);
  setup* panel = engine->scene().findObjectOfType<setup>();
  ASSERT_NE(panel, nullptr);
  panel->FlipMusic();  // off
  EXPECT_FLOAT_EQ(SaveManager::Instance()->GetOpenMusic(), 1.0f);
  EXPECT_FALSE(audio.soundOn());
  // Silent from 0.3 s on, and it stays so.
  std::vector<int16_t> buf(size_t(0.3 * AudioClip::kRate) * 2);
  audio.music().render(buf.data(), int(buf.size() / 2));
  EXPECT_TRUE(streamSilent(audio, 1.0));
  // Effects are silenced too; the switch's own click is not heard going off.
  size_t before = audio.recorder().effects().size();
  Sound::Play(Sound::kLand);
  EXPECT_EQ(audio.playEffect(Sound::kBoost), 0u);
  engine->runFrames(5);
  EXPECT_EQ(audio.recorder().effects().size(), before);

  panel->FlipMusic();  // on again
  EXPECT_TRUE(audio.soundOn());
  EXPECT_TRUE(audio.musicAudible());
  audio.music().render(buf.data(), int(buf.size() / 2));
  EXPECT_FALSE(streamSilent(audio, 0.5));
  EXPECT_EQ(audio.recorder().effects().back(), Sound::kSwitch);

  // A flag changed elsewhere is followed on the next frame.
  DataManager::openMusic = false;
  engine->runFrames(1);
  EXPECT_FALSE(audio.soundOn());
  DataManager::openMusic = true;
  engine->runFrames(1);
  EXPECT_TRUE(audio.soundOn());
}

}  // namespace
}  // namespace gb

// ---------------------------------------------------------------------------
// A windowed run through SDL's disk audio driver, which writes the mixed
// output to a file: music with the switch on, silence with it off.
// ---------------------------------------------------------------------------
namespace gb {
namespace {

// Peak of the raw 16-bit output, and how many seconds of it there are.
std::pair<int, double> diskOutput(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  int peak = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t v = int16_t(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8));
    peak = std::max(peak, std::abs(int(v)));
  }
  return {peak, double(bytes.size()) / 4 / AudioClip::kRate};
}

TEST(WindowedSound, TheDiskDriverHearsMusicWithTheSwitchOnAndSilenceWithItOff) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (Xvfb in CI)";
  TempData data;
  std::filesystem::create_directories(data.dir);
  struct Case {
    float stored;  // "OPEN_MUSIC"
    bool sound;
  } cases[] = {{0.0f, true}, {1.0f, false}};
  for (const Case& c : cases) {
    {
      PrefsStore store(Prefs::fileIn(data.dir.string()));
      store.setFloat(SaveManager::kOpenMusic, c.stored);
    }
    std::filesystem::path out = data.dir / "out.raw";
    std::filesystem::remove(out);
    // A windowed run loads the system's GL driver, whose unnamed blocks the
    // sanitizer build's leak checker would report at exit (as for the window
    // tests, it runs without the leak checker).
    std::string cmd =
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 SDL_AUDIODRIVER=disk "
        "SDL_DISKAUDIOFILE='" +
        out.string() + "' '" + GB_APP_PATH + "' --frames 150 --size 320x180 --data-dir '" +
        data.dir.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    auto [peak, seconds] = diskOutput(out);
    SCOPED_TRACE("stored " + std::to_string(c.stored));
    EXPECT_GT(seconds, 1.0) << "the device wrote too little to judge";
    if (c.sound)
      EXPECT_GT(peak, 3000) << "music should be heard";
    else
      EXPECT_EQ(peak, 0) << "the switch is off";
  }
}

}  // namespace
}  // namespace gb
