#pragma once
// The renderer: in Phase::Render it gathers every enabled renderable, culls it
// against each camera, batches by material, sends the visibility callbacks and,
// when a window with a GL context exists, draws: sky, opaque world, lines,
// transparent world and particles back to front, then the UI draw list in
// screen space. Headless runs do all of it except the GL part, so game logic
// (visibility callbacks) and the draw-call count are the same in both modes.
#include <memory>
#include <vector>

#include "platform/anim/particle_system.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/material.h"
#include "platform/render/mesh_renderer.h"

namespace gb {

class LineRenderer;
class GpuBackend;
struct FrameLook;
struct CameraPass;

struct RenderStats {
  int drawCalls = 0;  // all GL draws of the last frame (sky, world, particles, UI)
  int worldDrawCalls = 0;
  int uiDrawCalls = 0;
  int renderersDrawn = 0;  // renderables that passed culling, summed over cameras
  int triangles = 0;
  int meshRebuilds = 0;  // meshes baked again (new, recoloured, edited, or a first move)
  // Bytes sent to the GPU this frame (vertices, indices, poses, textures):
  // still geometry is sent once and stays resident, so a race frame sends
  // about what moved or is made anew each frame (lines, particles, the UI).
  size_t uploadBytes = 0;
  size_t residentBytes = 0;  // the resident geometry's buffers
};

// One camera-facing square, for particle systems.
struct ParticleQuad {
  Vec3 position;   // world
  float size = 1;  // full width
  Color color{1.0f};
  float rotation = 0;  // degrees about the view axis
};

// One system's particles for a frame. The renderer makes these from every
// live ParticleSystem itself; extra sources (tests, benchmarks) add more.
struct ParticleBatch {
  std::vector<ParticleQuad> quads;
  ParticleBlend blend = ParticleBlend::Alpha;
  TexturePtr texture;  // nullptr: a soft round dot
  int layer = 0;       // for the cameras' culling masks
};
using ParticleSource = std::function<void(std::vector<ParticleBatch>& out)>;

// The texture of a PNG (or of a sprite) at a resource path, or nullptr.
// ContentError for a malformed file.
TexturePtr textureAt(Engine& engine, const std::string& resourcePath);

class Renderer : public Service {
 public:
  explicit Renderer(Engine& engine);
  ~Renderer() override;

  const RenderStats& stats() const { return stats_; }
  // True once a window's GL context is attached.
  bool hasGpu() const { return gpu_ != nullptr; }
  // Headless runs that never look at the drawn frame set this: each frame
  // then only works out visibility (for the became-visible callbacks), which
  // keeps a headless race fast. Tests that read the frame's stats leave it off.
  bool visibilityOnly = false;

  // The sun direction (travel of light, world) and the level look in force.
  Vec3 sunDirection() const;
  const RenderSettings* activeSettings() const;
  const Light* activeLight() const;

  // Particle textures are named by resource path and loaded from the content
  // folder (or by this loader when set); a missing one draws as soft dots.
  using TextureLoader = std::function<TexturePtr(const std::string& resourcePath)>;
  void setTextureLoader(TextureLoader loader) { textureLoader_ = std::move(loader); }

  // Extra particle providers besides the particle systems.
  int addParticleSource(ParticleSource s);
  void removeParticleSource(int handle);

  // Reads back the last frame, RGBA, first row at the top; empty without GL.
  std::vector<uint8_t> readPixels(int& width, int& height);
  // The colour of one pixel of the last frame (origin lower-left), 0..1.
  Color readPixel(int x, int y);

  // Called by the window.
  void attachGpu(int samples);
  void detachGpu();
  void blitToScreen(int drawableW, int drawableH);

  // Used by the components.
  void add(Renderable* r);
  void remove(Renderable* r);
  void add(Light* l);
  void remove(Light* l);
  void add(RenderSettings* s);
  void remove(RenderSettings* s);

  // One frame of work; Phase::Render calls it. Public for benchmarks.
  void render();

 private:
  // The passes of render(), in order.
  void setLook(FrameLook& look) const;
  bool gatherItems(bool visibilityPass);
  void cullOnly(const std::vector<Camera*>& cameras, float aspect);
  void gatherParticles();
  void drawCamera(Camera& cam, float aspect, bool first);

  void drawParticles(Camera& cam, CameraPass& pass);
  void batchUi();
  void dispatchVisibility(bool listenersOnly = false);
  struct Impl;
  TexturePtr particleTexture(const std::string& path);
  Engine& engine_;
  TextureLoader textureLoader_;
  int phase_ = 0;
  RenderStats stats_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<GpuBackend> gpu_;
};

}  // namespace gb
