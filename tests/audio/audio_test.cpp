// The music stream rendered sample by sample (loop, cross-fade, switch,
// pause), and the audio service headless: clips by resource path, bad clips,
// the recorder, the focus pause, the source and listener components.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/audio/audio.h"
#include "platform/audio/audio_components.h"
#include "platform/core/core.h"
#include "platform/input/platform_events.h"

namespace gb {
namespace {

// Drives the audio code at two levels. The mixer tests feed a MusicMixer clips whose samples are
// known, pull its output through render() and compare it by frame index, so time is counted in
// frames and neither a clock nor a device takes part. The other tests reach Audio through an
// Engine and judge it by what its calls return, by the recorder's events and by captured log
// lines. TempContent supplies a content folder of its own where a test needs bad clips. Each test
// builds its own mixer or engine, so nothing played in one carries over to the next.
constexpr int kRate = AudioClip::kRate;

// A clip whose samples count up, so that every output sample says where in
// the clip it came from.
AudioClipPtr rampClip(const std::string& name, int frames, int16_t offset = 0) {
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  for (int i = 0; i < frames; ++i) {
    // The modulo keeps the ramp inside int16_t: with an offset of 1000 the peak is 20999. An
    // offset above 12768 would overflow. The ramp falls back to the offset every 20000 frames, so
    // a check with a tolerance should not land beside that step.
    c->samples.push_back(int16_t(offset + i % 20000));
    // The right channel is the left one negated, so swapped or mixed channels show up as wrong
    // values.
    c->samples.push_back(int16_t(-(offset + i % 20000)));
  }
  return c;
}

AudioClipPtr constantClip(const std::string& name, int frames, int16_t value) {
  auto c = std::make_shared<AudioClip>();
  c->name = name;
  // Two samples per frame, left then right, both at the same level.
  c->samples.assign(size_t(frames) * 2, value);
  return c;
}

std::vector<int16_t> render(MusicMixer& m, double seconds) {
  // The frame count is cut to a whole number before it is doubled, so the buffer always holds
  // complete stereo pairs.
  std::vector<int16_t> out(size_t(seconds * kRate) * 2);
  // In device-sized pieces, as the device's thread asks for them.
  for (size_t at = 0; at < out.size(); at += 2048) {
    // The buffer counts samples and render() counts frames, hence the halving. For 0.1 s, 4410
    // frames go out as four pieces of 1024 and a last one of 314.
    int frames = int(std::min<size_t>(1024, (out.size() - at) / 2));
    m.render(out.data() + at, frames);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Music stream
// ---------------------------------------------------------------------------
TEST(MusicStream, LoopsToTheSampleWithNoGap) {
  MusicMixer m;
  AudioClipPtr clip = rampClip("loop", 1000 + 7);  // not a multiple of any buffer
  // No fade-in: the exact comparison below needs full level from the first sample.
  m.play(clip, 1.0f, 0.0f);
  // 4410 frames over a clip of 1007. The first seam, at frame 1007, falls inside the first
  // 1024-frame piece, so the loop has to be joined within a single render call.
  auto out = render(m, 0.1);  // four and a bit loops
  for (size_t i = 0; i < out.size() / 2; ++i) {
    ASSERT_EQ(out[2 * i], clip->samples[2 * (i % clip->frames())]) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], clip->samples[2 * (i % clip->frames()) + 1]) << "frame " << i;
  }
}

// With constant clips, every output value shows the mix of the two gains directly: halfway through
// the fade, 8000 and 16000 give 12000. The 0.7 s rendered outlast the 0.5 s fade, so the end shows
// the new track alone. The allowance of one in the checks is for rounding to whole samples.
TEST(MusicStream, CrossFadeHasNoGapAndEndsOnTheNewTrack) {
  MusicMixer m;
  m.play(constantClip("a", kRate, 8000), 1.0f, 0.0f);
  render(m, 0.05);
  m.play(constantClip("b", kRate, 16000), 1.0f, 0.5f);
  auto out = render(m, 0.7);
  // Linear gains that sum to one: the level moves from one track's to the
  // other's and never dips below the quieter one.
  int16_t prev = 8000;
  for (size_t i = 0; i < out.size(); i += 2) {
    ASSERT_GE(out[i], 7999) << "a dip at frame " << i / 2;
    ASSERT_GE(out[i], prev - 1) << "not monotonic at frame " << i / 2;
    prev = out[i];
  }
  EXPECT_EQ(out.back(), 16000);
  EXPECT_EQ(m.current()->name, "b");
}

TEST(MusicStream, TheSameTrackAgainGoesOnWithoutRestarting) {
  MusicMixer m;
  AudioClipPtr clip = rampClip("same", 4000);
  m.play(clip, 1.0f, 0.0f);
  render(m, 0.05);  // 2205 frames in
  // A one-second fade is asked for on purpose: if the call restarted the clip or faded it in, the
  // next sample would not be the full-level one of frame 2205.
  m.play(clip, 1.0f, 1.0f);
  std::vector<int16_t> one(2);
  m.render(one.data(), 1);
  EXPECT_EQ(one[0], clip->samples[2 * 2205]);
}

TEST(MusicStream, SwitchOffSilencesWithinAThirdOfASecondAndComesBackWhereItStopped) {
  MusicMixer m;
  // The offset of 1000 keeps the left channel away from zero, so a zero in the output can only be
  // silence and not the start of the ramp.
  AudioClipPtr clip = rampClip("music", kRate, 1000);
  m.play(clip, 1.0f, 0.0f);
  render(m, 0.1);
  m.setSwitch(false);
  // audible() changes at once with the switch, although the samples are still fading out.
  EXPECT_FALSE(m.audible());
  auto fading = render(m, 0.3);
  // Fully silent from 0.25 s on.
  for (size_t i = size_t(0.25 * kRate) * 2; i < fading.size(); ++i) ASSERT_EQ(fading[i], 0);
  // Held: a long silence does not move the music on.
  auto silent = render(m, 2.0);
  for (int16_t v : silent) ASSERT_EQ(v, 0);
  m.setSwitch(true);
  auto back = render(m, 0.5);
  EXPECT_TRUE(m.audible());
  // At full level again after the fade, continuing from the held position
  // (to within the frame the fade reached zero on).
  size_t at = size_t(0.4 * kRate);
  // The position keeps moving during the fade-out and stops when it reaches silence: 4410 frames
  // played plus 11025 of fade give 15435. At 0.4 s after the return the output should be at frame
  // 33075, whose left sample is 1000 + 13075 = 14075.
  size_t held = size_t(0.1 * kRate) + size_t(0.25 * kRate);
  EXPECT_NEAR(back[2 * at], clip->samples[2 * ((held + at) % clip->frames())], 2);
}

TEST(MusicStream, PauseHoldsThePositionAndResumes) {
  MusicMixer m;
  AudioClipPtr clip = rampClip("music", kRate, 1000);
  m.play(clip, 1.0f, 0.0f);
  render(m, 0.1);
  m.setPaused(true);
  auto out = render(m, 1.0);
  // A pause fades much faster than the switch: silence is required from frame 1325, which is 0.03
  // s and two frames of slack.
  for (size_t i = size_t(0.03 * kRate + 2) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0);
  m.setPaused(false);
  auto back = render(m, 0.1);
  size_t at = size_t(0.05 * kRate);
  // As with the switch, the fade uses up music: 4410 + 1323 + 1 = 5734 frames are gone when the
  // position is held. The check is made 2205 frames after resuming, when the level must be full
  // again.
  size_t held = size_t(0.1 * kRate) + size_t(0.03 * kRate) + 1;
  EXPECT_NEAR(back[2 * at], clip->samples[2 * ((held + at) % clip->frames())], 1);
}

TEST(MusicStream, StopFadesOut) {
  MusicMixer m;
  m.play(constantClip("a", kRate, 8000), 1.0f, 0.0f);
  m.stop(0.2f);
  auto out = render(m, 0.3);
  EXPECT_EQ(out.back(), 0);
  // The mixer lets go of the clip once the fade is over, and does not keep it as a silent current
  // track.
  EXPECT_EQ(m.current(), nullptr);
}

// ---------------------------------------------------------------------------
// Clips by resource path
// ---------------------------------------------------------------------------
struct TempContent {
  std::filesystem::path dir;
  TempContent() {
    dir = std::filesystem::temp_directory_path() /
          ("gb_audio_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir / "Audio");
    std::filesystem::copy_file(std::string(GB_CONTENT_SOURCE_DIR) + "/project.json",
                               dir / "project.json");
  }
  ~TempContent() { std::filesystem::remove_all(dir); }
  // The name is relative to the folder. Only Audio exists under it and a stream creates no
  // folders, so a file elsewhere needs its folder made first.
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
};

TEST(AudioClips, TheGameClipsDecodeAsStereoAt44100) {
  Engine e;
  for (const char* path : {"Audio/music_day", "Audio/sfx_land", "Audio/jingle_win"}) {
    AudioClipPtr c = Audio::of(e).load(path);
    ASSERT_NE(c, nullptr) << path;
    EXPECT_GT(c->frames(), 1000u) << path;
    EXPECT_EQ(c->samples.size() % 2, 0u);
  }
  // Loaded once and shared.
  EXPECT_EQ(Audio::of(e).load("Audio/sfx_land"), Audio::of(e).load("Audio/sfx_land"));
}

TEST(AudioClips, AMissingOrDamagedClipIsReportedOnceByFileAndPlaysAsSilence) {
  TempContent content;
  content.write("Audio/broken.ogg", "OggS this is not a vorbis stream at all");
  std::string truncated;
  {
    std::ifstream in(std::string(GB_CONTENT_SOURCE_DIR) + "/Audio/sfx_land.ogg", std::ios::binary);
    truncated.assign(std::istreambuf_iterator<char>(in), {});
    truncated.resize(200);  // the headers cut short
  }
  content.write("Audio/cut.ogg", truncated);
  content.write("Audio/empty.ogg", "");
  EngineOptions o;
  o.contentRoot = content.dir.string();
  Engine e(o);
  Audio& audio = Audio::of(e);
  struct Case {
    const char* path;
    const char* file;  // what the message must name
  } cases[] = {
      {"Audio/missing", "Audio/missing.ogg"}, {"Audio/broken", "Audio/broken.ogg"},
      {"Audio/cut", "Audio/cut.ogg"},         {"Audio/empty", "Audio/empty.ogg"},
      {"../outside", "../outside"},
  };
  for (const Case& c : cases) {
    // A new capture for each path starts the counts at zero. The three calls that follow all fail
    // on the same clip, yet only one error is allowed, so the failure has to be remembered by
    // path.
    LogCapture log;
    EXPECT_EQ(audio.load(c.path), nullptr) << c.path;
    // An id of 0 means that no effect was started.
    EXPECT_EQ(audio.playEffect(c.path), 0u) << c.path;
    audio.playMusic(c.path);
    EXPECT_EQ(log.count(LogLevel::Error), 1) << c.path;
    EXPECT_EQ(log.count(c.file), 1) << c.path;
  }
  EXPECT_TRUE(audio.recorder().events().empty());
  EXPECT_EQ(audio.musicClip(), "");
  e.runFrames(3);  // and the frame loop goes on
}

// A clip cut short or damaged inside is refused by name, in a headless run
// (which reads no samples) as in a windowed one, instead of playing short.
TEST(AudioClips, ACutOrDamagedClipIsNamedWhetherOrNotItsSamplesAreDecoded) {
  std::string whole;
  {
    std::ifstream in(std::string(GB_CONTENT_SOURCE_DIR) + "/Audio/music_day.ogg", std::ios::binary);
    whole.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The cuts and the changed byte below rely on a long file: taking 100 from a smaller size would
  // wrap around, and the middle has to lie well past the headers.
  ASSERT_GT(whole.size(), 100000u);
  // The start of the last page: cutting there leaves whole pages and no end.
  const size_t lastPage = whole.rfind("OggS");
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  std::string flipped = whole;
  // XOR with a non-zero mask is certain to change the byte. Ogg pages carry a checksum, so the
  // change can be found without decoding any samples.
  flipped[whole.size() / 2] = static_cast<char>(flipped[whole.size() / 2] ^ 0x55);
  const Case cases[] = {
      {"cut in half", whole.substr(0, whole.size() / 2), "cut short"},
      {"the last bytes gone", whole.substr(0, whole.size() - 100), "cut short"},
      {"the last page gone", whole.substr(0, lastPage), "cut short"},
      {"a byte changed in the middle", flipped, "damaged"},
  };
  for (bool samples : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (samples ? ", decoded" : ", headless"));
      // A new folder and a new engine for every case: the path is the same each time, and Audio
      // remembers the outcome of a path, so a shared one would answer with the first case's
      // result.
      TempContent content;
      content.write("Audio/clip.ogg", c.bytes);
      EngineOptions o;
      o.contentRoot = content.dir.string();
      Engine e(o);
      Audio& audio = Audio::of(e);
      // Set before the first load, since a clip already loaded is not read again.
      audio.decodeSamples = samples;
      // Made after the engine, so that messages from its start-up are not counted.
      LogCapture log;
      EXPECT_EQ(audio.load("Audio/clip"), nullptr);
      EXPECT_EQ(log.count(LogLevel::Error), 1);
      EXPECT_EQ(log.count("Audio/clip.ogg"), 1);
      EXPECT_EQ(log.count(c.says), 1);
    }
  }
  // The whole file still loads both ways.
  for (bool samples : {true, false}) {
    TempContent content;
    content.write("Audio/clip.ogg", whole);
    EngineOptions o;
    o.contentRoot = content.dir.string();
    Engine e(o);
    Audio::of(e).decodeSamples = samples;
    AudioClipPtr clip = Audio::of(e).load("Audio/clip");
    ASSERT_NE(clip, nullptr);
    // The length has to be known even when no samples were decoded.
    EXPECT_GT(clip->seconds(), 30.0);
  }
}

// ---------------------------------------------------------------------------
// Service: recorder, switch, focus
// ---------------------------------------------------------------------------
TEST(AudioService, HeadlessOpensNoDeviceAndRecordsEveryDecision) {
  Engine e;
  Audio& audio = Audio::of(e);
  EXPECT_FALSE(audio.hasDevice());
  audio.playMusic("Audio/music_day", 0.8f);
  audio.playMusic("Audio/music_day", 0.5f);  // already playing: not a new start
  EXPECT_NE(audio.playEffect("Audio/sfx_land", 0.4f), 0u);
  audio.playMusic("Audio/music_dusk");
  const auto& ev = audio.recorder().events();
  // Four requests were accepted but only three count as events: the repeated music_day adds none,
  // even with another volume.
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].kind, AudioEvent::Kind::Music);
  EXPECT_EQ(ev[0].clip, "Audio/music_day");
  EXPECT_EQ(ev[1].kind, AudioEvent::Kind::Effect);
  EXPECT_FLOAT_EQ(ev[1].volume, 0.4f);
  EXPECT_EQ(ev[2].clip, "Audio/music_dusk");
  EXPECT_EQ(audio.musicClip(), "Audio/music_dusk");
}

