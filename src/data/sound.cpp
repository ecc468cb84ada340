#include "data/sound.h"

#include <algorithm>
#include <exception>

#include "data/data_manager.h"
#include "platform/audio/audio.h"
#include "platform/core/engine.h"

namespace gb {

namespace {

// Follows the switch every frame, before any component runs, so that a
// change of DataManager::openMusic from anywhere is heard in the same frame.
class SoundSwitch : public Service {
 public:
  explicit SoundSwitch(Engine& engine) : engine_(engine) {
    phase_ = engine.addPhase(
        Phase::Poll, [this] { apply(); }, 100);
  }
  ~SoundSwitch() override { engine_.removePhase(phase_); }
  void apply() { Audio::of(engine_).setSoundOn(DataManager::openMusic); }

 private:
  Engine& engine_;
  int phase_ = 0;
};

Audio* audio() {
  Engine* e = Engine::currentOrNull();
  if (!e || !e->isPlaying()) return nullptr;
  return &Audio::of(*e);
}

}  // namespace

void Sound::Play(const char* clip, float volume) {
  if (!DataManager::openMusic) return;
  try {
    if (Audio* a = audio()) a->playEffect(clip, volume);
  } catch (const std::exception&) {
    // Sound is an extra: a failure here never stops the game.
  }
}

void Sound::PlayJingle(const char* clip) {
  if (!DataManager::openMusic) return;
  Audio* a = audio();
  if (!a) return;
  AudioClipPtr c = a->load(clip);
  if (!c) return;
  a->duckMusic(0.25f, float(c->seconds()));
  a->playEffect(clip, 1.0f);
}

float Sound::LandingVolume(float impactSpeed) {
  // Touchdowns on the courses come in at 3 to 35 units/s: a hop off a bump
  // (under 3) is barely heard; every real landing is heard over the music
  // (0.7 holds the clip's loudest 100 ms at the music's), and a drop off a
  // big crest is full.
  if (impactSpeed < kSoftestLanding) return 0.15f;
  return std::min(1.0f, 0.7f + 0.3f * (impactSpeed - kSoftestLanding) / 22.0f);
}

void Sound::ApplySwitch() {
  Engine* e = Engine::currentOrNull();
  if (!e || !e->isPlaying()) return;
  e->service<SoundSwitch>().apply();
}

}  // namespace gb
