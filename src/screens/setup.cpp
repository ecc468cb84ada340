/*
 * Runs the two switches of the settings panel. Creation looks up the children and loads the saved
 * positions into the sliders; start then ties each button to its flip. A flip works from the
 * slider: it moves it to the other end, saves that position, and reads the save back to set the
 * flag in DataManager.
 */
#include "screens/setup.h"

#include "data/data_manager.h"
#include "data/save_manager.h"
#include "data/sound.h"
#include "foundation/extensions.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"
#include "platform/ui/button.h"
#include "platform/ui/slider.h"

namespace gb {

GB_COMPONENT(setup, "setup");

namespace {

// An absent child gives an empty reference here; the error comes later, from sliderOn or buttonOn,
// which can name it.
Ref<SceneObject> child(Transform& root, const char* name) {
  Transform* t = GetChildByName(root, name);
  return t ? Ref<SceneObject>(&t->sceneObject()) : Ref<SceneObject>();
}

Button& buttonOn(const Ref<SceneObject>& o, const char* name) {
  Button* b = o ? o->getComponent<Button>() : nullptr;
  if (!b) throw MissingObjectError(std::string("setup: no \"") + name + "\" with a Button");
  return *b;
}

// The slider's next position: exactly 0 (on) becomes 1 (off), anything else 0.
float flipped(float v) {
  // A position between the ends, such as 0.4, also goes to 0, so the result is always an end
  // position.
  return v == 0.0f ? 1.0f : 0.0f;
}

}  // namespace

Slider& setup::sliderOn(const Ref<SceneObject>& o, const char* name) {
  Slider* s = o ? o->getComponent<Slider>() : nullptr;
  if (!s) throw MissingObjectError(std::string("setup: no \"") + name + "\" with a Slider");
  return *s;
}

void setup::onCreate() {
  musicButton = child(transform(), "MusicButton");
  vibrateButton = child(transform(), "VibrateButton");
  musicSlider = child(transform(), "MusicSlider");
  vibrateSlider = child(transform(), "VibrateSlider");
  sliderOn(musicSlider, "MusicSlider").setValue(SaveManager::Require().GetOpenMusic());
  sliderOn(vibrateSlider, "VibrateSlider").setValue(SaveManager::Require().GetOpenVibrate());
}

void setup::onStart() {
  buttonOn(musicButton, "MusicButton").clicks().subscribe(*this, [this] { FlipMusic(); });
  buttonOn(vibrateButton, "VibrateButton").clicks().subscribe(*this, [this] { FlipVibrate(); });
}

void setup::FlipMusic() {
  Slider& s = sliderOn(musicSlider, "MusicSlider");
  s.setValue(flipped(s.getValue()));
  SaveManager::Require().WriteOpenMusic(s.getValue());
  // The flag is the inverse of the number: a saved 0 gives true, a saved 1 gives false.
  DataManager::openMusic = SaveManager::Require().GetOpenMusic() == 0.0f;
  // Comes after the flag is refreshed and before the sound, so that Play already meets the new
  // setting.
  Sound::ApplySwitch();
  Sound::Play(Sound::kSwitch);  // heard when switching on, not off
}

void setup::FlipVibrate() {
  Slider& s = sliderOn(vibrateSlider, "VibrateSlider");
  s.setValue(flipped(s.getValue()));
  SaveManager::Require().WriteOpenVibrate(s.getValue());
  DataManager::openVibrate = SaveManager::Require().GetOpenVibrate() == 0.0f;
  Sound::Play(Sound::kSwitch);
}

}  // namespace gb
