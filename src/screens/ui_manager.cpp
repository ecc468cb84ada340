/*
 * Opens and removes windows in answer to bus events, and gives a window root its entrance and
 * close action. Showing instantiates a template under the canvas, stretches it and appends it to
 * m_windows; the remove handlers work only from that list. OnClose destroys nothing itself: it
 * emits REMOVE_WINDOW with its own scene object, which the manager then looks up among the listed
 * roots.
 */
#include "screens/ui_manager.h"

#include "data/res_manager.h"
#include "data/sound.h"
#include "foundation/event_manager.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/core/template.h"
#include "platform/tween/tween.h"
#include "platform/ui/operations.h"
#include "platform/ui/rect_transform.h"

namespace gb {

GB_COMPONENT(UIManager, "UIManager");
GB_COMPONENT(PopupBase, "PopupBase",
             [](Fields<PopupBase>& f) { f.add("isPopUpEffect", &PopupBase::isPopUpEffect); });
GB_OPERATION(PopupBase, "OnClose", &PopupBase::OnClose);

namespace {

// A scene object carried by an event argument, or none for anything else.
SceneObject* sceneObjectArg(const Value& v) {
  // OnClose sends a raw pointer; an emitter that holds a Ref may pass that instead.
  if (v.is<SceneObject*>()) return v.as<SceneObject*>();
  if (v.is<Ref<SceneObject>>()) return v.as<Ref<SceneObject>>().get();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// UIManager
// ---------------------------------------------------------------------------
void UIManager::onCreate() {
  SceneSingleton::onCreate();
  m_windows.clear();
  EventManager& bus = EventManager::Require();
  bus.On(CTEventType::SHOW_WINDOW, CallBack(this, &UIManager::onShowWindow));
  bus.On(CTEventType::REMOVE_WINDOW, CallBack(this, &UIManager::onRemoveWindow));
  bus.On(CTEventType::REMOVE_ALL_WINDOW, CallBack(this, &UIManager::onRemoveAllWindow));
  popupCanvas = scene().find("Canvas");
}

void UIManager::onDestroy() {
  SceneSingleton::onDestroy();
  // During application quit the bus may already be gone.
  if (EventManager* bus = EventManager::Existing()) {
    // Each Off repeats the object and method given to On in onCreate, so a handler added there
    // needs its counterpart here.
    bus->Off(CTEventType::SHOW_WINDOW, CallBack(this, &UIManager::onShowWindow));
    bus->Off(CTEventType::REMOVE_WINDOW, CallBack(this, &UIManager::onRemoveWindow));
    bus->Off(CTEventType::REMOVE_ALL_WINDOW, CallBack(this, &UIManager::onRemoveAllWindow));
  }
}

void UIManager::onShowWindow(Values& args) {
  const std::string name = args.at(0).toString();
  auto tmpl = ResManager::Require().LoadAsset<Template>("GUI/" + name, name);
  if (!tmpl) throw MissingObjectError("UIManager: no window template at GUI/" + name);
  // Tested before instantiating, so an ignored template leaves no object behind.
  if (tmpl->rootName() != args.at(0).toString()) return;

  SceneObject& window = scene().instantiate(*tmpl);
  window.setName(name);
  window.transform().setParent(&popupCanvas->transform(), true);

  // Cover the whole canvas whatever the template's own placement.
  Transform& t = window.transform();
  t.setLocalPosition(Vec3(0.0f));
  t.setLocalScale(Vec3(1.0f));
  RectTransform& rt = RectTransform::of(window);
  rt.setAnchoredPosition(Vec2(0.5f, 0.5f));
  rt.setInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 0, 0);
  rt.setInsetAndSizeFromParentEdge(RectTransform::Edge::Right, 0, 0);
  rt.setInsetAndSizeFromParentEdge(RectTransform::Edge::Bottom, 0, 0);
  rt.setInsetAndSizeFromParentEdge(RectTransform::Edge::Left, 0, 0);
  // With anchors at 0 and 1 on both axes the window follows the canvas's size, and the zero insets
  // and sizes set before add nothing to it.
  rt.setAnchorMin(Vec2(0.0f, 0.0f));
  rt.setAnchorMax(Vec2(1.0f, 1.0f));

  // PopUpEffect is also what activates the window. Without the component, or with the flag off,
  // the window keeps the active state it was instantiated with.
  if (PopupBase* popup = window.getComponent<PopupBase>(); popup && popup->isPopUpEffect)
    popup->PopUpEffect();
  m_windows.push_back(Ref<SceneObject>(&window));
}

void UIManager::onRemoveWindow(Values& args) {
  SceneObject* target = sceneObjectArg(args.at(0));
  // Backwards, so that removals leave the indices still to visit in place.
  for (int i = static_cast<int>(m_windows.size()) - 1; i >= 0; --i) {
    if (m_windows[size_t(i)].get() != target) continue;
    // The object is reached through its list entry, so it is destroyed before the entry is erased.
    scene().destroy(m_windows[size_t(i)].get());
    m_windows.erase(m_windows.begin() + i);
  }
}

void UIManager::onRemoveAllWindow(Values&) {
  // Takes the last entry each time, so nothing shifts: three windows go in the order 2, 1, 0.
  for (int i = static_cast<int>(m_windows.size()) - 1; i >= 0; --i) {
    scene().destroy(m_windows[size_t(i)].get());
    m_windows.erase(m_windows.begin() + i);
  }
}

// ---------------------------------------------------------------------------
// PopupBase
// ---------------------------------------------------------------------------
void PopupBase::PopUpEffect() {
  Transform* bg = transform().find("BackGround");
  if (!bg) throw MissingObjectError(sceneObject().path() + ": no direct child \"BackGround\"");
  // Set before the tween starts and the window is activated, so the panel never shows at full size
  // first.
  bg->setLocalScale(Vec3(0.5f));
  // Windows open over a paused race, so the entrance plays in unscaled time.
  Tweens::scaleTo(*bg, Vec3(1.0f), 0.2f).setIgnoreTimeScale();
  sceneObject().setActive(true);
}

void PopupBase::OnClose() {
  EventManager* bus = EventManager::Instance();
  if (!bus) return;  // quitting: the window goes with the scene
  Sound::Play(Sound::kClick);
  // The manager compares this object with its listed roots, so the component has to sit on the
  // window's root; a child would match no entry.
  bus->Emit(CTEventType::REMOVE_WINDOW, {&sceneObject()});
}

}  // namespace gb
