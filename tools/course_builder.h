#pragma once
// The course builder: the eight courses from their design files
// (design/Courses). Each course is a ground profile (knots with slopes,
// ridden along +z), its zones and markers, a palette and scenery; the
// builder checks the profile, rides it with a point-mass model of a racer
// and writes content/Maps/level<N>.json.
//
// [SECTION] Profile   knots, heights, sections of road
// [SECTION] Course    zones, markers, palette, scenery
// [SECTION] Ride      the point-mass model and its report
// [SECTION] Output    the level template
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "content_source.h"
#include "platform/core/math.h"

namespace course {

using gb::Color;
using gb::Vec2;
using gb::Vec3;
using Json = nlohmann::ordered_json;  // keys in the order written

// ---------------------------------------------------------------------------
// [SECTION] Profile
// ---------------------------------------------------------------------------
// A knot of the ground line: height y at track position z, with the slope
// (dy/dz) of the ground arriving at it and leaving it. Different slopes make
// a sharp break (a crest to fly off). Between knots the ground is the cubic
// whose ends have these slopes; as a bezier its handles sit a third of the
// way along z, so the road's path and heightAt() agree exactly.
struct Knot {
  float z = 0, y = 0;
  float slopeIn = 0, slopeOut = 0;
};

class Profile {
 public:
  std::vector<Knot> knots;

  float startZ() const { return knots.front().z; }
  float endZ() const { return knots.back().z; }
  // Ground height and slope at z (clamped to the ends).
  float heightAt(float z) const;
  float slopeAt(float z) const;
  float curvatureAt(float z) const;  // d2y/dz2
  // Bezier points (anchor, handle, handle, anchor, ...) of knots [first, last].
  std::vector<Vec3> bezierPoints(size_t first, size_t last, float x = 0) const;
  // Local maxima and minima of the ground (z), in order, sharp breaks included.
  std::vector<float> crests(float fromZ, float toZ) const;
  std::vector<float> valleys(float fromZ, float toZ) const;
  // Lowest and highest ground between two track positions.
  float minHeight(float z0, float z1) const;
  float maxHeight(float z0, float z1) const;

 private:
  size_t segmentAt(float z) const;
};

// Builds a profile feature by feature, from the start plateau to the run-out.
// Angles are degrees of slope (positive climbs); lengths are along z.
class ProfileBuilder {
 public:
  ProfileBuilder(float z, float y) { profile_.knots.push_back({z, y, 0, 0}); }
  float z() const { return profile_.knots.back().z; }
  float y() const { return profile_.knots.back().y; }
  // The next knot at (z + dz, y + dy); the current knot leaves at its own
  // slopeOut. inDeg: slope arriving; outDeg: slope leaving the new knot.
  ProfileBuilder& to(float dz, float dy, float inDeg, float outDeg);
  // A smooth knot (same slope both sides).
  ProfileBuilder& smooth(float dz, float dy, float deg) { return to(dz, dy, deg, deg); }
  // Flat ground of length dz.
  ProfileBuilder& flat(float dz) { return to(dz, 0, 0, 0); }
  // Changes how the current knot leaves (e.g. a sharp lip).
  ProfileBuilder& leave(float outDeg);
  Profile build() const { return profile_; }

