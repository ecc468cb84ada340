// Resources over a small real content folder: templates, PNG textures,
// atlases, folders, bundles and their manifest.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/core.h"
#include "platform/resources/resources.h"
#include "prefs/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// The path keeps its ".." part as written, and the bundle test compares streamingAssetsPath() with
// this very string, so tidying it here changes what that test expects.
const std::string kFixture = std::string(GB_CONTENT_SOURCE_DIR) + "/../tests/resources/content";

// Tests that write their own content pass a temporary folder as the root; the rest use the fixture
// folder.
gb::EngineOptions fixtureOptions(const std::string& root = kFixture) {
  gb::EngineOptions o;
  o.contentRoot = root;
  return o;
}

// gtest builds a new fixture object for each test, so the exact decode counts below start from
// zero in a fresh engine. engine must stay declared before res, because members are initialised in
// that order and res is taken from the engine.
struct ResourcesTest : ::testing::Test {
  gb::Engine engine{fixtureOptions()};
  gb::Resources& res = engine.service<gb::Resources>();
};

// A path with no single asset behind it gives an empty asset without throwing or logging, and that
// includes paths that climb out of the content root. Callers can therefore probe for an asset and
// test the result.
TEST_F(ResourcesTest, SingleAssetByPath) {
  struct Case {
    std::string path;
    const std::type_info* type;  // nullptr: nothing there
    std::string name;
  };
  // typeid objects live until the program ends, so the table can keep plain pointers to them.
  const Case cases[] = {
      {"GUI/panel", &typeid(gb::Template), "panel"},
      {"ui", &typeid(gb::Texture), "ui"},  // an atlas's main asset is its texture
      {"Textures/dot", &typeid(gb::Texture), "dot"},
      {"GUI/missing", nullptr, ""},
      {"Icons", nullptr, ""},  // a folder is not one asset
      {"../resources/content/ui", nullptr, ""},
      {"/etc/passwd", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A capture per case keeps one path's lines out of the next path's count.
    gb::LogCapture log;
    gb::Asset a = res.load(c.path);
    EXPECT_EQ(log.lines().size(), 0u);
    if (!c.type) {
      EXPECT_FALSE(a);
      continue;
    }
    ASSERT_TRUE(a);
    EXPECT_TRUE(a.type() == *c.type);
    EXPECT_EQ(a.name(), c.name);
  }
}

// A typed load has three outcomes: the asset when the type matches, null when nothing is at the
// path, and an exception when something of another type is there.
TEST_F(ResourcesTest, WrongTypeIsAnInvalidCast) {
  EXPECT_THROW(res.load<gb::Template>("ui"), gb::InvalidCastError);
  EXPECT_THROW(res.load<gb::Texture>("GUI/panel"), gb::InvalidCastError);
  EXPECT_THROW(res.load<gb::Sprite>("ui"), gb::InvalidCastError);  // exact type only
  EXPECT_EQ(res.load<gb::Template>("GUI/nothing"), nullptr);
  auto tmpl = res.load<gb::Template>("GUI/panel");
  // The assertion has to come first, since the template is dereferenced on the next line.
  ASSERT_NE(tmpl, nullptr);
  gb::SceneObject& o = engine.scene().instantiate(*tmpl);
  EXPECT_EQ(o.name(), "panel");
  EXPECT_EQ(o.transform().childCount(), 1);
}

TEST_F(ResourcesTest, AtlasTextureAndSprites) {
  std::vector<gb::Asset> all = res.loadAll("ui");
  // One texture and two sprites, with the texture first; the checks below index all[0] on that
  // order.
  ASSERT_EQ(all.size(), 3u);
  ASSERT_TRUE(all[0].is<gb::Texture>());
  gb::TexturePtr tex = all[0].as<gb::Texture>();
  EXPECT_EQ(tex->width, 16);
  EXPECT_EQ(tex->height, 8);
  // Four bytes a pixel and no padding between rows, 512 bytes in all, which is what the index
  // arithmetic in pixel relies on.
  ASSERT_EQ(tex->rgba.size(), 16u * 8 * 4);
  // Reads the pixel at column x of row y as raw bytes from 0 to 255, not scaled to 0 to 1. For
  // (15, 7) the offset is (7 * 16 + 15) * 4 = 508, the last four bytes of the image.
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &tex->rgba[(static_cast<size_t>(y) * tex->width + x) * 4];
    return gb::Vec4(p[0], p[1], p[2], p[3]);
  };
  // The first row is the top row: the white pixel is top-left in the PNG.
  EXPECT_EQ(pixel(0, 0), gb::Vec4(255, 255, 255, 255));
  EXPECT_EQ(pixel(1, 0), gb::Vec4(0, 255, 0, 255));
  // An image read upside down would swap this green corner with the white one at (0, 0).
  EXPECT_EQ(pixel(0, 7), gb::Vec4(0, 255, 0, 255));
  // Red stays 255 beside an alpha of 128, so colours are kept as stored and not multiplied by
  // alpha.
  EXPECT_EQ(pixel(15, 7), gb::Vec4(255, 0, 0, 128));

  // Keyed by name so that the checks do not depend on the order of the sprites.
  std::map<std::string, gb::SpritePtr> sprites;
  for (auto& a : all)
    if (a.is<gb::Sprite>()) sprites[a.name()] = a.as<gb::Sprite>();
  ASSERT_EQ(sprites.size(), 2u);
  const gb::Sprite& green = *sprites.at("ui_green");
  EXPECT_EQ(green.texture, tex);
  EXPECT_EQ(green.x, 0);
  EXPECT_EQ(green.width, 8);
  EXPECT_EQ(green.pivot, gb::Vec2(0.5f, 0.25f));
  EXPECT_EQ(green.border, gb::Vec4(1, 2, 3, 4));
  const gb::Sprite& hold = *sprites.at("hold");
  EXPECT_EQ(hold.x, 8);
  EXPECT_EQ(hold.pivot, gb::Vec2(0.5f, 0.5f));
  EXPECT_EQ(hold.border, gb::Vec4(0.0f));

  // Decoded once: later loads share the texture.
  EXPECT_EQ(res.loadAll("ui")[0].as<gb::Texture>(), tex);
  EXPECT_EQ(res.load<gb::Texture>("ui"), tex);
  // Two loadAll calls and one load have asked for the sheet, yet it was decoded once. The typed
  // load does not count towards loadAllCalls.
  EXPECT_EQ(res.stats().decodes, 1);
  EXPECT_EQ(res.stats().loadAllCalls, 2);
}

