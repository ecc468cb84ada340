#pragma once
// Windows: full-canvas screens opened over the race by name ("setup_ui"),
// only in answer to the bus events SHOW_WINDOW, REMOVE_WINDOW and
// REMOVE_ALL_WINDOW.
//
// [SECTION] UIManager  opens a window from the template "GUI/" + name, lists
//                      it, and destroys it again
// [SECTION] PopupBase  on a window's root: the opening pop-up and the close
//                      operation that content binds a close control to
//
//   EventManager::Instance()->Emit(CTEventType::SHOW_WINDOW, {Cfg::windows::setup});
//   // a close control: {"type": "Button", "onClickOperation": "OnClose"}
#include <string>
#include <vector>

#include "foundation/singleton.h"
#include "platform/core/object.h"
#include "platform/core/value.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] UIManager
// ---------------------------------------------------------------------------
class UIManager : public SceneSingleton<UIManager> {
 public:
  // Every window opened and not yet removed, in opening order. The same
  // name may be open several times: each SHOW_WINDOW makes a new instance.
  std::vector<Ref<SceneObject>> m_windows;
  // The active "Canvas" found on creation; windows go under it.
  Ref<SceneObject> popupCanvas;

  // args[0]: the window name (its text form). Loads "GUI/" + name; a
  // template whose root is named otherwise is ignored; a missing one throws.
  void onShowWindow(Values& args);
  // args[0]: the window's root scene object. Every listed entry equal to it
  // is destroyed and dropped (an entry already destroyed equals none).
  void onRemoveWindow(Values& args);
  // Destroys every listed window.
  void onRemoveAllWindow(Values& args);

  void onCreate() override;
  void onDestroy() override;
};

// ---------------------------------------------------------------------------
// [SECTION] PopupBase
// ---------------------------------------------------------------------------
// A window root with this component needs a direct child "BackGround", the
// panel that the pop-up scales.
class PopupBase : public Component {
 public:
  bool isPopUpEffect = true;

  // "BackGround" grows from half size to full in 0.2 s; the window becomes
  // active (a template stored inactive shows only here).
  void PopUpEffect();
  // Asks the window manager to remove this window.
  void OnClose();
};

}  // namespace gb
