// The courses' design files and the racer tuning, read into the builder's
// structs. Keys are the structs' field names, so a number moves between the
// file and the code one to one.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "course_builder.h"

namespace course {

namespace {

using source::Object;

// Turns a course's JSON file and the racer tuning into the builder's structs, checking values on
// the way. readCourse opens the file and hands its "design" and "look" objects to readDesign and
// readLook, which pass nested objects on to the smaller readers. The readers write into structs
// that already hold values, so a colour or angle that comes back null leaves what was there.
// Struct fields are checked after they are read, so a check also covers a value the file did not
// set. Errors go through Object::fail together with the key concerned, and the code after such a
// call counts on it not returning.
constexpr const char* kColorForm = "expected a colour, \"#rrggbb\" or [r, g, b] from 0 to 1";

// A colour as "#rrggbb", or [r, g, b] / [r, g, b, a] with components 0..1.
bool parseColor(const nlohmann::json& v, Color& out) {
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // The digits are checked before std::stoul sees them, since stoul would throw on a non-digit
    // first character and quietly stop at a later one. The lambda takes unsigned char because
    // isxdigit is undefined for negative char values.
    if (s.size() != 7 || s[0] != '#' ||
        !std::all_of(s.begin() + 1, s.end(), [](unsigned char ch) { return std::isxdigit(ch); }))
      return false;
    const unsigned hex = static_cast<unsigned>(std::stoul(s.substr(1), nullptr, 16));
    // Each byte is shifted down, masked and divided by 255: "#ff8000" gives 255, 128 and 0, so
    // about (1, 0.502, 0), with alpha fixed at 1.
    out = {((hex >> 16) & 255) / 255.0f, ((hex >> 8) & 255) / 255.0f, (hex & 255) / 255.0f, 1};
    return true;
  }
  if (!v.is_array() || (v.size() != 3 && v.size() != 4)) return false;
  // is_number must come first: get<double> throws on a string or other non-number, and the short
  // circuit keeps it from being reached.
  for (const nlohmann::json& c : v)
    if (!c.is_number() || c.get<double>() < 0 || c.get<double>() > 1) return false;
  out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
         v.size() == 4 ? v[3].get<float>() : 1.0f};
  return true;
}

void getColor(Object& o, const char* key, Color& out) {
  const nlohmann::json& v = o.value(key);
  if (!v.is_null() && !parseColor(v, out)) o.fail(o.at(key), kColorForm);
}

void getColors(Object& o, const char* key, std::vector<Color>& out) {
  const nlohmann::json& v = o.value(key);
  if (v.is_null()) return;
  if (!v.is_array()) o.fail(o.at(key), "expected a list of colours");
  // The list is replaced as a whole, not merged. An empty list in the file therefore empties
  // `out`, which readProp and readMarks refuse for "colors".
  out.assign(v.size(), Color{});
  for (size_t i = 0; i < v.size(); ++i)
    if (!parseColor(v[i], out[i])) o.fail(o.at(key) + "[" + std::to_string(i) + "]", kColorForm);
}

void getVec3(Object& o, const char* key, Vec3& out) {
  const nlohmann::json& v = o.value(key);
  if (v.is_null()) return;
  // The size and type tests guard the three element reads below; both ends, -360 and 360, are
  // accepted.
  if (!v.is_array() || v.size() != 3 ||
      !std::all_of(v.begin(), v.end(), [](const nlohmann::json& c) {
        return c.is_number() && std::fabs(c.get<double>()) <= 360;
      }))
    o.fail(o.at(key), "expected [x, y, z] in degrees (-360 to 360)");
  out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
}