// A loose PNG gives two assets of the same name, the texture and then a sprite over the whole of
// it. The folder gives such a pair for each image, a's before b's.
TEST_F(ResourcesTest, FolderAndLoosePng) {
  std::vector<std::string> names;
  for (auto& a : res.loadAll("Icons")) names.push_back(a.typeName() + " " + a.name());
  EXPECT_EQ(names, (std::vector<std::string>{"gb::Texture a", "gb::Sprite a", "gb::Texture b",
                                             "gb::Sprite b"}));
  auto dot = res.loadAll("Textures/dot");
  ASSERT_EQ(dot.size(), 2u);
  gb::SpritePtr whole = dot[1].as<gb::Sprite>();
  EXPECT_EQ(whole->width, 2);
  EXPECT_EQ(whole->height, 2);
  // An unknown path gives an empty list here, where load gives an empty asset.
  EXPECT_TRUE(res.loadAll("nothing/here").empty());
}

TEST_F(ResourcesTest, ReleaseUnusedKeepsWhatIsHeld) {
  // Only the sprite is kept, as the returned list dies with this statement. The sheet's texture
  // has to survive through the sprite's own reference to it.
  gb::SpritePtr held = res.loadAll("ui")[1].as<gb::Sprite>();
  // Nothing keeps this result, which leaves the texture and its sprite free to be released.
  res.loadAll("Textures/dot");
  res.releaseUnused();
  EXPECT_EQ(res.loadAll("ui")[1].as<gb::Sprite>(), held);
  // One decode for ui and one for dot: the loadAll after the release did not decode ui again.
  EXPECT_EQ(res.stats().decodes, 2);
  res.loadAll("Textures/dot");
  EXPECT_EQ(res.stats().decodes, 3);  // that one was released and decoded again
}

