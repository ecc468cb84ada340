#pragma once
// The SDL backend of the finger service: touch screens, the left mouse
// button and the keyboard, translated from the platform's events into the
// service's raw input (drawable pixels from the lower-left).
#include "platform/input/fingers.h"

namespace gb {

// Starts feeding `fingers` from the platform's events; returns the handle
// for detachSdlFingers.
int attachSdlFingers(Engine& engine, FingerService& fingers);
void detachSdlFingers(Engine& engine, int handle);

}  // namespace gb