// Shared by the prop lists and by the single prop of a row, so both obey the same rules. "colors"
// must end up non-empty, while "colors2" may stay empty.
void readProp(Object& o, PropChoice& p) {
  o.require({"kind"});
  o.get("kind", p.kind);
  o.get("weight", p.weight);
  o.get("minScale", p.minScale);
  o.get("maxScale", p.maxScale);
  getColors(o, "colors", p.colors);
  getColors(o, "colors2", p.colors2);
  o.get("glow", p.glow);
  o.get("windows", p.windows);
  if (p.colors.empty()) o.fail(o.at("colors"), "a prop needs at least one colour");
  // Written as a negated comparison so that a NaN, for which every ordering test is false, would
  // be refused too.
  if (!(p.weight > 0)) o.fail(o.at("weight"), "must be above 0");
  if (!(p.minScale > 0)) o.fail(o.at("minScale"), "must be above 0");
  // Equal scales are allowed. The check sees the final pair, so raising only minScale above the
  // maxScale already in `p` fails as well, and the error names maxScale.
  if (p.maxScale < p.minScale) o.fail(o.at("maxScale"), "must be minScale or more");
}

// Counts per unit of track length and the like: 0 to `most`.
void checkAmount(Object& o, const char* key, float v, float most) {
  if (!(v >= 0 && v <= most))
    o.fail(o.at(key), "must be from 0 to " + std::to_string(static_cast<int>(most)));
}

void readProps(Object& o, const char* key, std::vector<PropChoice>& out) {
  // A list in the file replaces the entries already in `out`; without the clear they would be
  // mixed with the new ones. With no such key the existing entries stay.
  if (o.has(key)) out.clear();
  o.list(key, [&](Object& e) {
    // A fresh struct for each entry, so that a key left out falls back to the struct's own default
    // and not to the previous entry's value.
    PropChoice p;
    readProp(e, p);
    out.push_back(p);
  });
}

void readMarks(Object& o, const char* key, std::vector<MarkChoice>& out) {
  if (o.has(key)) out.clear();
  o.list(key, [&](Object& e) {
    MarkChoice m;
    e.get("weight", m.weight);
    e.get("minSize", m.minSize);
    e.get("maxSize", m.maxSize);
    e.get("stretch", m.stretch);
    e.get("pieces", m.pieces);
    e.get("spread", m.spread);
    e.get("along", m.along);
    e.get("turn", m.turn);
    getColors(e, "colors", m.colors);
    e.get("glow", m.glow);
    e.get("chain", m.chain);
    e.get("mixed", m.mixed);
    if (m.colors.empty()) e.fail(e.at("colors"), "a mark needs at least one colour");
    // pieces is the one mark value with an upper limit here; both 1 and 100 pass.
    if (m.pieces < 1 || m.pieces > 100) e.fail(e.at("pieces"), "must be from 1 to 100");
    if (!(m.weight > 0)) e.fail(e.at("weight"), "must be above 0");
    if (!(m.minSize > 0)) e.fail(e.at("minSize"), "must be above 0");
    if (m.maxSize < m.minSize) e.fail(e.at("maxSize"), "must be minSize or more");
    out.push_back(m);
  });
}

