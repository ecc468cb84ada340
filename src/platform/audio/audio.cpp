// Audio service: clip loading, the SDL2_mixer device, the recorder, the
// switch and the focus pause.
//
// [SECTION] Recorder
// [SECTION] Device
// [SECTION] Audio
#include "platform/audio/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/input/platform_events.h"
#include "platform/resources/resources.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] Recorder
// ---------------------------------------------------------------------------
const char* audioEventName(AudioEvent::Kind k) {
  switch (k) {
    case AudioEvent::Kind::Music:
      return "music";
    case AudioEvent::Kind::MusicStop:
      return "music-stop";
    case AudioEvent::Kind::Effect:
      return "effect";
    case AudioEvent::Kind::Pause:
      return "pause";
    case AudioEvent::Kind::Resume:
      return "resume";
    case AudioEvent::Kind::SoundOn:
      return "sound-on";
    case AudioEvent::Kind::SoundOff:
      return "sound-off";
  }
  return "?";
}

// At 4096 events the oldest 2048 go in one erase, so this add leaves 2049 and the survivors are
// shifted once per 2048 adds, not on each one. Positions and references taken from events() don't
// hold across an add.
void AudioRecorder::add(AudioEvent e) {
  if (events_.size() >= kMaxEvents)
    events_.erase(events_.begin(), events_.begin() + kMaxEvents / 2);
  events_.push_back(std::move(e));
}

std::vector<std::string> AudioRecorder::effects() const {
  std::vector<std::string> out;
  for (const AudioEvent& e : events_)
    if (e.kind == AudioEvent::Kind::Effect) out.push_back(e.clip);
  return out;
}

