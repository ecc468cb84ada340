/*
 * Flips one switch on each of four engine services; main calls it after the engine is built and
 * before the scene loads.
 */
#include "app/headless.h"

#include "platform/audio/audio.h"
#include "platform/render/renderer.h"
#include "platform/resources/resources.h"
#include "platform/ui/ui_system.h"

namespace gb::app {

void skipWhatNobodySees(Engine& engine) {
  engine.service<Renderer>().visibilityOnly = true;
  engine.service<UiSystem>().paint = false;
  engine.service<Resources>().decodePixels = false;
  engine.service<Audio>().decodeSamples = false;
}

}  // namespace gb::app
