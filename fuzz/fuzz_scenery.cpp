// Baked scenery: any bytes, given a good frame (a fuzzer cannot forge the
// checksum, a forger can), are refused or read as strips and props that
// build their meshes.
#include "fuzz_target.h"
#include "platform/core/bake_io.h"
#include "platform/core/core.h"
#include "scenery/scenery_bake.h"

GB_FUZZ_TARGET(scenery) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.size() >= 16) {
    bytes.replace(0, 8, std::string("GBSC\1\0\0\0", 8));
    const uint64_t sum = gb::bakeChecksum(bytes.data(), bytes.size() - 8);
    for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(sum >> (8 * i));
  }
  gb::SceneryEntries entries;
  std::string problem;
  if (!gb::readBakedScenery(bytes, nullptr, entries, problem)) return 0;
  // What the components would build, within reason for one input.
  size_t parts = 0;
  for (const auto& [key, e] : entries) {
    gb::Mesh mesh;
    for (const gb::TerrainStrip& s : e.strips)
      if (s.points.size() < 4096 && ++parts < 4096) gb::appendTerrainStrip(s, mesh);
    for (const gb::PropInstance& p : e.props)
      if (++parts < 4096) gb::appendProp(p, mesh);
    mesh.recalculateBounds();
  }
  return 0;
}