// Fills `k` in place over the values it arrives with. Plain values, lists and nested objects are
// all read first; the amount checks come last because they look at the finished fields.
void readLook(Object& o, Look& k) {
  getColor(o, "skyTop", k.skyTop);
  getColor(o, "skyBottom", k.skyBottom);
  getColor(o, "ambient", k.ambient);
  getColor(o, "ambientGround", k.ambientGround);
  o.get("fogStart", k.fogStart);
  o.get("fogEnd", k.fogEnd);
  o.get("sunGlow", k.sunGlow);
  getColor(o, "sun", k.sun);
  o.get("sunIntensity", k.sunIntensity);
  getVec3(o, "sunEuler", k.sunEuler);
  getColor(o, "roadTop", k.roadTop);
  getColor(o, "roadLip", k.roadLip);
  getColor(o, "earthTop", k.earthTop);
  getColor(o, "earthBottom", k.earthBottom);
  getColor(o, "backTop", k.backTop);
  getColor(o, "shoulderTop", k.shoulderTop);
  getColor(o, "midTop", k.midTop);
  getColor(o, "midEdge", k.midEdge);
  getColor(o, "midBottom", k.midBottom);
  getColor(o, "midPeak", k.midPeak);
  o.get("midHeight", k.midHeight);
  o.get("midPeakDepth", k.midPeakDepth);
  getColor(o, "farEdge", k.farEdge);
  getColor(o, "farBottom", k.farBottom);
  getColor(o, "farPeak", k.farPeak);
  o.get("farHeight", k.farHeight);
  o.get("farPeakDepth", k.farPeakDepth);
  o.get("farJagged", k.farJagged);
  getColor(o, "cloud", k.cloud);
  o.get("cloudsPer1000", k.cloudsPer1000);
  o.get("midHills", k.midHills);
  o.get("sea", k.sea);
  getColor(o, "sea1", k.sea1);
  getColor(o, "sea2", k.sea2);
  o.get("pools", k.pools);
  getColor(o, "pool", k.pool);
  o.get("poolGlow", k.poolGlow);
  readProps(o, "near", k.near);
  o.get("nearDensity", k.nearDensity);
  readProps(o, "shoulder", k.shoulder);
  o.get("shoulderDensity", k.shoulderDensity);
  readProps(o, "backSmall", k.backSmall);
  o.get("backSmallDensity", k.backSmallDensity);
  if (o.has("bands")) k.bands.clear();
  o.list("bands", [&](Object& e) {
    // The braces value-initialise the band, so members without a default of their own start at
    // zero when the optional keys are left out.
    Band b{};
    e.require({"x0", "x1", "color"});
    e.get("x0", b.x0);
    e.get("x1", b.x1);
    getColor(e, "color", b.color);
    e.get("dash", b.dash);
    e.get("gap", b.gap);
    e.get("glow", b.glow);
    e.get("joints", b.joints);
    getColor(e, "joint", b.joint);
    k.bands.push_back(b);
  });
  readMarks(o, "backMarks", k.backMarks);
  readMarks(o, "shoulderMarks", k.shoulderMarks);
  if (o.has("rows")) k.rows.clear();
  o.list("rows", [&](Object& e) {
    Row r{};
    e.require({"x", "spacing", "prop"});
    e.get("x", r.x);
    e.get("spacing", r.spacing);
    // The row's prop goes through readProp, so it needs a kind, a colour and valid scales just
    // like an entry of the prop lists.
    e.object("prop", [&](Object& p) { readProp(p, r.prop); });
    e.get("poolSize", r.poolSize);
    getColor(e, "pool", r.pool);
    if (r.spacing <= 0) e.fail(e.at("spacing"), "must be above 0");
    k.rows.push_back(r);
  });
  o.get("backMarkDensity", k.backMarkDensity);
  o.get("shoulderMarkDensity", k.shoulderMarkDensity);
  readProps(o, "village", k.village);
  o.get("houses", k.houses);
  o.get("fence", k.fence);
  getColor(o, "fenceRail", k.fenceRail);
  getColor(o, "fencePost", k.fencePost);
  getColor(o, "markBoost", k.markBoost);
  getColor(o, "markNoPress", k.markNoPress);
  getColor(o, "zoneEdge", k.zoneEdge);
  getColor(o, "finishA", k.finishA);
  getColor(o, "finishB", k.finishB);
  // Only the first entry spells out std::pair: the list's element type is deduced from it, and the
  // bare braces that follow convert to it. The pairs hold copies of the values, so this loop has
  // to stay below the reads.
  for (auto [key, v] : {std::pair{"nearDensity", k.nearDensity},
                        {"shoulderDensity", k.shoulderDensity},
                        {"backSmallDensity", k.backSmallDensity},
                        {"backMarkDensity", k.backMarkDensity},
                        {"shoulderMarkDensity", k.shoulderMarkDensity}})
    checkAmount(o, key, v, 5);
  checkAmount(o, "cloudsPer1000", k.cloudsPer1000, 100);
  checkAmount(o, "pools", k.pools, 100);
  checkAmount(o, "houses", static_cast<float>(k.houses), 100);
}

