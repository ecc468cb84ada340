// The baked scenery: every level's baked file reads back exactly what its
// source says, and a damaged, forged or stale one is refused, named in one
// warning and replaced by its source.
#include "scenery/scenery_bake.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bake_forge.h"
#include "platform/core/bake_io.h"
#include "platform/core/core.h"
#include "platform/core/template.h"

namespace gb {
namespace {

namespace fs = std::filesystem;

// Reads a file below the content source directory that the build passes in as
// GB_CONTENT_SOURCE_DIR. A failed read is recorded with the path but does not stop the caller,
// which goes on with whatever bytes came back.
std::string contentFile(const std::string& rel) {
  std::string bytes;
  EXPECT_TRUE(readRegularFile(std::string(GB_CONTENT_SOURCE_DIR) + "/" + rel, bytes)) << rel;
  return bytes;
}

// Goes through the content's own files, so a change to a level's source or to what bakeScenery
// writes fails here until that level is baked again.
TEST(BakedScenery, EveryLevelsBakedFileReadsBackItsSourceToTheBit) {
  for (int level = 1; level <= 8; ++level) {
    SCOPED_TRACE(level);
    const std::string name = "Maps/level" + std::to_string(level) + ".scenery";
    const std::string source = contentFile(name + ".json");
    const std::string baked = contentFile(name);
    const SceneryEntries want = readScenerySource(parseJsonText(source, name), name);
    // Guards the comparison below: two empty results would also be equal.
    EXPECT_GT(want.size(), 3u);
    SceneryEntries got;
    std::string problem;
    ASSERT_TRUE(readBakedScenery(baked, &source, got, problem)) << problem;
    EXPECT_EQ(got, want);
    EXPECT_EQ(bakeScenery(want, source), baked);  // as the tools write it
  }
}

// Where the fields of a baked scenery file lie, for forging files.
struct Layout {
  // Fixed offsets: the source's checksum and size take 8 bytes each, at 8 and 16, and the 4-byte
  // kind count at 24 is followed by the kind names at 28. Everything after the names depends on
  // their lengths, so the constructor works it out.
  size_t sourceSum = 8, sourceSize = 16, kindCount = 24, firstKind = 28;
  size_t entryCount = 0, firstKey = 0, stripCount = 0, firstPointCount = 0, firstPoint = 0,
         propCount = 0, firstProp = 0;
  explicit Layout(const std::string& b) {
    // Copies the four bytes out instead of casting the pointer, since names of any length leave
    // later numbers at unaligned offsets.
    auto u32 = [&](size_t at) {
      uint32_t v;
      std::memcpy(&v, b.data() + at, 4);
      return v;
    };
    size_t at = firstKind;
    // Each kind is a 4-byte length followed by that many characters, so a four-letter name moves
    // the offset on by 8. After the last kind it rests on the entry count.
    for (uint32_t k = u32(kindCount); k > 0; --k) at += 4 + u32(at);
    entryCount = at;
    firstKey = at + 4;
    stripCount = firstKey + 4 + u32(firstKey);
    firstPointCount = stripCount + 4;
    firstPoint = firstPointCount + 4;
    // The first entry of the files below has one strip and no props; the
    // second has props.
    size_t afterStrip = firstPoint + 8 * u32(firstPointCount) + 12 + 64 + 4;
    // Steps over the first entry's prop count, which is 0, to the length of the second entry's
    // name. The last 4 in the next line steps over that entry's strip count, also 0.
    size_t secondKey = afterStrip + 4;
    propCount = secondKey + 4 + u32(secondKey) + 4;
    firstProp = propCount + 4;
  }
};

using gbtest::resealed;
using gbtest::with;

// A small source: one strip in its own entry, then props.
const char* const kSource = R"({
  "A": {"strips": [{"points": [[0, 1], [10, 2], [20, 1]], "x0": -40, "x1": -4, "top": "#6fbf4a"}]},
  "B": {"props": [{"kind": "pine", "position": [-9, 3, 120], "yaw": 20, "color": "#2f6b3a"},
                  {"kind": "rock", "position": [-7, 2, 130]}]}
})";

// One damaged file: name labels it in the trace, and reason is a piece of text that the reported
// problem must contain.
struct Bad {
  const char* name;
  std::string bytes;
  const char* reason;
};

