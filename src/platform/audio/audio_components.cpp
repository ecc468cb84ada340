/*
 * Plays clips through the engine's Audio service on behalf of scene objects. Play splits two ways:
 * music goes to the shared stream and is not tracked, while an effect returns a voice number, kept
 * only when it loops so that Stop can end it. Disabling or destroying a source ends in Stop, which
 * leaves music alone.
 */
#include "platform/audio/audio_components.h"

#include "platform/audio/audio.h"
#include "platform/core/registry.h"

namespace gb {

GB_COMPONENT(AudioSource, "AudioSource", [](Fields<AudioSource>& f) {
  f.add("clip", &AudioSource::clip);
  f.add("music", &AudioSource::music);
  f.add("loop", &AudioSource::loop);
  f.add("volume", &AudioSource::volume);
  f.add("playOnStart", &AudioSource::playOnStart);
  f.add("fade", &AudioSource::fade);
  f.add("spatial", &AudioSource::spatial);
});
GB_COMPONENT(AudioListener, "AudioListener");

void AudioSource::Play() {
  if (clip.empty()) return;
  Audio& audio = Audio::of(engine());
  const std::string who = describe();
  if (music) {
    audio.playMusic(clip, volume, fade, who);
    return;
  }
  // The new voice overwrites voice_, the only handle to an earlier loop, so that loop has to end
  // first.
  Stop();
  voice_ = spatial ? audio.playEffectAt(clip, transform().position(), volume, loop, who)
                   : audio.playEffect(clip, volume, loop, who);
  if (!loop) voice_ = 0;  // a one-shot is not ours to stop later
}

void AudioSource::Stop() {
  if (music) return;  // the stream belongs to whoever plays next
  if (voice_) Audio::of(engine()).stopEffect(voice_);
  voice_ = 0;
}

void AudioSource::onStart() {
  if (playOnStart) Play();
}

void AudioSource::onDisable() {
  Stop();
}

void AudioSource::onDestroy() {
  if (engine().findService<Audio>()) Stop();
}

void AudioListener::onEnable() {
  Audio::of(engine()).setListener(sceneObject());
}

void AudioListener::onDisable() {
  if (Audio* a = engine().findService<Audio>()) a->clearListener(sceneObject());
}

}  // namespace gb
