#pragma once
// What the renderer's CPU side hands the GL side each frame (internal).
#include <cstdint>
#include <vector>

#include "platform/render/material.h"
#include "platform/render/ui_draw.h"

namespace gb {

struct WorldVertex {
  Vec3 position;  // world, or the object's own space when `pose` is not 0
  Vec3 normal;    // likewise
  uint8_t color[4];
  uint8_t emission[4];
  Vec2 uv;
  // The row of FrameData::poses that places this vertex; 0: already in world space.
  uint32_t pose = 0;
};

// Where a batch's triangles are: the frame's streamed buffer or a resident arena.
constexpr int kStreamed = -1;

struct WorldBatch {
  Material::Key key;
  TexturePtr texture;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
  int arena = kStreamed;
};

// One pose row: the model matrix and the normal matrix, three rows of each
// (x, y, z, translation), as the vertex shader reads them.
struct PoseRow {
  Vec4 model[3];
  Vec4 normal[3];
};

// Geometry that stays on the GPU between frames, one per kind of surface.
// The CPU side keeps a copy and says each frame what to send: everything
// (first upload, growth, compaction, a new context) or only a new tail.
struct ArenaWrite {
  int arena = 0;
  const std::vector<WorldVertex>* vertices = nullptr;
  const std::vector<uint32_t>* indices = nullptr;
  size_t vertexCapacity = 0, indexCapacity = 0;  // allocate these first when `whole`
  size_t firstVertex = 0, firstIndex = 0;        // send from here to the end
  bool whole = false;
};

struct CameraPass {
  Mat4 view{1.0f}, projection{1.0f};
  Vec3 eye{0.0f};
  Color background{0, 0, 0, 1};
  bool clearColor = true;  // first camera: colour and sky; later ones: depth only
  std::vector<WorldBatch> batches;
};

struct UiBatch {
  TexturePtr texture;
  Vec4 clip{0, 0, -1, -1};
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
};

struct FrameLook {
  Vec3 toSun{0, 1, 0};  // unit, towards the sun
  Vec3 sunLight{1.0f};  // colour * intensity
  Vec3 ambientSky{0.5f}, ambientGround{0.4f};
  bool fog = true;
  float fogStart = 40, fogEnd = 220;
  bool sky = true;
  Vec3 skyTop{0.4f, 0.6f, 0.9f}, skyBottom{0.9f};
  float sunGlow = 0.35f;
  float vignette = 0.0f;
};

struct FrameData {
  int width = 0, height = 0;
  FrameLook look;
  // Streamed: what is made again each frame (lines, particles, transparent
  // surfaces), written in place into buffers of these capacities (which only
  // grow; a growth reallocates).
  std::vector<WorldVertex> vertices;
  std::vector<uint32_t> indices;
  size_t vertexCapacity = 0, indexCapacity = 0;
  std::vector<ArenaWrite> arenaWrites;
  std::vector<int> arenaDrops;  // arenas whose GPU buffers go
  // Poses of the moving objects, row 0 the identity; rows [poseFirst,
  // poseEnd) changed this frame (empty: none did), and the GPU then takes
  // them all.
  const std::vector<PoseRow>* poses = nullptr;
  size_t poseCapacity = 0, poseFirst = 0, poseEnd = 0;
  std::vector<CameraPass> passes;
  std::vector<UiVertex> uiVertices;
  size_t uiVertexCapacity = 0;
  // Quads in order: the UI's indices are a fixed pattern, sent when it grows.
  std::vector<uint32_t> uiIndices;
  bool uiIndicesGrew = false;
  std::vector<UiBatch> uiBatches;

  void clear() {
    vertices.clear();
    indices.clear();
    arenaWrites.clear();
    arenaDrops.clear();
    passes.clear();
    uiVertices.clear();
    uiBatches.clear();
    uiIndicesGrew = false;
  }
};

class GpuBackend {
 public:
  explicit GpuBackend(int samples);
  ~GpuBackend();
  GpuBackend(const GpuBackend&) = delete;
  GpuBackend& operator=(const GpuBackend&) = delete;
  // Draws the frame into the offscreen target; returns the number of draw calls.
  int draw(const FrameData& f);
  // Bytes the last draw sent to buffers and textures.
  size_t uploadBytes() const;
  // The last frame, RGBA, top row first.
  std::vector<uint8_t> read(int& w, int& h);
  void blitToScreen(int w, int h);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace gb