// Derives each bad file from one good bake, changing a single thing. Those passed through resealed
// get beyond the checksum test and must be caught by the check for the field itself; those left as
// they are must fail earlier. The offsets hold only for files baked from entries shaped like
// kSource. The order matters too, because the level test below picks a file by its index.
std::vector<Bad> damagedFiles(const std::string& good, const std::string& source) {
  const Layout at(good);
  const float nan = std::nanf("");
  return {
      {"empty", "", "not a baked file"},
      {"the source itself", source, "not a baked file"},
      {"cut short", good.substr(0, good.size() - 20), "checksum"},
      {"cut short, resealed", resealed(good.substr(0, good.size() - 20)), "damaged"},
      {"extended, resealed", resealed(good.substr(0, good.size() - 8) + "abcd" + "12345678"),
       "after its end"},
      {"one bit changed", with<uint8_t>(good, good.size() / 2, good[good.size() / 2] ^ 4),
       "checksum"},
      {"magic", resealed(with<char>(good, 0, 'X')), "not a baked file"},
      {"format version", resealed(with<uint32_t>(good, 4, 2)), "another version"},
      {"source checksum", resealed(with<uint64_t>(good, at.sourceSum, 1)), "another source"},
      {"source size", resealed(with<uint64_t>(good, at.sourceSize, 1)), "another source"},
      {"kind count beyond the file", resealed(with<uint32_t>(good, at.kindCount, 0xffffffu)),
       "more than the file holds"},
      {"a kind unknown", resealed(with<char>(good, at.firstKind + 4, 'X')), "unknown prop kind"},
      {"a kind's name too long", resealed(with<uint32_t>(good, at.firstKind, 0xffffu)), "damaged"},
      {"entry count beyond the file", resealed(with<uint32_t>(good, at.entryCount, 1u << 30)),
       "more than the file holds"},
      {"entry count one short", resealed(with<uint32_t>(good, at.entryCount, 1)), "after its end"},
      {"entry without a name", resealed(with<uint32_t>(good, at.firstKey, 0)), "damaged"},
      {"second entry named as the first", resealed(with<char>(good, at.propCount - 5, 'A')),
       "twice"},
      {"strip count beyond the file", resealed(with<uint32_t>(good, at.stripCount, 1u << 30)),
       "more than the file holds"},
      {"point count beyond the file", resealed(with<uint32_t>(good, at.firstPointCount, 1u << 30)),
       "more than the file holds"},
      {"a point not finite", resealed(with(good, at.firstPoint + 4, nan)), "not finite"},
      {"points out of order", resealed(with(good, at.firstPoint + 8, -5.0f)), "out of order"},
      {"prop count beyond the file", resealed(with<uint32_t>(good, at.propCount, 1u << 30)),
       "more than the file holds"},
      {"prop kind out of range", resealed(with<uint16_t>(good, at.firstProp, 999)), "out of range"},
      {"prop position not finite", resealed(with(good, at.firstProp + 2, nan)), "not finite"},
      {"prop far out", resealed(with(good, at.firstProp + 2 + 8, 2e5f)), "out of range"},
      {"prop scale huge", resealed(with(good, at.firstProp + 2 + 12, 5e3f)), "out of range"},
      {"prop colour infinite", resealed(with(good, at.firstProp + 2 + 32, INFINITY)), "not finite"},
  };
}

TEST(BakedScenery, DamagedForgedOrStaleFilesAreRefusedWithTheReason) {
  const std::string source = kSource;
  const SceneryEntries entries = readScenerySource(Json::parse(source), "case.scenery.json");
  const std::string good = bakeScenery(entries, source);
  {
    // The undamaged file has to be accepted first, otherwise the refusals below would prove
    // nothing about the damage.
    SceneryEntries back;
    std::string problem;
    ASSERT_TRUE(readBakedScenery(good, &source, back, problem)) << problem;
    ASSERT_EQ(back, entries);
  }
  for (const Bad& b : damagedFiles(good, source)) {
    SCOPED_TRACE(b.name);
    SceneryEntries out;
    std::string problem;
    EXPECT_FALSE(readBakedScenery(b.bytes, &source, out, problem));
    EXPECT_NE(problem.find(b.reason), std::string::npos) << problem;
    // A refusal leaves no entries behind, even when the fault lies in the second entry and the
    // first one was sound.
    EXPECT_TRUE(out.empty());
  }
  // A source edited since the bake.
  SceneryEntries out;
  std::string problem;
  // 120 becomes 121, so the length stays the same and only the checksum can tell the two sources
  // apart.
  const std::string edited = std::string(source).replace(source.find("120"), 3, "121");
  EXPECT_FALSE(readBakedScenery(good, &edited, out, problem));
  EXPECT_NE(problem.find("another source"), std::string::npos) << problem;
}

