#pragma once
// What content places: an audio source (a clip to play, as music or as an
// effect) and the one listener, on the main camera.
//
//   {"type": "AudioSource", "clip": "Audio/music_meadow", "music": true,
//    "loop": true, "volume": 0.8, "playOnStart": true}
//   {"type": "AudioListener"}
//
// A music source hands its clip to the music stream, which cross-fades from
// the track before and keeps playing after the source is gone, so that a
// level rebuilt with the same track goes on without a seam. An effect source
// stops its looping sound when disabled or destroyed.
#include <string>

#include "platform/core/scene_object.h"

namespace gb {

class AudioSource : public Component {
 public:
  std::string clip;  // resource path, e.g. "Audio/sfx_land"
  bool music = false;
  bool loop = false;  // effects only: music always loops
  float volume = 1.0f;
  bool playOnStart = false;
  float fade = 1.5f;     // music: the cross-fade from the track before
  bool spatial = false;  // effects: panned from the listener by position

  void Play();
  void Stop();
  bool isPlaying() const { return voice_ != 0; }

  void onStart() override;
  void onDisable() override;
  void onDestroy() override;

 private:
  uint64_t voice_ = 0;
};

class AudioListener : public Component {
 public:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace gb