TEST(AudioService, SwitchOffSilencesEffectsAndMusic) {
  Engine e;
  Audio& audio = Audio::of(e);
  audio.playMusic("Audio/music_day");
  audio.setSoundOn(false);
  EXPECT_FALSE(audio.musicAudible());
  EXPECT_EQ(audio.playEffect("Audio/sfx_land"), 0u);
  audio.setSoundOn(true);
  EXPECT_TRUE(audio.musicAudible());
  EXPECT_NE(audio.playEffect("Audio/sfx_land"), 0u);
  // Two effects were asked for and one is listed: the one refused while the sound was off leaves
  // no trace in the recorder.
  EXPECT_EQ(audio.recorder().effects(), std::vector<std::string>{"Audio/sfx_land"});
}

TEST(AudioService, FocusLossAndMinimisingPauseAndReturnResumes) {
  // The rows run in order on one engine. Each pausing event is followed by its resuming one, so
  // every row has to flip the state left by the row before.
  struct Case {
    uint32_t type;
    uint8_t windowEvent;
    bool paused;
  } cases[] = {
      {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_LOST, true},
      {SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED, false},
      {SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED, true},
      {SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESTORED, false},
      {SDL_APP_WILLENTERBACKGROUND, 0, true},  // Android's pause
      {SDL_APP_DIDENTERFOREGROUND, 0, false},
  };
  Engine e;
  Audio& audio = Audio::of(e);
  audio.playMusic("Audio/music_day");
  for (const Case& c : cases) {
    SDL_Event ev{};
    // SDL_Event is a union whose members all begin with the type, so the type goes in here and the
    // window detail through ev.window. The application events have no such detail and leave it 0.
    ev.type = c.type;
    ev.window.event = c.windowEvent;
    e.service<PlatformEvents>().dispatch(ev);
    EXPECT_EQ(audio.paused(), c.paused) << c.type << "/" << int(c.windowEvent);
    EXPECT_EQ(audio.music().paused(), c.paused);
    EXPECT_EQ(audio.musicAudible(), !c.paused);
    EXPECT_EQ(audio.recorder().events().back().kind,
              c.paused ? AudioEvent::Kind::Pause : AudioEvent::Kind::Resume);
  }
}

