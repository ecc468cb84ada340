/*
 * Draws the UI once per frame and routes fingers to buttons and sliders. Drawing and hit testing
 * walk the same root canvases in the same order and carry the same inherited state (matrix, parent
 * rectangle, alpha) down the tree, so what is painted last is also what a finger hits first. A
 * finger going down stores a press under its index; moves and the final up act on that stored
 * press instead of searching for a new widget. Canvases and world texts are held as weak entries
 * that are pruned before use.
 */
#include "platform/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "platform/input/fingers.h"
#include "platform/render/camera.h"
#include "platform/render/ui_draw.h"
#include "platform/ui/button.h"
#include "platform/ui/canvas.h"
#include "platform/ui/slider.h"
#include "platform/ui/text.h"

namespace gb {

namespace {
// After the camera brain (LateUpdate order 0): world texts need its pose.
constexpr int kUiPassOrder = 1000;

// Checks only scale, rotation and shear in x and y. When it holds, one local unit is one pixel, so
// a pixel offset can be added directly to local coordinates.
bool translationOnly(const Mat4& m) {
  return std::abs(m[0][0] - 1) < 1e-6f && std::abs(m[1][1] - 1) < 1e-6f &&
         std::abs(m[0][1]) < 1e-6f && std::abs(m[1][0]) < 1e-6f;
}

// What the UI pass needs from one object's components: one cast each.
struct Parts {
  static constexpr int kMax = 8;  // graphics or buttons on one object drawn
  RectTransform* rect = nullptr;
  float alpha = 1;
  bool blocksRaycasts = true;
  bool interactable = true;
  bool hitTarget = false;  // an enabled raycast graphic, button or slider
  Slider* slider = nullptr;
  int graphicCount = 0, buttonCount = 0;
  // Only the first graphicCount and buttonCount entries are set; the rest are uninitialised.
  Graphic* graphics[kMax];
  Button* buttons[kMax];
};

// Gathers everything in one pass over the components. The first rectangle wins, even a disabled
// one, while the last enabled slider wins. Graphics beyond kMax are not painted but still count as
// hit targets.
Parts partsOf(const SceneObject& o) {
  Parts p;
  for (const auto& up : o.components()) {
    auto* u = componentCast<UiBehaviour>(up.get());
    if (!u || u->destroyed()) continue;
    UiKind kind = u->uiKind();
    if (kind == UiKind::Rect) {
      if (!p.rect) p.rect = static_cast<RectTransform*>(u);
      continue;
    }
    if (kind == UiKind::Button && p.buttonCount < Parts::kMax)
      p.buttons[p.buttonCount++] = static_cast<Button*>(u);  // disabled ones show normal
    if (!u->enabled()) continue;
    switch (kind) {
      case UiKind::Group: {
        auto* g = static_cast<CanvasGroup*>(u);
        // Several groups on one object combine: alphas of 0.5 and 0.5 give 0.25, and a single
        // false flag is enough to block.
        p.alpha *= g->alpha();
        p.blocksRaycasts = p.blocksRaycasts && g->blocksRaycasts;
        p.interactable = p.interactable && g->interactable;
        break;
      }
      case UiKind::Slider:
        p.slider = static_cast<Slider*>(u);
        p.hitTarget = true;
        break;
      case UiKind::Button:
        p.hitTarget = true;
        break;
      case UiKind::Graphic: {
        auto* g = static_cast<Graphic*>(u);
        p.hitTarget = p.hitTarget || g->raycastTarget;
        if (p.graphicCount < Parts::kMax) p.graphics[p.graphicCount++] = g;
        break;
      }
      default:
        break;
    }
  }
  return p;
}
}  // namespace

UiSystem::UiSystem(Engine& engine) : engine_(engine) {
  phase_ = engine_.addPhase(
      Phase::LateUpdate, [this] { fill(); }, kUiPassOrder);
  FingerService& f = FingerService::of(engine_);
  // Widgets hear every finger, whatever the finger service's filter says.
  const FingerFilter all = FingerFilter::Every;
  fingerSubs_[0] = f.onFingerDown(
      [this](const Finger& x) { pointerDown(x.index, x.screenPosition); }, nullptr, all);
  fingerSubs_[1] = f.onFingerUpdate(
      [this](const Finger& x) { pointerMove(x.index, x.screenPosition); }, nullptr, all);
  fingerSubs_[2] =
      f.onFingerUp([this](const Finger& x) { pointerUp(x.index, x.screenPosition); }, nullptr, all);
  f.setTapResolver([this](const std::string& name) { return tapPoint(name); });
  f.setUiQuery([this](Vec2 screen) { return overInteractable(screen); });
}

// The phase and the finger callbacks capture this object, so they must all be withdrawn before it
// goes away.
UiSystem::~UiSystem() {
  engine_.removePhase(phase_);
  // The finger service was made first, so it is still there.
  if (auto* f = engine_.findService<FingerService>()) {
    for (int h : fingerSubs_) f->unsubscribe(h);
    f->setTapResolver(nullptr);
    f->setUiQuery(nullptr);
  }
}

void UiSystem::addCanvas(Canvas& c) {
  canvases_.push_back(Ref<Canvas>(&c));
}
void UiSystem::addWorldText(WorldText& t) {
  worldTexts_.push_back(Ref<WorldText>(&t));
}

// Drops canvases that have died, then returns the active ones with no canvas above them. Nested
// canvases are left out because the walk from their root reaches them; listing them too would draw
// them twice. Equal sortingOrder keeps the order of registration.
std::vector<Canvas*> UiSystem::rootCanvases() {
  std::erase_if(canvases_, [](const Ref<Canvas>& c) { return !c; });
  std::vector<Canvas*> out;
  for (const Ref<Canvas>& r : canvases_) {
    Canvas* c = r.get();
    if (!c->isActiveAndEnabled()) continue;
    bool nested = false;
    for (Transform* t = c->transform().parent(); t && !nested; t = t->parent())
      nested = t->sceneObject().getComponent<Canvas>() != nullptr;
    if (!nested) out.push_back(c);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------
void UiSystem::fill() {
  UiDrawList& list = engine_.service<UiDrawList>();
  // Cleared before the paint check, so a skipped pass leaves an empty list rather than the
  // previous frame's quads.
  list.clear();
  stats_ = {};
  // Nothing is drawn: rectangles lay themselves out when asked (taps,
  // positions), so the walk over every canvas is skipped.
  if (!paint) return;

  // The loop below dereferences each entry, so dead ones have to go first.
  std::erase_if(worldTexts_, [](const Ref<WorldText>& t) { return !t; });
  // Without a main camera the world texts are skipped, but the canvases are still drawn.
  Camera* cam = worldTexts_.empty() ? nullptr : Camera::main();
  if (cam) {
    std::vector<std::pair<float, WorldText*>> texts;
    for (const Ref<WorldText>& r : worldTexts_)
      if (r->isActiveAndEnabled()) texts.push_back({r->viewDepth(*cam), r.get()});
    // Far to near, so that a text at depth 5 paints over one at depth 12.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [depth, t] : texts) t->draw(list, *cam);
  }

  for (Canvas* c : rootCanvases()) {
    Visit root;
    root.pixelsPerUnit = c->scaleFactor();
    visitDraw(c->sceneObject(), root, list);
  }
  stats_.quads = int(list.quads().size());
}

// Alpha multiplies down the tree. The layout runs before the local matrix is read, so a placement
// it changes is already in the matrix. The interactable flag is only copied from the parent; the
// drawing walk combines it with the object's own groups.
UiSystem::Visit UiSystem::Visit::enter(const SceneObject& o, RectTransform* rt, float alphaOf,
                                       Rect& rect) const {
  Visit v = *this;
  v.alpha *= alphaOf;
  rect = Rect();
  if (rt) {
    rt->layoutIn(parentRect);
    rect = rt->rectIn(parentRect.size());
  }
  v.world = world * o.transform().localMatrix();
  v.parentRect = rect;
  return v;
}

void UiSystem::visitDraw(SceneObject& o, const Visit& parent, UiDrawList& list) {
  if (!o.activeSelf() || o.destroyed()) return;
  Parts parts = partsOf(o);
  Rect rect;
  Visit v = parent.enter(o, parts.rect, parts.alpha, rect);
  if (parts.rect) ++stats_.elements;
  // Ends the whole subtree, since alpha is only ever multiplied on the way down.
  if (v.alpha <= 0.0f) return;  // nothing of it shows

  // Button states tint their graphics; sliders place fill and handle before
  // the children are laid out.
  v.interactable = parent.interactable && parts.interactable;
  for (int i = 0; i < parts.buttonCount; ++i) {
    Button* b = parts.buttons[i];
    // A disabled button keeps its normal colour, and the disabled colour takes precedence over the
    // pressed one.
    Color tint = b->normalColor;
    if (b->enabled()) {
      if (!b->interactable || !v.interactable)
        tint = b->disabledColor;
      else if (b->pressed())
        tint = b->pressedColor;
    }
    // Without a target the object's first graphic is tinted. The tint is set before this object
    // and its children are painted, so a target among them shows it in the same pass.
    Graphic* g = b->targetGraphic.get();
    if (!g && parts.graphicCount > 0) g = parts.graphics[0];
    if (g) g->stateTint = tint;
  }
  if (parts.slider) parts.slider->updateVisuals();

  if (parts.graphicCount > 0) {
    UiPainter p;
    p.list = &list;
    p.toScreen = v.world;
    p.rect = rect;
    p.pixelsPerUnit = v.pixelsPerUnit;
    p.translationOnly = translationOnly(v.world);
    if (p.translationOnly) {
      Vec2 origin(v.world[3]);
      // Moves the origin to a whole pixel: (10.3, 20.6) gives a snap of about (-0.3, 0.4).
      p.snap = glm::round(origin) - origin;
    }
    for (int i = 0; i < parts.graphicCount; ++i) {
      Graphic* g = parts.graphics[i];
      p.multiply = g->stateTint * Color(1, 1, 1, v.alpha);
      g->populate(p);
    }
  }

  const auto& kids = o.transform().children();
  for (size_t i = 0; i < kids.size(); ++i) visitDraw(kids[i]->sceneObject(), v, list);
}

// ---------------------------------------------------------------------------
// Hits and fingers
// ---------------------------------------------------------------------------
void UiSystem::visitHit(SceneObject& o, const Visit& parent, Vec2 screen, SceneObject*& hit) {
  if (!o.activeSelf() || o.destroyed()) return;
  Parts parts = partsOf(o);
  // Nothing that cannot be seen takes a finger: a panel faded out must not
  // swallow taps meant for what is under it.
  if (!parts.blocksRaycasts || parent.alpha * parts.alpha <= 0.0f) return;
  Rect rect;
  Visit v = parent.enter(o, parts.rect, parts.alpha, rect);
  // Each match overwrites the one before, in drawing order, so the topmost object remains.
  // Children are tested even when the point misses this rectangle, as they may reach outside it.
  if (parts.hitTarget && parts.rect && rectContainsPoint(v.world, rect, screen)) hit = &o;
  const auto& kids = o.transform().children();
  for (size_t i = 0; i < kids.size(); ++i) visitHit(kids[i]->sceneObject(), v, screen, hit);
}

SceneObject* UiSystem::raycast(Vec2 screen) {
  SceneObject* hit = nullptr;
  for (Canvas* c : rootCanvases()) {
    // pixelsPerUnit keeps its default here, as only painting uses it.
    Visit root;
    visitHit(c->sceneObject(), root, screen, hit);
  }
  return hit;
}

// Climbs from the hit object, so a finger on a label inside a button finds the button. An enabled
// widget that is not interactable is still returned: it ends the search instead of letting the
// finger through to a widget further up.
Component* UiSystem::handlerFor(SceneObject* hit) const {
  for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent())
    for (const auto& up : t->sceneObject().components()) {
      Component* c = up.get();
      if (c->destroyed() || !c->enabled()) continue;
      if (dynamic_cast<Button*>(c) || dynamic_cast<Slider*>(c)) return c;
    }
  return nullptr;
}

// pressedBy_ counts the fingers over a button. The early return makes each press count at most
// once: two fingers give 2, and one sliding off leaves 1.
void UiSystem::setOver(Press& p, bool over) {
  if (p.over == over) return;
  p.over = over;
  if (Button* b = p.button.get()) b->pressedBy_ = std::max(0, b->pressedBy_ + (over ? 1 : -1));
}

// Makes the same choice as pointerDown, but without starting a press.
bool UiSystem::overInteractable(Vec2 screen) {
  Component* h = handlerFor(raycast(screen));
  if (auto* b = dynamic_cast<Button*>(h)) return b->isInteractable();
  if (auto* s = dynamic_cast<Slider*>(h)) return s->isInteractable();
  return false;
}

void UiSystem::pointerDown(int finger, Vec2 screen) {
  if (auto it = presses_.find(finger); it != presses_.end()) {  // a lost up
    setOver(it->second, false);
    presses_.erase(it);
  }
  Press press;
  Component* h = handlerFor(raycast(screen));
  if (auto* b = dynamic_cast<Button*>(h); b && b->isInteractable()) {
    press.button = Ref<Button>(b);
    setOver(press, true);
  } else if (auto* s = dynamic_cast<Slider*>(h); s && s->isInteractable()) {
    press.slider = Ref<Slider>(s);
    s->dragTo(screen);
  }
  // A finger that went down elsewhere gets no entry, so sliding onto a widget later does not press
  // it.
  if (press.button || press.slider) presses_[finger] = press;
}

void UiSystem::pointerMove(int finger, Vec2 screen) {
  auto it = presses_.find(finger);
  if (it == presses_.end()) return;
  Press& p = it->second;
  // Sliding off releases the button's look but keeps the press, so sliding back on presses it
  // again. A slider follows the finger even outside its rectangle.
  if (Button* b = p.button.get()) setOver(p, b->rectTransform().containsScreenPoint(screen));
  if (Slider* s = p.slider.get(); s && s->isInteractable()) s->dragTo(screen);
}

void UiSystem::pointerUp(int finger, Vec2 screen) {
  auto it = presses_.find(finger);
  if (it == presses_.end()) return;
  // Works on a copy, because the entry is erased before dragTo and click run; whatever they set
  // off then finds this finger already released.
  Press p = it->second;
  setOver(p, false);
  presses_.erase(it);
  if (Slider* s = p.slider.get(); s && s->isInteractable()) s->dragTo(screen);
  // The click is decided by a fresh raycast, not by the over flag, so something that now covers
  // the button prevents it.
  if (Button* b = p.button.get()) {
    // Up on the same button it went down on: a click.
    if (handlerFor(raycast(screen)) == b) b->click();
  }
}

// Goes by name alone, and gives nothing when no rectangle's object matches.
std::optional<Vec2> UiSystem::tapPoint(const std::string& name) {
  for (RectTransform* rt : engine_.scene().findObjectsOfType<RectTransform>())
    if (rt->sceneObject().name() == name) return rt->screenCenter();
  return std::nullopt;
}

}  // namespace gb
