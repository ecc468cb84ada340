// The baked scenery: its source's reader, the baked file's writer and its
// checked reader, and the service the scenery components take it from.
#include "scenery/scenery_bake.h"

#include <algorithm>
#include <cmath>

#include "platform/core/bake_io.h"
#include "platform/core/errors.h"
#include "platform/core/log.h"
#include "platform/core/template.h"
#include "platform/resources/resources.h"

namespace gb {

namespace {
constexpr char kSceneryMagic[5] = "GBSC";
// Passed to both the writer and the reader: a change to what bakeScenery writes needs the same
// change in readBakedScenery and a new number here.
constexpr uint32_t kSceneryFormat = 1;
constexpr size_t kLongestKey = 256;
// Bounds well beyond any course (the longest is about 3,000 units, the
// biggest prop about 50): a number past them is damage, and would make a
// prop's mesh enormous.
constexpr float kFarthest = 1e5f;
// Bounds a prop's scale alone; the other floats read back are held to kFarthest.
constexpr float kBiggest = 1e3f;
// Point count, then x0, x1 and baseY, four colours of four floats, and peakDepth: 84 bytes. Keep
// it in step with the fields bakeScenery writes for a strip.
constexpr size_t kStripBytes = 4 + 3 * 4 + 4 * 16 + 4;  // without its points
// Kind index, position, scale, yaw and pitch, two colours: 66 bytes.
constexpr size_t kPropBytes = 2 + 3 * 4 + 3 * 4 + 2 * 4 + 2 * 16;
}  // namespace

// ---------------------------------------------------------------------------
// The source
// ---------------------------------------------------------------------------
SceneryEntries readScenerySource(const Json& root, const std::string& file) {
  LoadContext ctx;
  ctx.file = file;
  if (!root.is_object()) ctx.fail("the scenery source must be a JSON object of entries");
  SceneryEntries out;
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() == "comment") continue;
    ctx.objectPath = it.key();
    // Otherwise a failure on the entry itself would still name the last field of the entry before
    // it.
    ctx.field.clear();
    if (!it->is_object()) ctx.fail("an entry must be a JSON object");
    SceneryEntry& e = out[it.key()];
    for (auto f = it->begin(); f != it->end(); ++f) {
      ctx.field = f.key();
      if (f.key() == "strips")
        FieldIO<std::vector<TerrainStrip>>::read(*f, e.strips, ctx);
      else if (f.key() == "props")
        FieldIO<std::vector<PropInstance>>::read(*f, e.props, ctx);
      else if (f.key() != "comment")
        ctx.fail("unknown key (an entry has \"strips\" and \"props\")");
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// The baked file: the source's checksum and size, the prop kinds it names,
// then each entry with its strips and props.
// ---------------------------------------------------------------------------
namespace {
// A finite number no farther from 0 than `bound`; fails (and reads 0) otherwise.
float within(BakeReader& r, float bound = kFarthest) {
  const float v = r.finite();
  // Written as a negated <= so that a NaN, which compares false with everything, would fail too.
  if (r.ok() && !(std::abs(v) <= bound)) r.fail("damaged (a number out of range)");
  return r.ok() ? v : 0.0f;
}

// A vector's floats in order (colours as four, positions as three).
template <class V>
void put(BakeWriter& w, const V& v) {
  for (int i = 0; i < V::length(); ++i) w.f32(v[i]);
}
template <class V>
V get(BakeReader& r, float bound = kFarthest) {
  V v;
  for (int i = 0; i < V::length(); ++i) v[i] = within(r, bound);
  return v;
}
}  // namespace

std::string bakeScenery(const SceneryEntries& entries, std::string_view sourceBytes) {
  BakeWriter w(kSceneryMagic, kSceneryFormat);
  // Taken over the raw bytes, so any edit to the source, even to its spacing or a "comment", makes
  // the baked file count as made from another source.
  w.u64(bakeChecksum(sourceBytes.data(), sourceBytes.size()));
  w.u64(sourceBytes.size());
  const std::vector<std::string>& kinds = propKinds();
  // A prop stores a two-byte index into this table instead of its kind's name. As the table
  // travels with the file, reordering propKinds() later leaves the indices of files already baked
  // correct.
  w.u32(static_cast<uint32_t>(kinds.size()));
  for (const std::string& k : kinds) w.str(k);
  w.u32(static_cast<uint32_t>(entries.size()));
  for (const auto& [key, e] : entries) {
    w.str(key);
    w.u32(static_cast<uint32_t>(e.strips.size()));
    for (const TerrainStrip& s : e.strips) {
      w.u32(static_cast<uint32_t>(s.points.size()));
      for (const Vec2& p : s.points) {
        w.f32(p.x);
        w.f32(p.y);
      }
      w.f32(s.x0);
      w.f32(s.x1);
      w.f32(s.baseY);
      for (const Color* c : {&s.top, &s.edge, &s.bottom, &s.peak}) put(w, *c);
      w.f32(s.peakDepth);
    }
    w.u32(static_cast<uint32_t>(e.props.size()));
    for (const PropInstance& p : e.props) {
      const auto at = std::find(kinds.begin(), kinds.end(), p.kind);
      // A kind missing from the table would get the index kinds.size(), which the reader refuses
      // as out of range.
      w.u16(static_cast<uint16_t>(at - kinds.begin()));  // the source was checked: a known kind
      put(w, p.position);
      put(w, p.scale);
      w.f32(p.yaw);
      w.f32(p.pitch);
      put(w, p.color);
      put(w, p.color2);
    }
  }
  return w.finish();
}

bool readBakedScenery(std::string_view bytes, const std::string* sourceBytes, SceneryEntries& out,
                      std::string& problem) {
  out.clear();
  BakeReader r(bytes, kSceneryMagic, kSceneryFormat);
  // The two reads run left to right, in the order they were written: checksum, then size. The size
  // is compared first below, so the checksum of the source is computed only when the sizes agree.
  const uint64_t sourceSum = r.u64(), sourceSize = r.u64();
  if (r.ok() && sourceBytes &&
      (sourceSize != sourceBytes->size() ||
       sourceSum != bakeChecksum(sourceBytes->data(), sourceBytes->size())))
    r.fail("made from another source than its " + std::string(kScenerySourceSuffix) + " file");
  // The file's own table of kinds: each one the game knows.
  std::vector<std::string> kinds(r.count(4, "its prop kinds"));
  for (std::string& k : kinds) {
    k = r.str(kLongestKey);
    if (r.ok() && !isPropKind(k)) r.fail("damaged (an unknown prop kind)");
  }
  const uint32_t entries = r.count(4, "its entries");
  for (uint32_t i = 0; i < entries && r.ok(); ++i) {
    std::string key = r.str(kLongestKey);
    // A repeated name gets the entry already filled, so strips or props found in it before
    // anything is read here give the repeat away.
    SceneryEntry& e = out[key];
    if (r.ok() && (key.empty() || !e.strips.empty() || !e.props.empty()))
      r.fail("damaged (an entry without a name, or twice)");
    e.strips.resize(r.count(kStripBytes, "its strips"));
    for (TerrainStrip& s : e.strips) {
      s.points.resize(r.count(8, "a strip's points"));
      for (Vec2& p : s.points) {
        p.x = within(r);
        p.y = within(r);
      }
      s.x0 = within(r);
      s.x1 = within(r);
      s.baseY = within(r);
      for (Color* c : {&s.top, &s.edge, &s.bottom, &s.peak}) *c = get<Color>(r);
      s.peakDepth = within(r);
      // As the source's reader demands.
      bool forward = s.points.size() >= 2;
      // z must strictly increase: points at z 0, 5, 5 fail, because 5 > 5 is false. Fewer than two
      // points fail from the start, while x0 == x1 passes, being a silhouette.
      for (size_t k = 1; k < s.points.size(); ++k)
        forward = forward && s.points[k].x > s.points[k - 1].x;
      if (r.ok() && !(forward && s.x0 <= s.x1)) r.fail("damaged (a strip out of order)");
    }
    e.props.resize(r.count(kPropBytes, "its props"));
    for (PropInstance& p : e.props) {
      const uint16_t kind = r.u16();
      if (r.ok() && kind >= kinds.size()) r.fail("damaged (a prop kind out of range)");
      // The check above only marks the reader as failed and does not leave the loop, so the index
      // must not be used unless the reader is still ok.
      if (r.ok()) p.kind = kinds[kind];
      p.position = get<Vec3>(r);
      p.scale = get<Vec3>(r, kBiggest);
      p.yaw = within(r);
      p.pitch = within(r);
      p.color = get<Color>(r);
      p.color2 = get<Color>(r);
    }
  }
  // Entries are filled in as they are read, so on failure they are all dropped and the caller
  // never gets half a file.
  if (!r.done()) {
    problem = r.problem();
    out.clear();
    return false;
  }
  problem.clear();
  return true;
}

// ---------------------------------------------------------------------------
// The service
// ---------------------------------------------------------------------------
BakedScenery::BakedScenery(Engine& engine) : engine_(engine) {
  // Pointers handed out by entry() point into files_, so they last only until this runs; whoever
  // needs the strips or props longer must copy them.
  phase_ = engine_.addPhase(Phase::EndOfFrame, [this] { files_.clear(); });
}

BakedScenery::~BakedScenery() {
  // The callback holds `this` and must not outlive the service.
  engine_.removePhase(phase_);
}

const SceneryEntry* BakedScenery::entry(const std::string& baked, const std::string& key,
                                        const Component& asking) {
  // `fresh` is true only for the first request for this path. A file that fails stays in the map
  // with no entries, so until the end of the frame it is neither read nor warned about again.
  auto [at, fresh] = files_.try_emplace(baked);
  File& f = at->second;
  const std::string object = asking.sceneObject().path();
  const std::string file = engine_.contentRoot() + "/" + baked;
  const std::string sourceFile = file + kScenerySourceSuffix;
  if (fresh) {
    std::string bytes, source, problem;
    // The source is read even when the baked file is fine, since its bytes are what the stored
    // checksum is compared with. Without a source, null is passed below and the baked file is
    // accepted unchecked against it. The path test comes first, so a path outside the content
    // folder is never opened.
    const bool haveSource = isContainedPath(baked) && readRegularFile(sourceFile, source);
    if (!isContainedPath(baked))
      problem = "not a file in the content folder";
    else if (!readRegularFile(file, bytes))
      problem = "cannot be read";
    else if (readBakedScenery(bytes, haveSource ? &source : nullptr, f.entries, problem))
      problem.clear();
    // A non-empty `problem` is the signal to fall back to the source, whichever step above set it.
    if (!problem.empty()) {
      logWarning(file + ": " + problem + "; the scenery of '" + object + "' is read from " +
                 sourceFile);
      try {
        // Thrown to share the handler below with errors in the source's content: either way the
        // error is logged and the level carries on without this scenery.
        if (!haveSource) throw ContentError(sourceFile + ": cannot be read");
        f.entries = readScenerySource(parseJsonText(source, sourceFile), sourceFile);
      } catch (const ContentError& e) {
        logError(std::string(e.what()) + "; the level has no scenery from it");
        f.entries.clear();
      }
    }
  }
  auto e = f.entries.find(key);
  if (e != f.entries.end()) return &e->second;
  // Silent when the file gave no entries at all, so one that failed to load does not log another
  // error for each component asking.
  if (!f.entries.empty()) logError(file + ": no scenery entry '" + key + "' for '" + object + "'");
  return nullptr;
}

}  // namespace gb