// ---------------------------------------------------------------------------
// Components
// ---------------------------------------------------------------------------
TEST(AudioComponents, SourcesPlayOnStartAndOneListenerHears) {
  Engine e;
  SceneObject& cam = e.scene().createObject("Main Camera");
  cam.addComponent<AudioListener>();
  auto* music = cam.addComponent<AudioSource>();
  music->clip = "Audio/music_day";
  music->music = true;
  // The fields can still be set after addComponent because playOnStart acts only when the first
  // frame runs.
  music->playOnStart = true;
  SceneObject& other = e.scene().createObject("Other");
  // The capture begins after the camera's listener was added, so the warning counted belongs to
  // the second one.
  LogCapture log;
  other.addComponent<AudioListener>();
  EXPECT_EQ(log.count(LogLevel::Warning, "second audio listener"), 1);
  auto* loop = other.addComponent<AudioSource>();
  loop->clip = "Audio/sfx_boost";
  loop->loop = true;
  loop->playOnStart = true;
  loop->spatial = true;
  Audio& audio = Audio::of(e);
  EXPECT_TRUE(audio.recorder().events().empty());  // nothing before the first frame
  e.runFrames(1);
  EXPECT_EQ(audio.musicClip(), "Audio/music_day");
  EXPECT_TRUE(loop->isPlaying());
  EXPECT_EQ(audio.recorder().effects(), std::vector<std::string>{"Audio/sfx_boost"});
  // The music outlives its source: the next level's source cross-fades.
  e.scene().destroyImmediate(&cam);
  EXPECT_EQ(audio.musicClip(), "Audio/music_day");
  // Unlike the music, a looping effect belongs to its source and stops when the object is
  // deactivated.
  other.setActive(false);
  EXPECT_FALSE(loop->isPlaying());
}

TEST(AudioComponents, ASourceWithAMissingClipIsReportedWithItsObjectAndGoesOnSilent) {
  Engine e;
  SceneObject& o = e.scene().createObject("Jukebox");
  auto* src = o.addComponent<AudioSource>();
  src->clip = "Audio/no_such_tune";
  src->music = true;
  src->playOnStart = true;
  LogCapture log;
  // More than one frame, so that a source trying its clip again every frame would show up as extra
  // errors.
  e.runFrames(3);
  EXPECT_EQ(log.count(LogLevel::Error), 1);
  EXPECT_EQ(log.count("Audio/no_such_tune.ogg"), 1);
  EXPECT_EQ(log.count("Jukebox"), 1);
  EXPECT_EQ(Audio::of(e).musicClip(), "");
  src->Play();  // again: no second message
  EXPECT_EQ(log.count(LogLevel::Error), 1);
}

}  // namespace
}  // namespace gb
