#pragma once
// The race made visible on the HUD: where the opponents are.
//
// [SECTION] Helpers       progress along the course, place words, racer colours
// [SECTION] RaceMarkers   one dot per opponent on the level bar, the live place
// [SECTION] EdgeMarkers   an arrow at the screen edge for a close opponent out of view
//
// Both only read the race (positions, the live order, the main camera); they
// change nothing that the race uses, so a race plays the same with or
// without them. Content places them in "GUI/main_ui": RaceMarkers on an
// object laid over the bar's fill, EdgeMarkers on one stretched over the
// whole HUD, each with an inactive template child that is copied per
// opponent.
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/tween/tween.h"
#include "platform/ui/rect_transform.h"

namespace gb {

// ---------------------------------------------------------------------------
// [SECTION] Helpers
// ---------------------------------------------------------------------------
// How far along the course a world z is, as the level bar's fill reads it:
// 0 at the start point, 1 at the finish; not clamped.
float CourseProgress(float z, const Vec3& start, const Vec3& end);

// "1st", "2nd", "3rd", "4th", ... "11th", "12th", "13th", "21st"; "" for a
// place below 1 (no such racer).
std::string PlaceText(int place);

// "12 m": a gap along the course, whole metres.
std::string GapText(float metres);

// A racer's own colours: its shirt ("chest") and the shirt's stripe
// ("chest_stripe"), white where the model has none.
struct RacerColors {
  Color main{1.0f};
  Color accent{1.0f};
};
RacerColors RacerColorsOf(SceneObject& racer);

// One copy of a marker template per opponent of the current race.
struct OpponentMarker {
  Ref<SceneObject> racer;
  Ref<SceneObject> marker;
  int32_t id = 0;
  // What an edge marker was last laid out with (side -1: not yet): every
  // write lays out the marker's chain of parents, so only changes are written.
  int side = -1;
  float height = 0.0f;
  std::string gapText;
  // What a progress dot was last placed with, in the bar's rectangle then,
  // and where that left it: while all four hold, placing it again changes
  // nothing.
  bool placed = false;
  Vec2 anchor{0.0f}, offset{0.0f}, pivot{0.0f};
  Rect bar;
  Vec3 local{0.0f};
};
// Rebuilds `markers` from `tmpl` (copies named `name` + id, beside it) when
// the race's opponents are not the ones it holds; new copies are active
// when `active`.
void SyncOpponentMarkers(std::vector<OpponentMarker>& markers, const Ref<SceneObject>& tmpl,
                         const std::string& name, bool active);

// ---------------------------------------------------------------------------
// [SECTION] RaceMarkers
// ---------------------------------------------------------------------------
// On a rectangle laid over the bar's fill. Every opponent (every racer but
// the player) gets a copy of the child "OpponentMarker" whose horizontal
// anchor is its progress, clamped to the bar; the copy's "Body" takes the
// racer's shirt colour and "Stripe" its stripe colour. "PlaceText" shows the
// player's place in the live order once the race runs, and pops when it
// changes. Dots that would overlap pile up, `pileStep` canvas units apart.
class RaceMarkers : public Component {
 public:
  float pileStep = 14.0f;

  void onCreate() override;
  void onLateUpdate() override;
  void onDestroy() override;

  // The marker of the racer with this id, or nullptr (tests, screenshots).
  SceneObject* markerOf(int32_t racerId) const;

 private:
  using Entry = OpponentMarker;
  Ref<SceneObject> template_;
  Ref<SceneObject> placeText_;
  std::vector<Entry> entries_;
  std::vector<std::pair<float, Entry*>> order_;  // each frame's, kept for its memory
  int shownPlace_ = 0;
  Tween pop_;
};

// ---------------------------------------------------------------------------
// [SECTION] EdgeMarkers
// ---------------------------------------------------------------------------
// On a rectangle stretched over the HUD. An opponent that is off screen and
// no more than `rangeSeconds` ahead or behind (its gap along the course over
// the player's speed along it, at least `minSpeed`) gets a copy of the child
// "EdgeMarker" at the right screen edge when ahead, the left when behind, at
// the opponent's height on screen (kept between `bottomClear` and
// `topClear`): its "Body" takes the opponent's shirt colour, "EdgeArrow"
// points its way and "EdgeText" gives the gap in metres. Markers on one edge
// stack without overlapping. Only while the race runs and neither the
// player nor that opponent has finished.
class EdgeMarkers : public Component {
 public:
  float rangeSeconds = 4.0f;
  float minSpeed = 5.0f;    // units per second: a slow start still has a range
  float edgeInset = 12.0f;  // canvas units between the marker and the edge
  float topClear = 130.0f;  // canvas units kept free at the top (gold, level bar)
  float bottomClear = 60.0f;

  void onCreate() override;
  void onLateUpdate() override;

  // The edge marker of the racer with this id, or nullptr.
  SceneObject* markerOf(int32_t racerId) const;

 private:
  using Entry = OpponentMarker;
  void place(Entry& e, bool ahead, float heightFraction, float gap);
  Ref<SceneObject> template_;
  std::vector<Entry> entries_;
};

}  // namespace gb
