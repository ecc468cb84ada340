#pragma once
// What the renderer's CPU side hands the GL side each frame (internal).
#include <cstdint>
#include <vector>

#include "platform/render/material.h"
#include "platform/render/ui_draw.h"

namespace gb {

struct WorldVertex {
  Vec3 position;  // world
  Vec3 normal;    // world
  uint8_t color[4];
  uint8_t emission[4];
  Vec2 uv;
};

struct WorldBatch {
  Material::Key key;
  TexturePtr texture;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;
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
  std::vector<WorldVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<CameraPass> passes;
  std::vector<UiVertex> uiVertices;
  std::vector<uint32_t> uiIndices;
  std::vector<UiBatch> uiBatches;

  void clear() {
    vertices.clear();
    indices.clear();
    passes.clear();
    uiVertices.clear();
    uiIndices.clear();
    uiBatches.clear();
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
  // The last frame, RGBA, top row first.
  std::vector<uint8_t> read(int& w, int& h);
  void blitToScreen(int w, int h);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace gb