// A level whose baked file is missing or damaged: one warning naming the file
// and the first object that asked, and every scenery component gets what its
// source says.
TEST(BakedScenery, ALevelWithABadBakedFileTakesItsSceneryFromTheSource) {
  // The process id keeps test runs going on at the same time out of each other's directories, and
  // the removal clears anything left under the same name.
  const fs::path dir = fs::temp_directory_path() / ("gb_scenery_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "Maps");
  const std::string source = kSource;
  const std::string good = bakeScenery(readScenerySource(Json::parse(source), "s"), source);
  auto headless = [&] {
    EngineOptions o;
    o.headless = true;
    o.contentRoot = dir.string();
    o.dataDir = (dir / "data").string();
    return o;
  };
  auto write = [&](const fs::path& p, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before an
    // engine reads them.
    std::ofstream(p, std::ios::binary) << bytes;
  };
  write(dir / "project.json", contentFile("project.json"));
  write(dir / "Maps/level.scenery.json", source);
  write(dir / "Maps/level.json", R"({"name": "level", "children": [
      {"name": "Hills", "components": [{"type": "TerrainMesh", "baked": "Maps/level.scenery", "entry": "A"}]},
      {"name": "Trees", "components": [{"type": "PropMesh", "baked": "Maps/level.scenery", "entry": "B"}]}]})");
  struct Case {
    const char* name;
    const std::string* bytes;  // nullptr: no file
    int warnings;
  };
  // Index 8 counts from zero in the list above; a case inserted before it would silently select
  // another kind of damage.
  const std::string damaged = damagedFiles(good, source)[8].bytes;  // a forged source checksum
  const std::string cut = good.substr(0, 30);
  const Case cases[] = {
      {"baked", &good, 0},
      {"missing", nullptr, 1},
      {"made from another source", &damaged, 1},
      {"cut short", &cut, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "Maps/level.scenery");
    if (c.bytes) write(dir / "Maps/level.scenery", *c.bytes);
    // A new engine for each case, so nothing loaded in the previous case can answer for this one.
    // The capture starts after it and therefore counts only what the instantiations and frames
    // log.
    Engine engine(headless());
    LogCapture log;
    // Twice in one frame (one read of the file) and again in the next.
    for (int round = 0; round < 2; ++round) {
      for (int copy = 0; copy < 2; ++copy) {
        SceneObject* level = engine.scene().instantiate("Maps/level");
        ASSERT_NE(level, nullptr);
        auto* hills = level->transform().child(0)->sceneObject().getComponent<TerrainMesh>();
        auto* trees = level->transform().child(1)->sceneObject().getComponent<PropMesh>();
        ASSERT_EQ(hills->strips.size(), 1u);
        EXPECT_EQ(hills->strips[0].points.size(), 3u);
        ASSERT_EQ(trees->props.size(), 2u);
        EXPECT_EQ(trees->props[0].kind, "pine");
        EXPECT_EQ(trees->props[0].yaw, 20.0f);
      }
      // One warning per round, although two copies with two components each ask for the file: 1
      // after the first round, 2 after the second.
      EXPECT_EQ(log.count(LogLevel::Warning), c.warnings * (round + 1));
      // Ends the frame, after which the next round has to read the file and warn again.
      engine.runFrames(1);
    }
    if (c.warnings) {
      EXPECT_EQ(log.count(LogLevel::Warning, "Maps/level.scenery: "), 2);
      // Hills comes before Trees in the level, so it is the object named in both rounds.
      EXPECT_EQ(log.count(LogLevel::Warning, "the scenery of 'level/Hills'"), 2);
    }
    // Falling back to the source is worth a warning but is not an error.
    EXPECT_EQ(log.count(LogLevel::Error), 0);
  }
  // No source either: the level is built without that scenery, with the
  // error named.
  fs::remove(dir / "Maps/level.scenery");
  fs::remove(dir / "Maps/level.scenery.json");
  Engine engine(headless());
  LogCapture log;
  SceneObject* level = engine.scene().instantiate("Maps/level");
  ASSERT_NE(level, nullptr);
  EXPECT_TRUE(level->transform().child(1)->sceneObject().getComponent<PropMesh>()->props.empty());
  // Both components ask here too, yet the missing bake and the unreadable source are each reported
  // once.
  EXPECT_EQ(log.count(LogLevel::Warning), 1);
  EXPECT_EQ(log.count(LogLevel::Error, "level.scenery.json: cannot be read"), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace gb
