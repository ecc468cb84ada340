#pragma once
// Sound: a music stream that loops and cross-fades, and effects on a pool of
// channels, over SDL2_mixer. One switch governs all of it; the window losing
// focus or being minimised (and the app going to the background) pauses it.
//
//   Audio& audio = Audio::of(engine);
//   audio.playMusic("Audio/music_meadow", 0.8f, 1.5f);   // cross-fades 1.5 s
//   audio.playEffect("Audio/sfx_land", 0.6f);
//   audio.setSoundOn(false);   // music fades out within 0.3 s, effects stop
//
// Clips load by resource path, as every other resource: "Audio/sfx_land" is
// content/Audio/sfx_land.ogg. A missing or damaged clip is reported once,
// naming the file, and plays as silence.
//
// Headless runs open no device. Every decision (music started or stopped,
// effect played, paused, switched) goes to the recorder in every run, so
// tests see what would be heard.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/audio/audio_clip.h"
#include "platform/core/engine.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

struct AudioEvent {
  enum class Kind { Music, MusicStop, Effect, Pause, Resume, SoundOn, SoundOff };
  Kind kind;
  std::string clip;  // resource path; "" where none
  float volume = 0;
  int64_t frame = 0;  // the engine frame it happened in
};
const char* audioEventName(AudioEvent::Kind k);

class AudioRecorder {
 public:
  void add(AudioEvent e);
  const std::vector<AudioEvent>& events() const { return events_; }
  // The clips of the effects played, in order.
  std::vector<std::string> effects() const;
  void clear() { events_.clear(); }

 private:
  // A long run keeps the latest (a race makes a dozen or so; thousands of
  // headless races must not grow it past this).
  static constexpr size_t kMaxEvents = 4096;
  std::vector<AudioEvent> events_;
};

class AudioDevice;

class Audio : public Service {
 public:
  static constexpr int kChannels = 16;

  explicit Audio(Engine& engine);
  ~Audio() override;
  static Audio& of(Engine& engine) { return engine.service<Audio>(); }

  // The clip at a resource path, decoded and kept. nullptr for a path that
  // leaves the content folder, a missing or damaged file (logged once,
  // naming the file and `who` asked for it).
  AudioClipPtr load(const std::string& resourcePath, const std::string& who = "");
  // False in headless runs that play nothing: clips are read for their
  // lengths only, never decoded.
  bool decodeSamples = true;

  // Music: loops `path` at `volume`, cross-fading over `fadeSeconds` from the
  // track before. The track already playing only changes its volume.
  void playMusic(const std::string& path, float volume = 1.0f, float fadeSeconds = 1.0f,
                 const std::string& who = "");
  void stopMusic(float fadeSeconds = 1.0f);
  // Lowers the music to `level` for `seconds` (a jingle over it), then back.
  void duckMusic(float level, float seconds);
  // The track that plays (or fades in); "" for none.
  std::string musicClip() const;
  bool musicAudible() const { return music_.audible(); }

  // Effects: plays `path` once (or looping) on a free channel, the oldest
  // channel's sound giving way when all are busy. Returns a voice id (0 when
  // nothing plays: the switch is off, the clip is missing). `volume` 0..1.
  uint64_t playEffect(const std::string& path, float volume = 1.0f, bool loop = false,
                      const std::string& who = "");
  // The same, panned and attenuated from the listener by world position.
  uint64_t playEffectAt(const std::string& path, const Vec3& position, float volume = 1.0f,
                        bool loop = false, const std::string& who = "");
  void stopEffect(uint64_t voice, float fadeSeconds = 0.05f);

  // The game's sound switch. Off: music fades out (MusicMixer::kSwitchFade),
  // playing effects stop and new ones are not played.
  void setSoundOn(bool on);
  bool soundOn() const { return soundOn_; }
  // Focus pause: music and effects hold, and resume on return.
  void setPaused(bool paused);
  bool paused() const { return paused_; }

  // The one listener (on the main camera). A second one is refused, logged.
  bool setListener(SceneObject& where);
  void clearListener(SceneObject& where);

  AudioRecorder& recorder() { return recorder_; }
  MusicMixer& music() { return music_; }
  // Whether sound reaches a device (false headless, or when none opened).
  bool hasDevice() const;

 private:
  void onFrame();
  uint64_t play(const std::string& path, float volume, bool loop, const Vec3* position,
                const std::string& who);
  void record(AudioEvent::Kind kind, const std::string& clip = "", float volume = 0);

  Engine& engine_;
  MusicMixer music_;
  AudioRecorder recorder_;
  std::unique_ptr<AudioDevice> device_;
  std::unordered_map<std::string, AudioClipPtr> clips_;  // nullptr: reported bad
  bool soundOn_ = true;
  bool paused_ = false;
  double duckUntil_ = -1;
  uint64_t nextVoice_ = 1;
  std::array<uint64_t, kChannels> channelVoice_{};  // the voice each channel last started
  Ref<SceneObject> listener_;
  int phase_ = 0;
  int events_ = 0;
};

}  // namespace gb