// Used for the hills of the list and for the finish. upZ and crestSpeed must be strictly positive,
// while the four lengths checked in the loop at the end may be 0.
void readHill(Object& o, Hill& h) {
  o.get("downZ", h.downZ);
  o.get("depth", h.depth);
  o.get("valleyFlat", h.valleyFlat);
  o.get("upZ", h.upZ);
  o.get("crestSpeed", h.crestSpeed);
  o.get("lipDeg", h.lipDeg);
  o.get("dropDeg", h.dropDeg);
  o.get("topFlat", h.topFlat);
  o.get("noPressDrop", h.noPressDrop);
  o.get("marker", h.marker);
  if (h.upZ <= 0) o.fail(o.at("upZ"), "must be above 0");
  if (h.crestSpeed <= 0) o.fail(o.at("crestSpeed"), "must be above 0");
  for (auto [key, v] : {std::pair{"downZ", h.downZ},
                        {"depth", h.depth},
                        {"valleyFlat", h.valleyFlat},
                        {"topFlat", h.topFlat}})
    if (v < 0) o.fail(o.at(key), "must be 0 or more");
}

void readDesign(Object& o, Design& d) {
  o.get("startDropZ", d.startDropZ);
  o.get("startDepth", d.startDepth);
  if (d.startDropZ <= 0) o.fail(o.at("startDropZ"), "must be above 0");
  o.list("hills", [&](Object& e) {
    Hill h;
    readHill(e, h);
    // "repeat": the same hill this many times in a row.
    int repeat = 1;
    e.get("repeat", repeat);
    // Checked before the insert, because a negative count cast to size_t would become a huge
    // number of copies.
    if (repeat < 1 || repeat > 100) e.fail(e.at("repeat"), "must be from 1 to 100");
    // Appends equal copies: an entry with "repeat" 3 takes three places in d.hills. Nothing is
    // cleared first, so the caller must pass a design without old hills.
    d.hills.insert(d.hills.end(), static_cast<size_t>(repeat), h);
  });
  // Counts hills after repeats are expanded: two entries with "repeat" 60 each pass their own
  // check, but their 120 hills fail here.
  if (d.hills.empty() || d.hills.size() > 100)
    o.fail(o.at("hills"), "a course needs from 1 to 100 hills");
  o.object("finish", [&](Object& e) { readHill(e, d.finish); });
}

}  // namespace

// The course is returned and the design goes out through the reference. The level picks the file
// without zero padding, so level 3 reads Courses/level3.course.json under designDir.
Course readCourse(const std::string& designDir, int level, Design& design) {
  const std::string file = designDir + "/Courses/level" + std::to_string(level) + ".course.json";
  nlohmann::json j = source::readFile(file);
  Object o(file, "", j);
  Course c;
  c.level = level;
  // Starts as the requested level, so a file without "level" passes; one copied from another level
  // with its old number still inside is caught.
  int fileLevel = level;
  o.get("level", fileLevel);
  if (fileLevel != level)
    o.fail("level",
           "is " + std::to_string(fileLevel) + " in the file of level " + std::to_string(level));
  o.get("place", c.place);
  o.get("teaches", c.teaches);
  o.get("targetSeconds", c.targetSeconds);
  o.get("seed", c.seed);
  if (c.targetSeconds <= 0) o.fail("targetSeconds", "must be above 0");
  o.require({"design"});
  // Resets the caller's struct, as readDesign appends hills and a reused one would keep those of
  // an earlier course.
  design = Design{};
  o.object("design", [&](Object& e) { readDesign(e, design); });
  o.object("look", [&](Object& e) { readLook(e, c.look); });
  o.done();
  return c;
}

// Copies the tuning field by field, so a value added to the tuning reaches the ride model only
// once it gets a line here.
RideModel readRideModel(const std::string& designDir) {
  source::RacerTuning t = source::readRacerTuning(designDir + "/racers.tuning.json");
  RideModel m;
  m.pressMultiplier = t.pressMultiplier;
  m.friction = t.friction;
  m.drag = t.drag;
  m.mass = t.mass;
  m.startImpulse = t.startImpulse;
  m.boostImpulse = t.boostImpulse;
  m.boostLock = t.boostLock;
  return m;
}

}  // namespace course