// ---------------------------------------------------------------------------
// [SECTION] Device
// ---------------------------------------------------------------------------
// The opened SDL2_mixer device: the music stream is our mixer hooked in as
// SDL_mixer's music; effects are chunks on its channels.
class AudioDevice {
 public:
  // Returns null when there is no audio, after undoing whatever had been initialised. The mixer is
  // hooked in by address, so it must outlive the returned device.
  static std::unique_ptr<AudioDevice> open(MusicMixer& music) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      logWarning(std::string("sound: no audio: ") + SDL_GetError());
      return nullptr;
    }
    // Exactly our clips' format: SDL converts to the hardware's if it must.
    if (Mix_OpenAudioDevice(AudioClip::kRate, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
      logWarning(std::string("sound: no audio device: ") + Mix_GetError());
      // No AudioDevice exists yet, so no destructor would balance the SDL_InitSubSystem above.
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    auto d = std::unique_ptr<AudioDevice>(new AudioDevice());
    Mix_AllocateChannels(Audio::kChannels);
    // From here SDL's audio thread calls mixMusic with this mixer, alongside the game thread.
    Mix_HookMusic(&AudioDevice::mixMusic, &music);
    return d;
  }
  // The order matters: the music hook goes first so the mixer is no longer called, then the
  // channels halt so none still reads a chunk, and the chunks are freed while SDL_mixer is still
  // open. The chunks borrow their samples, so Mix_FreeChunk leaves those to the clips.
  ~AudioDevice() {
    Mix_HookMusic(nullptr, nullptr);
    Mix_HaltChannel(-1);
    for (auto& [clip, chunk] : chunks_) Mix_FreeChunk(chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // Plays on a free channel (the oldest sound gives way); -1 if none.
  int play(const AudioClipPtr& clip, float volume, bool loop, float pan) {
    Mix_Chunk* chunk = chunkFor(clip);
    if (!chunk) return -1;
    int ch = -1;
    for (int i = 0; i < Audio::kChannels && ch < 0; ++i)
      if (!Mix_Playing(i)) ch = i;
    if (ch < 0) {
      // Tag -1 covers every channel, so this finds the one whose sound started longest ago. It
      // gives -1 when nothing is playing any more, as a sound may have ended since the loop above.
      ch = Mix_GroupOldest(-1);
      if (ch < 0) return -1;
      Mix_HaltChannel(ch);
    }
    // Volume and pan before the start, so the first buffer already has them.
    Mix_Volume(ch, std::clamp(int(std::lround(volume * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME));
    float p = std::clamp(pan, -1.0f, 1.0f);
    // The side panned towards keeps full level and the other drops. Pan 0.5 gives left 128 and
    // right 255; pan -1 gives 255 and 0. Pan 0 gives 255 on both, which also clears the panning an
    // earlier sound left on this channel.
    Mix_SetPanning(ch, Uint8(std::lround(255 * std::min(1.0f, 1.0f - p))),
                   Uint8(std::lround(255 * std::min(1.0f, 1.0f + p))));
    // The argument counts repeats after the first pass: 0 plays once, -1 loops until stopped.
    if (Mix_PlayChannel(ch, chunk, loop ? -1 : 0) < 0) return -1;
    return ch;
  }
  void stop(int channel, float fadeSeconds) {
    // SDL_mixer takes milliseconds, so 0.05 becomes 50. Channel -1 means all channels in both
    // calls, which stopAll relies on.
    if (fadeSeconds > 0)
      Mix_FadeOutChannel(channel, int(fadeSeconds * 1000));
    else
      Mix_HaltChannel(channel);
  }
  void stopAll(float fadeSeconds) { stop(-1, fadeSeconds); }
  void pauseAll(bool paused) {
    if (paused)
      Mix_Pause(-1);
    else
      Mix_Resume(-1);
  }

 private:
  AudioDevice() = default;
  static void mixMusic(void* userdata, Uint8* stream, int len) {
    // A stereo frame of 16-bit samples is 4 bytes, so a 4096-byte buffer asks the mixer for 1024
    // frames.
    static_cast<MusicMixer*>(userdata)->render(reinterpret_cast<int16_t*>(stream), len / 4);
  }
  Mix_Chunk* chunkFor(const AudioClipPtr& clip) {
    auto it = chunks_.find(clip.get());
    if (it != chunks_.end()) return it->second;
    // The chunk borrows the clip's samples; the service keeps every clip
    // alive for as long as the device.
    Mix_Chunk* c =
        Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(const_cast<int16_t*>(clip->samples.data())),
                          Uint32(clip->samples.size() * sizeof(int16_t)));
    if (!c) logWarning(std::string("sound: ") + clip->name + ": " + Mix_GetError());
    // A failed chunk is stored as null too, so its warning appears once and later plays of the
    // clip return -1 straight away.
    chunks_[clip.get()] = c;
    return c;
  }
  std::unordered_map<const AudioClip*, Mix_Chunk*> chunks_;
};

// ---------------------------------------------------------------------------
// [SECTION] Audio
// ---------------------------------------------------------------------------
Audio::Audio(Engine& engine) : engine_(engine) {
  // With no device, device_ stays null and the rest of the service still runs and records; each
  // use of device_ has to test it.
  if (!engine.headless()) device_ = AudioDevice::open(music_);
  phase_ = engine.addPhase(Phase::EndOfFrame, [this] { onFrame(); });
  events_ = engine.service<PlatformEvents>().listen([this](const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT) {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
#ifdef __EMSCRIPTEN__
        case SDL_WINDOWEVENT_HIDDEN:  // the page hidden
#endif
          // One user action can raise several of these events, such as minimise and focus lost;
          // setPaused ignores the repeats.
          setPaused(true);
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
#ifdef __EMSCRIPTEN__
        case SDL_WINDOWEVENT_SHOWN:
#endif
          setPaused(false);
          break;
        default:
          break;
      }
    } else if (e.type == SDL_APP_WILLENTERBACKGROUND) {
      setPaused(true);
    } else if (e.type == SDL_APP_DIDENTERFOREGROUND) {
      setPaused(false);
    }
  });
}

Audio::~Audio() {
  // The phase and the event listener both captured `this`, so they are withdrawn before any member
  // goes.
  engine_.removePhase(phase_);
  if (auto* pe = engine_.findService<PlatformEvents>()) pe->unlisten(events_);
  device_.reset();  // stops the device's thread before the mixer goes
}

bool Audio::hasDevice() const {
  return device_ != nullptr;
}

AudioClipPtr Audio::load(const std::string& resourcePath, const std::string& who) {
  auto it = clips_.find(resourcePath);
  // The entry may be null: a clip that failed before is neither read nor logged again, and only
  // the first `who` is named.
  if (it != clips_.end()) return it->second;
  AudioClipPtr clip;
  const std::string by = who.empty() ? "" : " (asked for by " + who + ")";
  if (!isContainedPath(resourcePath)) {
    logError("sound: \"" + resourcePath + "\" is not a resource path inside the content folder" +
             by);
  } else {
    std::string error;
    clip = decodeOgg(engine_.contentRoot() + "/" + resourcePath + ".ogg", resourcePath, error,
                     decodeSamples);
    if (!clip) logError("sound: " + error + by + "; it stays silent");
  }
  clips_[resourcePath] = clip;
  return clip;
}

void Audio::record(AudioEvent::Kind kind, const std::string& clip, float volume) {
  recorder_.add({kind, clip, volume, engine_.time().frameCount});
  // Tested first so that the message isn't built when debug logging is off.
  if (logThreshold() <= LogLevel::Debug)
    logDebug(std::string("sound: ") + audioEventName(kind) + (clip.empty() ? "" : " " + clip) +
             (kind == AudioEvent::Kind::Effect ? " at " + std::to_string(volume) : ""));
}

// Unlike play(), this doesn't test soundOn_ or paused_. The mixer is told of both separately, so a
// track requested meanwhile still becomes the current one and is recorded.
void Audio::playMusic(const std::string& path, float volume, float fadeSeconds,
                      const std::string& who) {
  AudioClipPtr clip = load(path, who);
  if (!clip) return;
  // load() returns the same pointer for the same path, so comparing pointers is enough. No Music
  // event is recorded for a change of volume.
  if (music_.current() == clip) {
    music_.play(clip, volume, fadeSeconds);  // volume only
    return;
  }
  music_.play(clip, volume, fadeSeconds);
  record(AudioEvent::Kind::Music, path, volume);
}

void Audio::stopMusic(float fadeSeconds) {
  if (!music_.current()) return;
  music_.stop(fadeSeconds);
  record(AudioEvent::Kind::MusicStop);
}

void Audio::duckMusic(float level, float seconds) {
  music_.setDuck(level, 0.15f);
  // Unscaled time keeps the duck's length independent of the game's time scale. Called at 10 s for
  // 2 s, the level returns in the first onFrame at or after 12 s. A second call replaces both
  // level and deadline, even with an earlier one.
  duckUntil_ = engine_.time().unscaledTime + seconds;
}

std::string Audio::musicClip() const {
  AudioClipPtr c = music_.current();
  return c ? c->name : "";
}

uint64_t Audio::playEffect(const std::string& path, float volume, bool loop,
                           const std::string& who) {
  return play(path, volume, loop, nullptr, who);
}

uint64_t Audio::playEffectAt(const std::string& path, const Vec3& position, float volume, bool loop,
                             const std::string& who) {
  return play(path, volume, loop, &position, who);
}

uint64_t Audio::play(const std::string& path, float volume, bool loop, const Vec3* position,
                     const std::string& who) {
  // Effects asked for while off or paused are dropped, not queued.
  if (!soundOn_ || paused_) return 0;
  AudioClipPtr clip = load(path, who);
  if (!clip) return 0;
  float pan = 0;
  volume = std::clamp(volume, 0.0f, 1.0f);
  if (position && listener_) {
    // Side-on: screen right is +z. Sounds pan with their offset along the
    // course and fade beyond a few racer lengths.
    Vec3 d = *position - listener_->transform().position();
    pan = std::clamp(d.z / 30.0f, -1.0f, 1.0f) * 0.7f;
    // Full volume up to 20 units, then falling without reaching zero: at 45 units `far` is 25 and
    // the volume halves, at 70 it is a third. If all 45 lie along z, the pan is at its limit of
    // 0.7, so the far side stays faintly audible.
    float far = std::max(0.0f, glm::length(d) - 20.0f);
    volume *= 1.0f / (1.0f + far / 25.0f);
  }
  if (volume <= 0.0f) return 0;
  // Recorded before the device is tried, so headless runs log the same effects and still return a
  // voice id.
  record(AudioEvent::Kind::Effect, path, volume);
  uint64_t voice = nextVoice_++;
  if (device_) {
    int ch = device_->play(clip, volume, loop, pan);
    if (ch < 0) return 0;
    // Overwriting the entry makes the channel's previous voice unknown to stopEffect. The index
    // fits because the device allocates kChannels channels, the size of this array.
    channelVoice_[size_t(ch)] = voice;
  }
  return voice;
}

void Audio::stopEffect(uint64_t voice, float fadeSeconds) {
  if (!voice || !device_) return;
  // Only the channel still playing this voice: a later sound that took the
  // channel over is not ours to stop.
  for (size_t ch = 0; ch < channelVoice_.size(); ++ch)
    if (channelVoice_[ch] == voice) device_->stop(int(ch), fadeSeconds);
}

void Audio::setSoundOn(bool on) {
  if (on == soundOn_) return;
  soundOn_ = on;
  music_.setSwitch(on);
  // Looping effects stopped here don't come back when the switch goes on again; their owners must
  // start them anew.
  if (!on && device_) device_->stopAll(0.1f);
  record(on ? AudioEvent::Kind::SoundOn : AudioEvent::Kind::SoundOff);
}

void Audio::setPaused(bool paused) {
  if (paused == paused_) return;
  paused_ = paused;
  music_.setPaused(paused);
  if (device_) device_->pauseAll(paused);
  record(paused ? AudioEvent::Kind::Pause : AudioEvent::Kind::Resume);
}

bool Audio::setListener(SceneObject& where) {
  // Setting the same object again succeeds, and once the reference is empty another object can
  // take over.
  if (listener_ && listener_.get() != &where) {
    logWarning("sound: a second audio listener on \"" + where.name() +
               "\" is ignored; the one on \"" + listener_->name() + "\" hears");
    return false;
  }
  listener_ = Ref<SceneObject>(&where);
  return true;
}

void Audio::clearListener(SceneObject& where) {
  // Only the current listener can clear itself, so an object that was refused can call this
  // without silencing the one in use.
  if (listener_.get() == &where) listener_.reset();
}

void Audio::onFrame() {
  // A negative duckUntil_ means no duck is pending; resetting it makes the return to full level
  // happen once.
  if (duckUntil_ >= 0 && engine_.time().unscaledTime >= duckUntil_) {
    duckUntil_ = -1;
    music_.setDuck(1.0f, 0.6f);
  }
}

}  // namespace gb
