#pragma once
// The settings panel of the window "setup_ui": two switches, music and
// vibration. Each has a button that flips it and a slider that shows it
// (0 on, 1 off). A click stores the new position at once and refreshes the
// matching switch flag of DataManager.
#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

class Slider;

class setup : public Component {
 public:
  Ref<SceneObject> musicButton;    // "MusicButton", with a Button
  Ref<SceneObject> vibrateButton;  // "VibrateButton", with a Button
  Ref<SceneObject> musicSlider;    // "MusicSlider", with a Slider
  Ref<SceneObject> vibrateSlider;  // "VibrateSlider", with a Slider

  // Finds the four children and shows the stored positions.
  void onCreate() override;
  // Subscribes the two flips to the buttons' clicks.
  void onStart() override;

  void FlipMusic();
  void FlipVibrate();

 private:
  static Slider& sliderOn(const Ref<SceneObject>& o, const char* name);
};

}  // namespace gb
