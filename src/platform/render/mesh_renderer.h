#pragma once
// The components that put things on screen, and the per-level look.
//
// [SECTION] Renderable    base of everything the renderer draws (bounds, visibility)
// [SECTION] MeshFilter    which mesh an object shows (also read by mesh colliders)
// [SECTION] MeshRenderer  draws the MeshFilter's mesh with a material
// [SECTION] Light         the sun
// [SECTION] RenderSettings ambient, fog and sky of a level
#include <string>

#include "platform/core/mesh.h"
#include "platform/core/scene_object.h"
#include "platform/render/material.h"

namespace gb {

class Renderer;

// ---------------------------------------------------------------------------
// [SECTION] Renderable
// ---------------------------------------------------------------------------
// Registered with the renderer while it exists; the renderer reads its world
// bounds for culling and sends onBecameVisible / onBecameInvisible to the
// object's components when those bounds enter or leave the main camera's view.
class Renderable : public Component {
 public:
  ~Renderable() override;
  void onCreate() override;
  // World-space bounds this frame; false when there is nothing to draw.
  virtual bool worldBounds(Bounds& out) const = 0;
  bool isVisible() const { return visible_; }
  // True when the object has a component besides mesh filters and
  // renderers, i.e. something that may want the visibility callbacks.
  bool hasVisibilityListeners() const;

 private:
  friend class Renderer;
  Renderer* renderer_ = nullptr;
  bool visible_ = false;
  bool seen_ = false;  // scratch: some camera sees it this frame
  mutable size_t listenerCheckCount_ = SIZE_MAX;
  mutable bool listens_ = true;
};

// ---------------------------------------------------------------------------
// [SECTION] MeshFilter
// ---------------------------------------------------------------------------
// Content: { "type": "MeshFilter", "mesh": "box" } names a primitive
// (see primitives.h). Code sets `mesh` to any gb::Mesh; meshes are shared,
// so several filters may show one mesh.
class MeshFilter : public Component, public MeshProvider {
 public:
  MeshPtr mesh;
  MeshPtr providedMesh() const override { return mesh; }
};

// ---------------------------------------------------------------------------
// [SECTION] MeshRenderer
// ---------------------------------------------------------------------------
class MeshRenderer : public Renderable {
 public:
  Material material;
  // The mesh of the MeshFilter on the same object, or nullptr.
  MeshPtr mesh() const;
  bool worldBounds(Bounds& out) const override;

 private:
  const MeshFilter* filter() const;
  // The MeshFilter found last, while lookupStamp() is as it was then.
  mutable const MeshFilter* filter_ = nullptr;
  mutable uint64_t filterStamp_ = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Light
// ---------------------------------------------------------------------------
// The sun: shines along its transform's forward (+z). The most recently
// created enabled one lights the scene; without one a default warm sun from
// above, in front and slightly left of a side-on camera.
class Light : public Component {
 public:
  Color color{1.0f, 0.96f, 0.88f, 1.0f};
  float intensity = 1.0f;
  ~Light() override;
  void onCreate() override;

 private:
  friend class Renderer;
  Renderer* renderer_ = nullptr;
};

// ---------------------------------------------------------------------------
// [SECTION] RenderSettings
// ---------------------------------------------------------------------------
// A level's palette; level templates carry one on their root. The most
// recently created enabled one applies, so each course brings its own look
// and the previous one returns when a course is destroyed.
class RenderSettings : public Component {
 public:
  Color ambientColor{0.55f, 0.62f, 0.75f, 1.0f};        // light from the sky side
  Color ambientGroundColor{0.42f, 0.36f, 0.30f, 1.0f};  // light bounced from below
  bool fog = true;
  float fogStart = 40.0f;  // distance from the camera where fog begins
  float fogEnd = 220.0f;   // where it has fully become the sky
  bool sky = true;         // false: clear to the camera's background colour
  Color skyTopColor{0.36f, 0.60f, 0.92f, 1.0f};
  Color skyBottomColor{0.86f, 0.92f, 0.98f, 1.0f};  // at and below the horizon
  float sunGlow = 0.35f;   // soft halo around the sun's direction in the sky
  float vignette = 0.15f;  // how much darker the screen's corners are, 0..1
  ~RenderSettings() override;
  void onCreate() override;

 private:
  friend class Renderer;
  Renderer* renderer_ = nullptr;
};

}  // namespace gb
