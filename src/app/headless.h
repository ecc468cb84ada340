#pragma once
// What a headless run skips, because nobody sees or hears it: rendering
// beyond visibility, the UI pass, image pixels and sound samples. The game's
// headless runs and the benches that time them set the same switches.
namespace gb {
class Engine;
}

namespace gb::app {

void skipWhatNobodySees(Engine& engine);

}  // namespace gb::app
