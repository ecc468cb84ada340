#pragma once
// The game's sounds: which clip plays for what, and the sound switch.
//
// The settings window's music switch ("OPEN_MUSIC", 0 meaning on) is the
// game's sound switch: DataManager::openMusic is pushed to the engine's
// audio at launch, after each flip and on every frame, so that music fades
// out within 0.3 s when it goes off and effects go quiet.
//
//   Sound::Play(Sound::kLand, 0.7f);
#include <cstdint>

namespace gb {

class Engine;

class Sound {
 public:
  // Clips by resource path (content/Audio/<name>.ogg, made by
  // tools/sound_builder).
  static constexpr const char* kStart = "Audio/sfx_start";
  static constexpr const char* kPress = "Audio/sfx_press";
  static constexpr const char* kRelease = "Audio/sfx_release";
  static constexpr const char* kLand = "Audio/sfx_land";
  static constexpr const char* kBoost = "Audio/sfx_boost";
  static constexpr const char* kNoPress = "Audio/sfx_nopress";
  static constexpr const char* kBlocked = "Audio/sfx_blocked";  // a press a zone refused
  static constexpr const char* kPass = "Audio/sfx_pass";
  static constexpr const char* kFinish = "Audio/sfx_finish";
  static constexpr const char* kCoin = "Audio/sfx_coin";
  static constexpr const char* kCount = "Audio/sfx_count";
  static constexpr const char* kClick = "Audio/sfx_click";
  static constexpr const char* kSwitch = "Audio/sfx_switch";
  static constexpr const char* kWin = "Audio/jingle_win";
  static constexpr const char* kLose = "Audio/jingle_lose";

  // An effect at `volume` (0..1); nothing while the switch is off. Never
  // throws: a sound must not end the callback that asked for it.
  static void Play(const char* clip, float volume = 1.0f);
  // A jingle over the music, which ducks under it.
  static void PlayJingle(const char* clip);
  // Touchdown volume from the speed into the ground (units/s): 0.15 for a
  // touch under kSoftestLanding, then 0.7 growing to full at 25 units/s.
  static float LandingVolume(float impactSpeed);
  static constexpr float kSoftestLanding = 3.0f;
  // The press and the release are heard over the music at these.
  static constexpr float kPressVolume = 1.0f;
  static constexpr float kReleaseVolume = 1.0f;
  // Pushes DataManager::openMusic to the engine's audio now, and installs
  // the per-frame follow-up once per engine.
  static void ApplySwitch();
};

}  // namespace gb