// Each case writes one faulty atlas.json beside a good ui.png. A bad sprite costs that sprite
// alone; a broken atlas makes load throw and loadAll return nothing. Either way loadAll logs one
// error naming the file and the fault, and a repeated loadAll adds none.
TEST(Atlas, MalformedFilesAreReportedOnceAndSkipped) {
  struct Case {
    const char* what;
    std::string json;
    std::string message;  // part of the one error line
    bool oneSprite = false;  // only that sprite is left out
  };
  // The limits come from the 16x8 sheet: rect [8, 0, 9, 8] ends at 8 + 9 = 17, one past the edge.
  // Border [5, 0, 5, 0] needs 5 + 5 = 10 pixels of a sprite 8 pixels across. The case that is not
  // a PNG names atlas.json itself, a file sure to exist here.
  const Case cases[] = {
      {"rect outside the image",
       R"({"atlas": {"image": "ui.png", "sprites": {"big": {"rect": [8, 0, 9, 8]}}}})",
       "sprite 'big': rect [8, 0, 9, 8] is not inside the 16x8 image", true},
      {"rect of three", R"({"atlas": {"image": "ui.png", "sprites": {"s": {"rect": [0, 0, 8]}}}})",
       "sprite 's': \"rect\" must be four whole numbers", true},
      {"empty rect", R"({"atlas": {"image": "ui.png", "sprites": {"s": {"rect": [0, 0, 0, 8]}}}})",
       "sprite 's': rect [0, 0, 0, 8] is not inside", true},
      {"fractional rect",
       R"({"atlas": {"image": "ui.png", "sprites": {"s": {"rect": [0, 0, 1.5, 8]}}}})",
       "four whole numbers", true},
      {"bad pivot",
       R"({"atlas": {"image": "ui.png", "sprites": {"s": {"rect": [0, 0, 8, 8], "pivot": 1}}}})",
       "sprite 's': \"pivot\" must be two numbers", true},
      {"border too wide",
       R"({"atlas": {"image": "ui.png", "sprites": {"s": {"rect": [0, 0, 8, 8], "border": [5, 0, 5, 0]}}}})",
       "sprite 's': \"border\" is wider or taller than the sprite", true},
      {"negative border",
       R"({"atlas": {"image": "ui.png", "sprites": {"s": {"rect": [0, 0, 8, 8], "border": [-1, 0, 0, 0]}}}})",
       "\"border\" must be four numbers >= 0", true},
      {"missing image", R"({"atlas": {"image": "none.png", "sprites": {}}})",
       "image \"none.png\": cannot be read"},
      {"image is not a PNG", R"({"atlas": {"image": "atlas.json", "sprites": {}}})",
       "image \"atlas.json\": not a readable PNG"},
      {"image outside the folder", R"({"atlas": {"image": "../ui.png", "sprites": {}}})",
       "leaves the folder"},
      {"no sprites", R"({"atlas": {"image": "ui.png"}})", "\"sprites\" must be an object"},
      {"not JSON", R"({"atlas": )", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    fs::copy_file(kFixture + "/ui.png", dir.file("ui.png"));
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the engine reads it.
    std::ofstream(dir.file("atlas.json")) << c.json;
    gb::Engine engine(fixtureOptions(dir.path()));
    auto& res = engine.service<gb::Resources>();
    // A bad sprite is left out and the rest of its atlas loads.
    const bool oneSprite = c.oneSprite;
    // Created after the engine, so that lines from its start-up do not enter the count.
    gb::LogCapture log;
    if (oneSprite) {
      std::vector<gb::Asset> all = res.loadAll("atlas");
      ASSERT_EQ(all.size(), 1u);  // the sheet's texture
      EXPECT_FALSE(all[0].is<gb::Sprite>());
    } else {
      EXPECT_THROW(res.load("atlas"), gb::ContentError);
      // Drops anything logged by load, so the single error counted below comes from loadAll.
      log.clear();
      EXPECT_TRUE(res.loadAll("atlas").empty());
    }
    // Must be an assertion: the next checks read lines()[0], which needs a line to be there.
    ASSERT_EQ(log.count(gb::LogLevel::Error), 1);
    EXPECT_NE(log.lines()[0].text.find(dir.file("atlas.json")), std::string::npos)
        << log.lines()[0].text;
    EXPECT_NE(log.lines()[0].text.find(c.message), std::string::npos) << log.lines()[0].text;
    // Loading again gives the same outcome as before, while the error count must not move.
    EXPECT_EQ(res.loadAll("atlas").empty(), !oneSprite);
    EXPECT_EQ(log.count(gb::LogLevel::Error), 1);  // not again
  }
}

TEST(Atlas, OneBadSpriteIsOneErrorAndTheOthersLoad) {
  gbtest::TempDir dir;
  fs::copy_file(kFixture + "/ui.png", dir.file("ui.png"));
  // Three of the five sprites are bad. big ends at column 17 of 16. The pivot 1e300 of far fits a
  // double but is beyond float's largest value, about 3.4e38. The x of wide is 2^32, which would
  // wrap to 0 in 32 bits and then pass for a rect inside the sheet, so it has to be refused before
  // any narrowing.
  std::ofstream(dir.file("atlas.json"))
      << R"({"atlas": {"image": "ui.png", "sprites": {"a": {"rect": [0, 0, 8, 8]},
            "big": {"rect": [8, 0, 9, 8]}, "far": {"rect": [0, 0, 8, 8], "pivot": [1e300, 0]},
            "wide": {"rect": [4294967296, 0, 4, 4]}, "b": {"rect": [8, 0, 8, 8]}}}})";
  gb::Engine engine(fixtureOptions(dir.path()));
  gb::LogCapture log;
  std::vector<std::string> sprites;
  for (const gb::Asset& a : engine.service<gb::Resources>().loadAll("atlas"))
    if (a.is<gb::Sprite>()) sprites.push_back(a.name());
  EXPECT_EQ(sprites, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(log.count(gb::LogLevel::Error), 3);
  EXPECT_EQ(log.count(gb::LogLevel::Error, "sprite 'big'"), 1);
  EXPECT_EQ(log.count(gb::LogLevel::Error, "sprite 'far': \"pivot\""), 1);
  EXPECT_EQ(log.count(gb::LogLevel::Error, "sprite 'wide': \"rect\""), 1);
}

