// Sprites named in templates come from the content folder's atlases.
#include <filesystem>
#include <fstream>

#include <unistd.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "ui_fixture.h"

namespace gb::test {
namespace {

namespace fs = std::filesystem;

// A content folder with the atlas "ui": an 8 x 4 PNG with two sprites.
struct AtlasContent {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("gb_ui_atlas_" + std::to_string(::getpid()));
  AtlasContent() {
    fs::create_directories(root);
    std::vector<uint8_t> px(8 * 4 * 4, 255);
    // The last argument is the row stride in bytes: 8 pixels of 4 bytes each.
    stbi_write_png((root / "ui.png").c_str(), 8, 4, 4, px.data(), 8 * 4);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before an engine reads it. The rects split the PNG into a left and a right half of 4 x 4.
    std::ofstream(root / "ui.json") << R"({"atlas": {"image": "ui.png", "sprites": {
        "ui_green": {"rect": [0, 0, 4, 4]},
        "panel": {"rect": [4, 0, 4, 4], "border": [1, 1, 1, 1]}}}})";
  }
  ~AtlasContent() { fs::remove_all(root); }
};

TEST(SpriteContent, TemplatesNameAtlasSprites) {
  // Declared before the engine and so destroyed after it: the folder outlasts its user.
  AtlasContent content;
  EngineOptions o;
  o.contentRoot = content.root.string();
  Engine engine(o);
  SceneObject& canvas = engine.scene().createObject("Canvas");
  canvas.addComponent<Canvas>();
  // Must be in place before instantiate(), which is where the missing sprite is reported.
  LogCapture log;
  Template t("GUI/test", "GUI/test.json", Json::parse(R"({"name": "hud", "children": [
      {"name": "TopImage", "components": [{"type": "Image", "sprite": "ui_green"}]},
      {"name": "Box", "components": [{"type": "Image", "imageType": "Sliced",
                                      "sprite": {"atlas": "ui", "name": "panel"}}]},
      {"name": "Flag", "components": [{"type": "Image", "sprite": "ui_you_lost"}]}]})"));
  SceneObject& hud = engine.scene().instantiate(t, &canvas.transform());
  // The result of find() is used unchecked, so n must name a direct child of the template.
  auto image = [&](const char* n) {
    return hud.transform().find(n)->sceneObject().getComponent<Image>();
  };

  ASSERT_NE(image("TopImage")->getSprite(), nullptr);
  // The width comes from the sprite's rect, not from the 8 pixel wide PNG.
  EXPECT_EQ(image("TopImage")->getSprite()->width, 4);
  ASSERT_NE(image("Box")->getSprite(), nullptr);
  EXPECT_EQ(image("Box")->getSprite()->border, Vec4(1, 1, 1, 1));
  // A missing sprite is named with its file and object; the rest loads.
  EXPECT_EQ(image("Flag")->getSprite(), nullptr);
  EXPECT_EQ(log.count(LogLevel::Error, "GUI/test.json"), 1);
  EXPECT_TRUE(log.contains("hud/Flag"));
  EXPECT_TRUE(log.contains("ui_you_lost"));

  // The same sprite can be loaded by code from atlas and name, and then gives the native size 4 x
  // 4.
  image("Flag")->setSprite(loadUiSprite(engine, "ui", "ui_green"));
  image("Flag")->setNativeSize();
  EXPECT_EQ(image("Flag")->rectTransform().sizeDelta(), Vec2(4, 4));
  engine.runFrames(1);
  const auto& q = engine.service<UiDrawList>().quads();
  // One quad for the simple image, nine for the sliced box and one for the flag, in child order.
  ASSERT_EQ(q.size(), 1u + 9u + 1u);
  EXPECT_EQ(q[0].texture, image("TopImage")->getSprite()->texture);
  EXPECT_NEAR(q[0].v[1].uv.x, 0.5f, 1e-6f);  // the left half of the PNG
}

}  // namespace
}  // namespace gb::test
