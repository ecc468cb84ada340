#pragma once
// The baked scenery of a level. The course builder writes a level's scenery
// (its terrain strips and props, about ten thousand a level) as JSON beside
// the level template, level<N>.scenery.json: the readable source, keyed by
// entry. The content tools bake that into level<N>.scenery (bake_io.h), read
// as the game reads the source, so the two give the same values to the bit.
// A scenery component of the template names the baked file and its entry:
//
//   {"type": "PropMesh", "baked": "Maps/level8.scenery", "entry": "Props_0"}
//
// and takes its strips or props from it as it is created. A baked file that
// is missing, damaged or made from another source gets one warning naming it
// and the object, and the scenery is read from the source instead.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "scenery/scenery.h"

namespace gb {

struct SceneryEntry {
  std::vector<TerrainStrip> strips;
  std::vector<PropInstance> props;
  bool operator==(const SceneryEntry&) const = default;
};
using SceneryEntries = std::map<std::string, SceneryEntry>;

// What a baked file's source is called: the baked file's name plus this.
inline constexpr const char* kScenerySourceSuffix = ".json";

// The source's entries, read with the components' own field readers; a
// ContentError names the file, the entry and the field.
SceneryEntries readScenerySource(const Json& root, const std::string& file);
// The baked file of `entries`, made from a source of these bytes.
std::string bakeScenery(const SceneryEntries& entries, std::string_view sourceBytes);
// The entries of a baked file made from a source of `sourceBytes` (any
// source when `sourceBytes` is null); false, with `problem` said, for a file
// that is damaged, of another format or made from another source.
bool readBakedScenery(std::string_view bytes, const std::string* sourceBytes, SceneryEntries& out,
                      std::string& problem);

// The baked files of the level being built: each read once, forgotten at the
// end of the frame that read it.
class BakedScenery : public Service {
 public:
  explicit BakedScenery(Engine& engine);
  ~BakedScenery() override;
  // The entry `key` of the baked file at resource path `baked`, for the
  // component `asking`; null (with the error logged) when neither the file
  // nor its source has it.
  const SceneryEntry* entry(const std::string& baked, const std::string& key,
                            const Component& asking);

 private:
  struct File {
    SceneryEntries entries;
  };
  Engine& engine_;
  int phase_ = -1;
  std::map<std::string, File> files_;
};

}  // namespace gb
