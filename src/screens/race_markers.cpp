/*
 * Keeps one marker for each opponent in two places: as a dot on the progress bar, and as a label
 * at the screen's edge for an opponent who is out of view but near. Both components hide a
 * template child on creation and, in each late update, first let SyncOpponentMarkers rebuild their
 * copies if the racers have changed, then lay the copies out. The layout works with pointers into
 * the entries, so the sync has to come before it. RaceMarkers also shows the player's place, with
 * a short pop when it changes.
 */
#include "screens/race_markers.h"

#include <algorithm>
#include <cmath>

#include "foundation/extensions.h"
#include "platform/core/engine.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/mesh_renderer.h"
#include "platform/ui/image.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/text.h"
#include "race/game.h"
#include "skater/charactor.h"

namespace gb {

GB_COMPONENT(RaceMarkers, "RaceMarkers",
             [](Fields<RaceMarkers>& f) { f.add("pileStep", &RaceMarkers::pileStep); });
GB_COMPONENT(EdgeMarkers, "EdgeMarkers", [](Fields<EdgeMarkers>& f) {
  f.add("rangeSeconds", &EdgeMarkers::rangeSeconds);
  f.add("minSpeed", &EdgeMarkers::minSpeed);
  f.add("edgeInset", &EdgeMarkers::edgeInset);
  f.add("topClear", &EdgeMarkers::topClear);
  f.add("bottomClear", &EdgeMarkers::bottomClear);
});

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------
float CourseProgress(float z, const Vec3& start, const Vec3& end) {
  // Signed and not clamped: a racer behind the start gives a negative value, one past the end more
  // than 1. From z 10 to z 210, a racer at z 60 is at 50 / 200 = 0.25.
  float length = end.z - start.z;
  if (length == 0.0f) return 0.0f;
  return (z - start.z) / length;
}

std::string PlaceText(int place) {
  if (place < 1) return "";
  const char* suffix = "th";
  // 11, 12 and 13 keep "th" in every hundred, so 111 gives "111th" while 121 gives "121st".
  if (place % 100 < 11 || place % 100 > 13) {
    switch (place % 10) {
      case 1:
        suffix = "st";
        break;
      case 2:
        suffix = "nd";
        break;
      case 3:
        suffix = "rd";
        break;
      default:
        break;
    }
  }
  return std::to_string(place) + suffix;
}

// The sign is dropped, so ahead and behind read alike: -12.6 gives "13 m".
std::string GapText(float metres) {
  return std::to_string(static_cast<int>(std::lround(std::fabs(metres)))) + " m";
}

namespace {

Color materialColor(SceneObject& racer, const char* part) {
  Transform* t = GetChildByName(racer.transform(), part);
  MeshRenderer* r = t ? t->sceneObject().getComponent<MeshRenderer>() : nullptr;
  // A missing part or renderer gives opaque white, so the marker still shows.
  if (!r) return Color(1.0f);
  Color c = r->material.color;
  c.a = 1.0f;
  return c;
}

template <class C>
C* on(SceneObject& root, const char* name) {
  Transform* t = GetChildByName(root.transform(), name);
  return t ? t->sceneObject().getComponent<C>() : nullptr;
}

// The race's opponents with their ids, in racer order; empty without a race.
std::vector<std::pair<Ref<SceneObject>, int32_t>> opponents() {
  std::vector<std::pair<Ref<SceneObject>, int32_t>> out;
  Game* g = Game::Existing();
  if (!g) return out;
  for (const Ref<SceneObject>& p : g->players) {
    Charactor* c = RacerCharactor(p);
    // Id 0 is left out as the player's own racer. markersCurrent has to apply the same test, or
    // the two lists would differ and the markers be rebuilt every frame.
    if (c && c->id != 0) out.emplace_back(p, c->id);
  }
  return out;
}

// A copy of the template under the same parent, active, coloured for the
// racer.
Ref<SceneObject> copyFor(Scene& scene, SceneObject& tmpl, SceneObject& racer, int32_t id,
                         const std::string& name) {
  SceneObject& copy = scene.instantiate(tmpl, tmpl.transform().parent());
  copy.setName(name + std::to_string(id));
  copy.setActive(true);
  RacerColors colors = RacerColorsOf(racer);
  if (Image* body = on<Image>(copy, "Body")) body->color = colors.main;
  if (Image* stripe = on<Image>(copy, "Stripe")) stripe->color = colors.accent;
  return Ref<SceneObject>(&copy);
}

bool raceRuns(const Game& g) {
  return g.gameStatus == GameStatus::GAMING || g.gameStatus == GameStatus::READY_SETTLE ||
         g.gameStatus == GameStatus::SETTLE;
}

// The markers are those of the race's opponents, in racer order (asked
// every frame; no list is built for it).
bool markersCurrent(const std::vector<OpponentMarker>& markers) {
  Game* g = Game::Existing();
  // Walks both lists in step. A leftover marker, a destroyed one or a changed order all count as
  // out of date; without a game only an empty list is current, so old markers get cleared.
  size_t i = 0;
  if (g)
    for (const Ref<SceneObject>& p : g->players) {
      Charactor* c = RacerCharactor(p);
      if (!c || c->id == 0) continue;
      if (i >= markers.size() || markers[i].racer.get() != p.get() || !markers[i].marker)
        return false;
      ++i;
    }
  return i == markers.size();
}

}  // namespace

RacerColors RacerColorsOf(SceneObject& racer) {
  return {materialColor(racer, "chest"), materialColor(racer, "chest_stripe")};
}

void SyncOpponentMarkers(std::vector<OpponentMarker>& markers, const Ref<SceneObject>& tmpl,
                         const std::string& name, bool active) {
  if (markersCurrent(markers) || !tmpl) return;
  auto racers = opponents();
  Scene& scene = tmpl->scene();
  // Old copies go before the new ones are made, which can take the same names under the same
  // parent.
  for (OpponentMarker& m : markers)
    if (m.marker) scene.destroyImmediate(m.marker.get());
  markers.clear();
  for (auto& [racer, id] : racers) {
    Ref<SceneObject> copy = copyFor(scene, *tmpl, *racer, id, name);
    // Overrides the active state set by copyFor: dots start visible, edge markers hidden until
    // their layout wants them.
    copy->setActive(active);
    OpponentMarker& m = markers.emplace_back();
    m.racer = racer;
    m.marker = copy;
    m.id = id;
  }
}

// ---------------------------------------------------------------------------
// RaceMarkers
// ---------------------------------------------------------------------------
void RaceMarkers::onCreate() {
  Transform* t = GetChildByName(transform(), "OpponentMarker");
  if (t) {
    template_ = Ref<SceneObject>(&t->sceneObject());
    template_->setActive(false);
  }
  if (Transform* p = GetChildByName(transform(), "PlaceText")) {
    placeText_ = Ref<SceneObject>(&p->sceneObject());
    placeText_->setActive(false);
  }
}

void RaceMarkers::onDestroy() {
  pop_.kill();
}

void RaceMarkers::onLateUpdate() {
  SyncOpponentMarkers(entries_, template_, "OpponentMarker", true);
  Game* g = Game::Existing();
  if (!g) return;
  // Racers side by side would hide each other's dots: a dot that would
  // overlap the one behind it sits a step higher, like a little pile.
  auto& order = order_;
  // The pointers kept here lead into entries_ and hold only until the next sync rebuilds it, so
  // the list is filled anew each time.
  order.clear();
  for (Entry& e : entries_) {
    if (!e.racer) {
      e.marker->setActive(false);
      continue;
    }
    float p = CourseProgress(e.racer->transform().position().z, g->start_pos, g->end_pos);
    // A NaN would pass through the clamp and break the ordering the sort relies on.
    if (!std::isfinite(p)) p = 0.0f;
    order.emplace_back(std::clamp(p, 0.0f, 1.0f), &e);
  }
  // Stable, so racers level with each other keep their order and their dots do not swap heights
  // from frame to frame.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Rect bar = RectTransform::of(sceneObject()).rect();
  float width = bar.width();
  float prev = -1.0f;
  int pile = 0;
  for (auto& [p, e] : order) {
    RectTransform& rt = RectTransform::of(*e->marker);
    // Distance is measured from the dot at the foot of the pile, not from the last one added. On a
    // bar 400 wide with dots of 20, the limit is 16: progress 0.50 and 0.53 are 12 apart and pile
    // up, while 0.55 is 20 from 0.50 and starts afresh.
    bool overlap = prev >= 0.0f && (p - prev) * width < rt.sizeDelta().x * 0.8f;
    pile = overlap ? pile + 1 : 0;
    if (!overlap) prev = p;
    Vec2 anchor(p, 0.5f), offset(0.0f, pileStep * static_cast<float>(pile));
    // Each write lays out the chain of parents: skipped when it would leave
    // the dot where it is (same values, same bar, not moved by anything else).
    Transform& t = e->marker->transform();
    if (e->placed && e->anchor == anchor && e->offset == offset && e->bar == bar &&
        rt.anchorMin() == anchor && rt.anchorMax() == anchor && e->pivot == rt.pivot() &&
        e->local == t.localPosition())
      continue;
    rt.setAnchorsAndPosition(anchor, anchor, offset);
    e->placed = true;
    e->anchor = anchor;
    e->offset = offset;
    e->bar = bar;
    // Read back after the write, so that the next frame compares with what the layout made of it.
    e->pivot = rt.pivot();
    e->local = t.localPosition();
  }
  if (!placeText_) return;
  bool show = raceRuns(*g) && !g->players.empty();
  int place = show ? g->GetCurrRanking(0) : 0;
  show = show && place > 0;
  if (placeText_->activeSelf() != show) placeText_->setActive(show);
  if (!show || place == shownPlace_) return;
  Text* text = placeText_->getComponent<Text>();
  if (text) text->setText(PlaceText(place));
  // The first place shown needs no pop; a change does.
  if (shownPlace_ != 0) {
    // Stops a pop still running, so that two tweens do not drive the same scale.
    pop_.kill();
    placeText_->transform().setLocalScale(Vec3(1.35f));
    pop_ = Tweens::scaleTo(placeText_->transform(), 1.0f, 0.25f).setEase(Ease::OutCubic);
  }
  shownPlace_ = place;
}

// Gives null for an id with no marker, such as the player's own.
SceneObject* RaceMarkers::markerOf(int32_t racerId) const {
  for (const Entry& e : entries_)
    if (e.id == racerId) return e.marker.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// EdgeMarkers
// ---------------------------------------------------------------------------
void EdgeMarkers::onCreate() {
  if (Transform* t = GetChildByName(transform(), "EdgeMarker")) {
    template_ = Ref<SceneObject>(&t->sceneObject());
    template_->setActive(false);
  }
}

void EdgeMarkers::place(Entry& e, bool ahead, float heightFraction, float gap) {
  RectTransform& rt = RectTransform::of(*e.marker);
  // Side 1 is the right edge, for racers ahead, and 0 the left. The anchor follows each change of
  // height, while the mirrored layout below is redone only on a change of side.
  int sideNow = ahead ? 1 : 0;
  float side = static_cast<float>(sideNow);
  bool turned = sideNow != e.side;
  if (turned || heightFraction != e.height)
    rt.setAnchors(Vec2(side, heightFraction), Vec2(side, heightFraction));
  e.height = heightFraction;
  std::string text = GapText(gap);
  bool newText = text != e.gapText;
  if (!turned && !newText) return;
  if (turned) {
    e.side = sideNow;
    rt.setPivot(Vec2(side, 0.5f));
    rt.setAnchoredPosition(Vec2(ahead ? -edgeInset : edgeInset, 0.0f));
    // The arrow sits on the outer end and points out of the screen.
    if (Transform* arrow = GetChildByName(e.marker->transform(), "EdgeArrow")) {
      RectTransform& a = RectTransform::of(arrow->sceneObject());
      // Works from absolute values, so turning the marker any number of times gives the same two
      // mirrored layouts, whatever the present sign is.
      float x = std::fabs(a.anchoredPosition().x);
      a.setAnchoredPosition(Vec2(ahead ? x : -x, a.anchoredPosition().y));
      Vec3 s = arrow->localScale();
      arrow->setLocalScale(Vec3(ahead ? std::fabs(s.x) : -std::fabs(s.x), s.y, s.z));
    }
  }
  if (Transform* label = GetChildByName(e.marker->transform(), "EdgeText")) {
    if (turned) {
      RectTransform& l = RectTransform::of(label->sceneObject());
      float x = std::fabs(l.anchoredPosition().x);
      l.setAnchoredPosition(Vec2(ahead ? -x : x, l.anchoredPosition().y));
    }
    if (newText)
      if (Text* t = label->sceneObject().getComponent<Text>()) t->setText(text);
  }
  e.gapText = std::move(text);
}

void EdgeMarkers::onLateUpdate() {
  SyncOpponentMarkers(entries_, template_, "EdgeMarker", false);
  Game* g = Game::Existing();
  Camera* cam = Camera::main();
  Charactor* me = g && !g->players.empty() ? RacerCharactor(g->players[0]) : nullptr;
  bool live = g && cam && me && g->gameStatus == GameStatus::GAMING && !me->isReachEnd;
  Vec3 mine = me ? me->transform().position() : Vec3(0.0f);
  // The floor keeps the gap in seconds meaningful while the player is slow or standing, given a
  // positive minSpeed. At speed 15, a racer 30 away counts as 2 seconds off.
  float speed = minSpeed;
  if (me)
    if (Rigidbody* body = me->GetRigidbody())
      speed = std::max(speed, std::fabs(body->velocity().z));
  float w = static_cast<float>(engine().screenWidth());
  float h = static_cast<float>(engine().screenHeight());
  // The band the markers keep to, as fractions of the height: clear of the
  // gold counter and the level bar at the top, of the screen's foot below.
  float canvasHeight = RectTransform::of(sceneObject()).rect().height();
  // If the clearances leave no room, both limits stay at mid-height. A canvas 1000 high with 200
  // clear at the top and 100 below gives a band from 0.1 to 0.8.
  float lowest = 0.5f, highest = 0.5f;
  if (canvasHeight > topClear + bottomClear) {
    lowest = bottomClear / canvasHeight;
    highest = 1.0f - topClear / canvasHeight;
  }
  struct Shown {
    Entry* e;
    float gap, height;
  };
  std::vector<Shown> shown;
  for (Entry& e : entries_) {
    // A null here hides the marker, so all of them vanish once the race is no longer live.
    Charactor* c = live ? RacerCharactor(e.racer) : nullptr;
    bool show = false;
    float gap = 0.0f, height = 0.5f;
    if (c && !c->isReachEnd) {
      Vec3 pos = c->transform().position();
      gap = pos.z - mine.z;
      Vec3 s = cam->worldToScreenPoint(pos);
      // A point behind the camera has no usable screen position: it counts as out of view, and its
      // marker takes the middle height.
      bool inView = s.z > 0.0f && s.x >= 0.0f && s.x <= w && s.y >= 0.0f && s.y <= h;
      show = !inView && std::isfinite(gap) && std::fabs(gap) / speed <= rangeSeconds;
      if (s.z > 0.0f && h > 0.0f) height = s.y / h;
    }
    if (e.marker->activeSelf() != show) e.marker->setActive(show);
    if (show) shown.push_back({&e, gap, std::clamp(height, lowest, highest)});
  }
  // Riders bunched together would share one spot: on each edge, markers
  // keep their order by height and move apart until they no longer overlap;
  // a pile that grows out of the band moves down as a whole.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Shown& a, const Shown& b) { return a.height < b.height; });
  // A gap of exactly 0 belongs to side 0, matching the test passed to place below.
  for (int side = 0; side < 2; ++side) {
    std::vector<Shown*> pile;
    for (Shown& s : shown)
      if ((s.gap > 0.0f) == (side == 1)) pile.push_back(&s);
    for (size_t i = 1; i < pile.size(); ++i) {
      // Marker height plus a space of 6, as a fraction of the canvas: a marker of 44 on a canvas
      // of 1000 gives 0.05, which moves markers at 0.40 and 0.42 to 0.40 and 0.45.
      float step =
          canvasHeight > 0.0f
              ? (RectTransform::of(*pile[i]->e->marker).sizeDelta().y + 6.0f) / canvasHeight
              : 0.0f;
      pile[i]->height = std::max(pile[i]->height, pile[i - 1]->height + step);
    }
    float over = pile.empty() ? 0.0f : pile.back()->height - highest;
    // The shift is limited so that the lowest marker stays in the band; a pile taller than the
    // band rests its foot on the lower limit. With a top limit of 0.8, heights 0.78 and 0.83 move
    // down by 0.03 to 0.75 and 0.80.
    over = std::min(over, pile.empty() ? 0.0f : pile.front()->height - lowest);
    for (Shown* s : pile) {
      if (over > 0.0f) s->height -= over;
      place(*s->e, s->gap > 0.0f, s->height, s->gap);
    }
  }
}

SceneObject* EdgeMarkers::markerOf(int32_t racerId) const {
  for (const Entry& e : entries_)
    if (e.id == racerId) return e.marker.get();
  return nullptr;
}

}  // namespace gb