 private:
  Profile profile_;
};

// ---------------------------------------------------------------------------
// [SECTION] Course
// ---------------------------------------------------------------------------
// A colour a course's look leaves out (most are used only with their depth
// or flag: a peak colour with its peak depth, the sea with the sea).
constexpr Color kNoColor{0, 0, 0, 1};

enum class ZoneKind { Boost, NoPress };

struct Zone {
  ZoneKind kind;
  float z0, z1;  // track range
};

// A kind of prop as scattered: relative weight, size range and colours
// (one of each list per prop).
struct PropChoice {
  std::string kind;
  float weight = 1;
  float minScale = 1, maxScale = 1;
  std::vector<Color> colors, colors2;
  bool glow = false;     // drawn unlit (lamps, crystals of lava)
  bool windows = false;  // towers: lit windows on the camera side, unlit
};

// Flat marks on the ground (patches, flower beds, cracks, puddles of lamp
// light): each is a few turned decals overlapping into one irregular shape.
struct MarkChoice {
  float weight = 1;
  float minSize = 1, maxSize = 2;  // width (x) of one piece
  float stretch = 1;               // a piece's length (z) over its width
  int pieces = 3;
  float spread = 0.5f;        // how far pieces stray from the patch centre (x), times its size
  float along = 0;            // ... and along z, times that (0: the stretch)
  float turn = 180;           // pieces turn up to this far either way (degrees)
  std::vector<Color> colors;  // one per patch
  bool glow = false;          // unlit (lava, neon)
  bool chain = false;         // pieces end to end, each turned from the last (cracks)
  bool mixed = false;         // a colour per piece rather than per patch (flower beds)
};

// A long strip along the ground that follows its profile: mown stripes,
// paths, pavements, kerbs, ripples. Dashed when dash > 0.
struct Band {
  float x0, x1;
  Color color = kNoColor;
  float dash = 0, gap = 0;
  bool glow = false;
  float joints = 0;  // thin lines across it this far apart (paving slabs, planks)
  Color joint = kNoColor;
};

// Props standing in a row along the track at a fixed spacing (street
// lamps, bollards), each with an optional pool of light at its foot.
struct Row {
  float x, spacing;
  PropChoice prop;
  float poolSize = 0;
  Color pool = kNoColor;
};

// How a course looks: sky, light, ground colours, the layers behind the
// track and the props that fill them.
struct Look {
  Color skyTop = kNoColor, skyBottom = kNoColor, ambient = kNoColor, ambientGround = kNoColor;
  float fogStart = 90, fogEnd = 950, sunGlow = 0.35f;
  Color sun{1.0f, 0.96f, 0.88f, 1};
  float sunIntensity = 1;
  Vec3 sunEuler{45, -45, 0};
  // Road: its top, the lip at the top of its sides, the earth below.
  Color roadTop = kNoColor, roadLip = kNoColor, earthTop = kNoColor, earthBottom = kNoColor;
  // Ground behind the track and the shoulder in front of it.
  Color backTop = kNoColor, shoulderTop = kNoColor;
  // Mid hills (x about -75) and far silhouettes (x about -420).
  Color midTop = kNoColor, midEdge = kNoColor, midBottom = kNoColor, midPeak = kNoColor;
  float midHeight = 22, midPeakDepth = 0;
  Color farEdge = kNoColor, farBottom = kNoColor, farPeak = kNoColor;
  float farHeight = 90, farPeakDepth = 0;
  bool farJagged = true;  // mountains; false: rolling hills
  Color cloud{1, 1, 1, 1};
  float cloudsPer1000 = 4;
  bool midHills = true;
  bool sea = false;  // a flat sea behind the track (the beach)
  Color sea1 = kNoColor, sea2 = kNoColor;
  float pools = 0;  // flat patches behind the track per 1000 of length (lava, ponds)
  Color pool = kNoColor;
  bool poolGlow = false;
  std::vector<PropChoice> near;      // behind the track
  float nearDensity = 0.12f;         // per unit of track length
  std::vector<PropChoice> shoulder;  // small things in front of it
  float shoulderDensity = 0.07f;
  // Small things on the ground just behind the track (tufts, flowers, pebbles).
  std::vector<PropChoice> backSmall;
  float backSmallDensity = 0;
  // Ground detail behind the track and on the shoulder (per unit of length).
  std::vector<Band> bands;
  std::vector<MarkChoice> backMarks, shoulderMarks;
  std::vector<Row> rows;
  float backMarkDensity = 0, shoulderMarkDensity = 0;
  std::vector<PropChoice> village;  // by the finish
  int houses = 7;
  bool fence = true;
  Color fenceRail{0.92f, 0.9f, 0.85f, 1}, fencePost{0.8f, 0.78f, 0.72f, 1};
  Color markBoost{1.0f, 0.82f, 0.1f, 1};
  Color markNoPress{0.92f, 0.18f, 0.16f, 1};
  Color zoneEdge{0.97f, 0.97f, 0.97f, 1};  // the lines and flags at a no-press zone's ends
  Color finishA{0.1f, 0.1f, 0.12f, 1}, finishB{0.97f, 0.97f, 0.97f, 1};
};

// What a course's design file gives (design/Courses/level<N>.course.json,
// read by course_builder_sources.cpp): the shapes the builder solves the
// crests of. Its keys are these structs' field names.
// One hill: down from the previous crest into a valley, then up to a crest.
struct Hill {
  float downZ = 60;          // length of the descent (the first hill uses the start drop)
  float depth = 25;          // the valley's floor below the previous crest
  float valleyFlat = 10;     // flat floor (a boost zone sits on it)
  float upZ = 50;            // length of the climb
  float crestSpeed = 10;     // speed over the crest of a rider who never presses
  float lipDeg = 15;         // slope arriving at the crest: the lip riders launch from
  float dropDeg = 25;        // slope leaving it: steeper drops fly further
  float topFlat = 0;         // flat top after the crest (a table)
  bool noPressDrop = false;  // a no-press zone from the top of this descent to the crest
  bool marker = false;       // a "hill_pos" marker at the top of this climb
};

struct Design {
  float startDropZ = 70, startDepth = 34;  // off the plateau into the first valley
  std::vector<Hill> hills;
  // The last descent and the climb onto the finish plateau (crestSpeed is
  // the pressing riders' speed over its edge).
  Hill finish{100, 24, 10, 60, 12, 8, 0};
};

struct Course {
  int level = 1;
  std::string place;  // for the report
  std::string teaches;
  float targetSeconds = 30;  // good rider
  Profile profile;
  float spawnZ = 0;                // P_0 .. P_3 stand here
  float finishZ = 0;               // the "endLine" zone and "finish"
  std::vector<Zone> zones;         // boosts and no-press zones
  std::vector<float> hillMarkers;  // z of "hill_pos" markers
  // Road pieces of about this length. One piece by default: where two road
  // meshes meet, a slow racer's collider catches on the edge of the next one
  // (separate meshes get no internal-edge smoothing between them).
  float sectionLength = 1e9f;
  Look look;
  uint32_t seed = 1;
  float stretch = 1;  // how much the design's lengths were stretched to fit the time
};

// Where things go across the track (x) and how high.
struct Layout {
  float laneSpacing = 1.6f;  // x between lanes
  float laneX0 = 2.4f;       // "P_0", nearest the camera (+x)
  float roadWidth = 8;
  float spawnHeight = 0.3f;    // P_i above the ground
  float baseDepth = 60;        // the road's solid ground reaches this far below its lowest point
  float endLineDepth = 4;      // z thickness of the finish zone
  float zoneHeight = 14;       // trigger zones reach this far above the ground
  float hillMarkerHeight = 2;  // "hill_pos" above the ground
  float laneX(int i) const { return laneX0 - laneSpacing * static_cast<float>(i); }
};

// Lengths and valley depths of the designs scale by these factors.
struct Tuning {
  float lengthScale = 1;
  float heightScale = 1;
  // Stretch each course's lengths until a good rider takes its target time.
  bool fitTimes = true;
};

// ---------------------------------------------------------------------------
// [SECTION] Ride
// ---------------------------------------------------------------------------
// A racer as a point on the ground line: gravity (times the press), contact
// with friction, linear drag as the rigid body applies it, the start impulse
// and the boost, flights off the crests.
struct RideModel {
  float gravity = 9.81f;  // the world's (project.json)
  // The racer's numbers come from design/racers.tuning.json (readRideModel),
  // the file the racers' templates are written from: the real races then
  // come within a few per cent of the model's never and always times.
  float pressMultiplier = 0;
  float friction = 0;  // sliding friction between board and road (the lower wins)
  float drag = 0;      // Rigidbody::drag
  float mass = 0;
  float startImpulse = 0;
  float boostImpulse = 0;
  float boostLock = 0;  // seconds of the boost animation (no new boost)
  float maxSeconds = 240;
};

enum class Policy { Never, Always, Descents, Ai };
const char* policyName(Policy p);

struct RideResult {
  Policy policy;
  bool finished = false;  // crossed the finish
  bool stopped = false;   // came to rest after it
  float finishSeconds = 0;
  float stopZ = 0;  // where it came to rest
  float maxSpeed = 0;
  float finishSpeed = 0;
  float longestStill = 0;  // longest time below 0.5 units/s before the finish
  int boosts = 0;
  int flights = 0;                    // airborne for more than 0.3 s
  float longestFlight = 0;            // z covered in one flight
  float probeSpeed = -1;              // speed when first passing probeZ (-1: never got there)
  std::vector<std::string> problems;  // landings on climbs, stalls ...
};

// trace, when set, sees every fixed step: time, (z, y), velocity, pressed.
using RideTrace = std::function<void(float, Vec2, Vec2, bool)>;

// A ride's state at the start of a fixed step.
struct RideState {
  RideResult r;
  float t = 0;
  Vec2 pos{0}, vel{0};
  bool onGround = true, finished = false, aiPressing = true;
  std::mt19937 rng{7};
  int sameBoosts = 0;
  int lastBoost = -1;  // index in the course's zones
  float boostLockUntil = -1, still = 0, flightStartZ = 0, flightStartT = 0;
  bool airborne = false;
  float prevY = 0;
  float maxZ = -1e30f;  // the furthest ground it has been over
};

// Where rides of courses that agree before `upTo` (the same ground, spawn
// and zones there, the same model and policy) can pick up instead of
// starting again: a state taken while the ride had been over ground before
// upTo only. A ride from it goes on exactly as one from the start would.
struct RideResume {
  float upTo = -1e30f;
  bool valid = false;
  RideState state;
};

RideResult ride(const Course& c, const RideModel& m, Policy p, float probeZ = 1e30f,
                const RideTrace& trace = nullptr, RideResume* resume = nullptr);

// The eight courses (course_builder_levels.cpp) from their design files in
// designDir/Courses; crest heights and run-outs are solved with the ride
// model, so the courses follow the physics. level 0: all of them.
// Throws SourceError naming the file and key of bad input.
std::vector<Course> allCourses(const Tuning& tuning, const RideModel& model, int level,
                               const std::string& designDir);

// Reads designDir/Courses/level<N>.course.json into the course's level,
// place, teaches, targetSeconds, seed and look, and its design.
Course readCourse(const std::string& designDir, int level, Design& design);
// The racer numbers of designDir/racers.tuning.json the ride model uses.
RideModel readRideModel(const std::string& designDir);

// Checks the rules every course must keep; one line per broken rule.
std::vector<std::string> checkCourse(const Course& c, const Layout& l);
// A racer from rest on each flat and in each valley before the line: held
// pressed it must never stay at rest, released it must reach the finish.
// No finger can lock a racer in place.
std::vector<std::string> checkPressedRides(const Course& c, const RideModel& m);

// ---------------------------------------------------------------------------
// [SECTION] Output
// ---------------------------------------------------------------------------
Json levelTemplate(const Course& c, const Layout& l);
// The scenery: terrain layers, props, marks on the road, the village.
Json sceneryNode(const Course& c, const Layout& l);
Json villageNode(const Course& c, const Layout& l);
// A colour as "#rrggbb".
std::string hex(const Color& c);
// Numbers rounded to 1/100, so the templates stay readable.
double round2(double v);

}  // namespace course