// loadPng reports trouble by returning null and filling in the reason, be it text that is no
// image, a file cut short or a missing file.
TEST(Png, UnreadableFiles) {
  gbtest::TempDir dir;
  std::ofstream(dir.file("text.png")) << "not a picture";
  std::string png;
  {
    // Binary mode on both streams keeps the bytes exact on platforms that translate line ends, so
    // the cut is the only damage.
    std::ifstream in(kFixture + "/ui.png", std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Half the file still starts with the PNG signature, so the failure has to come from the data
  // ending early.
  std::ofstream(dir.file("cut.png"), std::ios::binary) << png.substr(0, png.size() / 2);
  for (const char* name : {"text.png", "cut.png", "missing.png"}) {
    SCOPED_TRACE(name);
    // Declared inside the loop, so a message left by the previous file cannot satisfy the check.
    std::string error;
    EXPECT_EQ(gb::loadPng(dir.file(name), error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST_F(ResourcesTest, BundlesAndTheirManifest) {
  EXPECT_EQ(res.streamingAssetsPath(), kFixture + "/StreamingAssets");
  auto levels = res.openBundle("levels");
  ASSERT_NE(levels, nullptr);
  EXPECT_EQ(levels->assetNames(), std::vector<std::string>{"Maps/level1"});
  auto level = levels->loadAsset<gb::Template>("Maps/level1");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->root()["name"], "level1");
  // Bundles follow the same rules as Resources: a missing name gives an empty asset, a wrong type
  // throws.
  EXPECT_FALSE(levels->loadAsset("Maps/level9"));
  EXPECT_THROW(levels->loadAsset<gb::Texture>("Maps/level1"), gb::InvalidCastError);

  auto shared = res.openBundle("shared");
  ASSERT_NE(shared, nullptr);
  std::vector<std::string> names;
  for (auto& a : shared->loadAllAssets()) names.push_back(a.typeName() + " " + a.name());
  // sheet.json is the atlas over sheet.png: one texture, the atlas's sprites.
  EXPECT_EQ(names, (std::vector<std::string>{"gb::Texture sheet", "gb::Sprite coin"}));

  gb::LogCapture log;
  EXPECT_EQ(res.openBundle("missing"), nullptr);
  EXPECT_EQ(log.lines().size(), 0u);
  // A name that leads out of the bundle folder gives null like a missing one, but is logged as an
  // error, unlike load, which refuses such paths silently.
  EXPECT_EQ(res.openBundle("../content"), nullptr);
  EXPECT_EQ(res.openBundle("/tmp"), nullptr);
  EXPECT_EQ(log.count(gb::LogLevel::Error), 2);

  auto manifest = res.loadManifest();
  struct Case {
    std::string bundle;
    std::vector<std::string> all;
  };
  // The list includes indirect dependencies and leaves out the bundle asked about, even though
  // levels and shared name each other. For levels it is shared, then shared's base; the link back
  // to levels is dropped. An unknown bundle gives an empty list.
  const Case cases[] = {
      {"levels", {"shared", "base"}},  // through shared, which also names levels back
      {"shared", {"base", "levels"}},
      {"base", {}},
      {"unknown", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(manifest->GetAllDependencies(c.bundle), c.all) << c.bundle;
}

// loadManifest gives a usable object even when the file is absent or broken, and asking it for
// dependencies then yields an empty list. Absence is silent; a broken file is one error.
TEST(BundleManifest, MissingOrMalformed) {
  struct Case {
    const char* what;
    const char* json;  // nullptr: no manifest file
    int errors;
  };
  const Case cases[] = {
      {"no file", nullptr, 0},
      {"not JSON", "{", 1},
      {"no bundles key", "{}", 1},
      {"dependencies not a list", R"({"bundles": {"a": {"dependencies": "b"}}})", 1},
      {"a name that is not text", R"({"bundles": {"a": {"dependencies": [3]}}})", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gbtest::TempDir dir;
    // The folder is made in each case, so in the first one the file alone is missing.
    fs::create_directories(dir.file("StreamingAssets"));
    if (c.json) std::ofstream(dir.file("StreamingAssets/bundles.json")) << c.json;
    gb::Engine engine(fixtureOptions(dir.path()));
    gb::LogCapture log;
    auto m = engine.service<gb::Resources>().loadManifest();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->GetAllDependencies("a").empty());
    EXPECT_EQ(log.count(gb::LogLevel::Error), c.errors);
    if (c.errors) {
      EXPECT_TRUE(log.contains("bundles.json"));
    }
  }
}

// Only a whole ".." step counts as climbing, so a..b is an ordinary name. a/.. comes back to the
// folder itself, not to something inside it, and is refused like the empty path.
TEST(ContainedPath, StaysInsideItsFolder) {
  struct Case {
    // A std::string can carry a NUL inside it. The last case passes its length of 3, because the
    // bare literal would end at the NUL and test plain "a".
    std::string path;
    bool ok;
  };
  const Case cases[] = {
      {"ui", true},
      {"GUI/main_ui", true},
      {"a..b/c", true},
      {"./ui", true},
      {"", false},
      {"/etc", false},
      {"..", false},
      {"a/../../b", false},
      {"a/..", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) EXPECT_EQ(gb::isContainedPath(c.path), c.ok) << c.path;
}

}  // namespace
