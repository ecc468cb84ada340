#pragma once
// What the game asks of the page it runs in, when it runs in a browser. On
// the desktop (and under node) each of these does nothing or returns "".
#include <string>

namespace gb::host {

// True in a browser page (not under node).
bool inBrowser();
// The content folder of the web build ("" on the desktop): in a page the
// preloaded package's, under node the one beside the game's script.
std::string contentDir();
// The data folder the page keeps in its browser storage, or "".
std::string dataDir();
// A store file committed a change: the page's copy is brought up to date soon.
void storeWritten();
// Shakes the phone for ms milliseconds where the browser can.
void vibrate(int ms);
// The first frame is on the screen.
void firstFrameDrawn();
// The page was hidden (true) or shown again (false).
void pausedByPage(bool paused);
// The game cannot go on: the page shows this one line.
void fatal(const std::string& message);

}  // namespace gb::host
