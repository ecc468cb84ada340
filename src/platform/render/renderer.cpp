// The renderer's CPU side: gathering, culling, batching, visibility.
//
// [SECTION] Service and registration
// [SECTION] Geometry        meshes, lines and particles into batched vertices
// [SECTION] Frame           cameras, batches, UI, visibility callbacks
#include "platform/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "platform/render/frame.h"
#include "platform/render/line_renderer.h"
#include "platform/render/primitives.h"
#include "platform/render/ui_draw.h"
#include "platform/resources/resources.h"

namespace gb {

namespace {

void toBytes(const Color& c, uint8_t out[4]) {
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
}

// Plane equations (xyz normal pointing inside, w offset) of a view-projection.
struct Frustum {
  Vec4 planes[6];
  explicit Frustum(const Mat4& m) {
    auto row = [&](int i) { return Vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    Vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    planes[0] = r3 + r0;
    planes[1] = r3 - r0;
    planes[2] = r3 + r1;
    planes[3] = r3 - r1;
    planes[4] = r3 + r2;
    planes[5] = r3 - r2;
  }
  bool intersects(const Bounds& b) const {
    for (const Vec4& p : planes) {
      Vec3 n(p);
      float d = glm::dot(n, b.center) + p.w;
      float r = glm::dot(glm::abs(n), b.extents);
      if (d + r < 0) return false;
    }
    return true;
  }
};

// A soft round dot, the default particle look.
TexturePtr makeDot() {
  auto t = std::make_shared<Texture>();
  t->name = "particle dot";
  t->width = t->height = 32;
  t->rgba.resize(32 * 32 * 4);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      float dx = (x + 0.5f) / 16.0f - 1.0f, dy = (y + 0.5f) / 16.0f - 1.0f;
      float d = std::sqrt(dx * dx + dy * dy);
      float a = std::clamp(1.0f - d, 0.0f, 1.0f);
      a = a * a * (3 - 2 * a);
      uint8_t* p = &t->rgba[(y * 32 + x) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(a * 255.0f);
    }
  return t;
}

// A mesh renderer's geometry as drawn, its colours baked in: in world space
// while the object stays where it was made, in its own space placed by a
// pose row once it has moved (then a move costs a pose row, not its
// vertices). Opaque geometry lives on the GPU in its material's arena.
struct MeshCache {
  // What it was made from.
  MeshPtr mesh;
  uint64_t meshVersion = 0;
  Color color{-1.0f}, emission{-1.0f};
  bool vertexColor = false;
  Material::Key key{nullptr, 0};
  uint64_t worldStamp = 0;
  bool mirrored = false;
  bool built = false;
  bool moves = false;  // made in its own space, placed by `pose`
  uint32_t pose = 0;
  // Looks that keep changing (a blinking colour) stream instead of joining
  // an arena: each change would leave a hole there.
  int lookChanges = 0;
  uint64_t lookChangedAt = 0;
  std::vector<WorldVertex> vertices;
  std::vector<uint32_t> indices;  // from 0
  int arena = -1;                 // resident: arena id and slot, else -1
  uint32_t slot = 0;
  uint64_t drawnIn = 0;     // the camera pass that draws it
  uint64_t passableIn = 0;  // the pass in which drawing it shows nothing wrong
};

// One kind of surface's resident geometry: slots in the order they joined
// (which follows the camera along a course, so the ones in view sit
// together), drawn in runs.
struct Arena {
  int id = 0;
  Material::Key key{nullptr, 0};
  TexturePtr texture;
  struct Slot {
    MeshCache* cache;  // nullptr once it left (a hole until compaction)
    uint32_t firstIndex, indexCount;
  };
  std::vector<Slot> slots;
  std::vector<WorldVertex> vertices;
  std::vector<uint32_t> indices;
  size_t liveIndices = 0, deadIndices = 0;
  size_t vertexCapacity = 0, indexCapacity = 0;  // of the GPU buffers
  size_t sentVertices = 0, sentIndices = 0;      // how much of it the GPU has
  bool whole = true;                             // send everything next frame
};

// A run may step over slots that are out of view (they draw nothing) when
// that costs fewer triangles than this; another draw call costs more.
constexpr uint32_t kBridgeIndices = 6000;
// A look that changed this recently (in frames) after its first one streams.
constexpr uint64_t kLookSettleFrames = 30;
// Still geometry out of view is sent ahead, nearest first, about this much a
// frame, so that a course is on the GPU before the camera gets there.
constexpr size_t kPrefetchBytes = 160 * 1024;

}  // namespace

TexturePtr textureAt(Engine& engine, const std::string& resourcePath) {
  Asset a = engine.service<Resources>().load(resourcePath);
  if (a.is<Texture>()) return a.as<Texture>();
  if (a.is<Sprite>()) return a.as<Sprite>()->texture;
  return nullptr;
}

// ---------------------------------------------------------------------------
// [SECTION] Service and registration
// ---------------------------------------------------------------------------
struct Renderer::Impl {
  std::vector<Renderable*> renderables;
  std::vector<Light*> lights;
  std::vector<RenderSettings*> settings;
  std::vector<std::pair<int, ParticleSource>> particleSources;
  int nextSource = 1;
  FrameData frame;
  TexturePtr dot = makeDot();
  std::unordered_map<const Renderable*, MeshCache> meshCache;
  std::unordered_map<std::string, TexturePtr> particleTextures;
  std::map<Material::Key, Arena> arenas;
  int nextArena = 1;
  std::vector<int> droppedArenas;
  // Pose rows of moving objects; row 0 is the identity of world-space ones.
  std::vector<PoseRow> poses{1};
  std::vector<uint32_t> freePoses;
  size_t poseCapacity = 0, poseFirst = SIZE_MAX, poseEnd = 0;
  bool poseResend = false;  // a new GPU context has none
  size_t streamVertexCapacity = 0, streamIndexCapacity = 0, uiVertexCapacity = 0;
  uint64_t frameNo = 0, passNo = 0;
  // Out-of-view meshes may still wait to be sent ahead (or renderers came).
  bool prefetchPending = true;
  uint64_t prefetchStamp = UINT64_MAX;
  size_t uploadBytes = 0;  // counted as the frame is handed over

  struct Item {
    Renderable* r;
    Bounds bounds;
    int layer;
    bool seen = false;
    MeshRenderer* mesh = nullptr;
    LineRenderer* line = nullptr;
    MeshCache* cache = nullptr;
    const Material* material = nullptr;
  };
  std::vector<Item> items;
  // Headless frames only look at renderers with visibility listeners: the
  // list is made again when components or renderers come or go.
  std::vector<Renderable*> listening;
  const Scene* listeningScene = nullptr;
  uint64_t listeningGeneration = 0;
  uint64_t registrations = 0, listeningRegistrations = UINT64_MAX;
  // The last frame was a visibility pass over every renderer, so those
  // without listeners are all marked unseen.
  bool othersUnseen = false;
  std::vector<ParticleBatch> particles;
  // Scratch for line ribbons.
  std::vector<Vec3> lv;
  std::vector<Color> lc;
  std::vector<uint32_t> lt;

  // Resident geometry (defined with the frame code below).
  void refresh(Item& it, RenderStats& stats);
  void evict(MeshCache& c);
  void join(MeshCache& c, const Material& mat);
  void compact(Arena& a);
  void drawResident(CameraPass& pass, const Material::Key& key, RenderStats& stats);
  uint32_t takePose();
  void setPose(uint32_t row, const Mat4& model);
  void handOver(FrameData& f);
  void emit(Item& it, const Vec3& eye, RenderStats& stats);
  void prefetch(const Vec3& eye, RenderStats& stats);
  static Material::Key keyOf(const Item& it);
};

Renderer::Renderer(Engine& engine) : engine_(engine), impl_(std::make_unique<Impl>()) {
  phase_ = engine_.addPhase(Phase::Render, [this] { render(); });
}

Renderer::~Renderer() {
  engine_.removePhase(phase_);
  // Components outlive nothing here: the scene is cleared before services go,
  // but unhook any that are left so their destructors do not call back.
  for (Renderable* r : impl_->renderables) r->renderer_ = nullptr;
  for (Light* l : impl_->lights) l->renderer_ = nullptr;
  for (RenderSettings* s : impl_->settings) s->renderer_ = nullptr;
  gpu_.reset();
}

template <class T>
static void eraseOne(std::vector<T*>& v, T* p) {
  auto it = std::find(v.begin(), v.end(), p);
  if (it != v.end()) v.erase(it);
}

void Renderer::add(Renderable* r) {
  impl_->renderables.push_back(r);
  ++impl_->registrations;
}
void Renderer::remove(Renderable* r) {
  eraseOne(impl_->renderables, r);
  ++impl_->registrations;
  auto it = impl_->meshCache.find(r);
  if (it == impl_->meshCache.end()) return;
  impl_->evict(it->second);
  if (it->second.pose) impl_->freePoses.push_back(it->second.pose);
  impl_->meshCache.erase(it);
}
void Renderer::add(Light* l) {
  impl_->lights.push_back(l);
}
void Renderer::remove(Light* l) {
  eraseOne(impl_->lights, l);
}
void Renderer::add(RenderSettings* s) {
  impl_->settings.push_back(s);
}
void Renderer::remove(RenderSettings* s) {
  eraseOne(impl_->settings, s);
}

int Renderer::addParticleSource(ParticleSource s) {
  impl_->particleSources.emplace_back(impl_->nextSource, std::move(s));
  return impl_->nextSource++;
}

void Renderer::removeParticleSource(int handle) {
  auto& v = impl_->particleSources;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == handle; }), v.end());
}

const RenderSettings* Renderer::activeSettings() const {
  for (auto it = impl_->settings.rbegin(); it != impl_->settings.rend(); ++it)
    if ((*it)->isActiveAndEnabled()) return *it;
  return nullptr;
}

const Light* Renderer::activeLight() const {
  for (auto it = impl_->lights.rbegin(); it != impl_->lights.rend(); ++it)
    if ((*it)->isActiveAndEnabled()) return *it;
  return nullptr;
}

Vec3 Renderer::sunDirection() const {
  if (const Light* l = activeLight()) return glm::normalize(l->transform().forward());
  // From above, in front of and a little to the left of a camera on +x
  // looking along -x: tops brightest, fronts lit, left faces in soft shade.
  return glm::normalize(Vec3(-0.45f, -0.78f, 0.45f));
}

TexturePtr Renderer::particleTexture(const std::string& path) {
  auto it = impl_->particleTextures.find(path);
  if (it != impl_->particleTextures.end()) return it->second;
  TexturePtr t;
  engine_.guard("particle texture " + path, [&] {
    t = textureLoader_ ? textureLoader_(path) : textureAt(engine_, path);
    if (!t) logWarning("particle texture \"" + path + "\" not found; drawn as soft dots");
  });
  // Kept even when null, so a missing texture is looked up once.
  impl_->particleTextures[path] = t;
  return t;
}

void Renderer::attachGpu(int samples) {
  if (gpu_) return;
  gpu_ = std::make_unique<GpuBackend>(samples);
  // A new context has none of the resident geometry yet.
  for (auto& [key, a] : impl_->arenas) a.whole = true;
  impl_->poseResend = true;
}
void Renderer::detachGpu() {
  gpu_.reset();
}

void Renderer::blitToScreen(int w, int h) {
  if (gpu_) gpu_->blitToScreen(w, h);
}

std::vector<uint8_t> Renderer::readPixels(int& width, int& height) {
  if (!gpu_) {
    width = height = 0;
    return {};
  }
  return gpu_->read(width, height);
}

Color Renderer::readPixel(int x, int y) {
  int w = 0, h = 0;
  auto px = readPixels(w, h);
  if (x < 0 || y < 0 || x >= w || y >= h) return Color(0.0f);
  const uint8_t* p = &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
  return Color(p[0], p[1], p[2], p[3]) / 255.0f;
}

// ---------------------------------------------------------------------------
// [SECTION] Geometry
// ---------------------------------------------------------------------------
namespace {

// Bakes a mesh's vertices with the material's colours: placed in the world
// by `model` (pose 0), or left in the mesh's own space for pose row `pose`.
void buildMesh(MeshCache& out, const Mesh& m, const Mat4& model, const Material& mat,
               uint32_t pose) {
  out.vertices.clear();
  out.indices.clear();
  size_t n = m.vertices.size();
  glm::mat3 m3(model);
  out.mirrored = glm::determinant(m3) < 0;
  if (n == 0 || m.triangles.size() < 3) return;
  glm::mat3 normalM = glm::transpose(glm::inverse(m3));
  bool vcol = mat.vertexColor && m.colors.size() == n;
  bool hasN = m.normals.size() == n, hasUv = m.uv.size() == n;
  uint8_t em[4];
  toBytes(mat.emission, em);
  uint8_t plain[4];
  toBytes(mat.color, plain);
  out.vertices.resize(n);
  for (size_t i = 0; i < n; ++i) {
    WorldVertex& v = out.vertices[i];
    if (pose == 0) {
      v.position = Vec3(model * Vec4(m.vertices[i], 1.0f));
      Vec3 nn = hasN ? normalM * m.normals[i] : Vec3(0, 1, 0);
      float l = glm::length(nn);
      v.normal = l > 1e-12f ? nn / l : Vec3(0, 1, 0);
    } else {
      // The vertex shader places and normalises these as the lines above do.
      v.position = m.vertices[i];
      v.normal = hasN ? m.normals[i] : Vec3(0, 1, 0);
    }
    v.pose = pose;
    if (vcol)
      toBytes(mat.color * m.colors[i], v.color);
    else
      std::copy(plain, plain + 4, v.color);
    std::copy(em, em + 4, v.emission);
    v.uv = hasUv ? m.uv[i] : Vec2(0.0f);
  }
  for (size_t t = 0; t + 2 < m.triangles.size(); t += 3) {
    uint32_t a = m.triangles[t], b = m.triangles[t + 1], c = m.triangles[t + 2];
    if (a >= n || b >= n || c >= n) continue;  // a bad index drops its triangle only
    if (out.mirrored) std::swap(b, c);
    out.indices.insert(out.indices.end(), {a, b, c});
  }
}

PoseRow poseRow(const Mat4& model) {
  glm::mat3 normalM = glm::transpose(glm::inverse(glm::mat3(model)));
  PoseRow p;
  for (int r = 0; r < 3; ++r) {
    p.model[r] = Vec4(model[0][r], model[1][r], model[2][r], model[3][r]);
    p.normal[r] = Vec4(normalM[0][r], normalM[1][r], normalM[2][r], 0.0f);
  }
  return p;
}

// Appends baked geometry to the frame's streamed buffer. Returns the triangles added.
int appendMesh(FrameData& f, const MeshCache& c) {
  uint32_t base = static_cast<uint32_t>(f.vertices.size());
  f.vertices.insert(f.vertices.end(), c.vertices.begin(), c.vertices.end());
  size_t first = f.indices.size();
  f.indices.resize(first + c.indices.size());
  for (size_t i = 0; i < c.indices.size(); ++i) f.indices[first + i] = base + c.indices[i];
  return static_cast<int>(c.indices.size() / 3);
}

// A buffer capacity that fits `needed`, grown by half again so that a
// buffer that keeps growing reallocates seldom.
size_t grownCapacity(size_t current, size_t needed, size_t least) {
  if (needed <= current) return current;
  return std::max({needed + needed / 2, least, current * 2});
}

int emitLine(FrameData& f, const LineRenderer& line, const Vec3& eye, std::vector<Vec3>& lv,
             std::vector<Color>& lc, std::vector<uint32_t>& lt) {
  lv.clear();
  lc.clear();
  lt.clear();
  line.buildRibbon(eye, lv, lc, lt);
  if (lt.empty()) return 0;
  uint32_t base = static_cast<uint32_t>(f.vertices.size());
  uint8_t em[4];
  toBytes(line.material.emission, em);
  for (size_t i = 0; i < lv.size(); ++i) {
    WorldVertex v;
    v.position = lv[i];
    Vec3 toEye = eye - lv[i];
    v.normal = glm::length(toEye) > 1e-6f ? glm::normalize(toEye) : Vec3(0, 0, -1);
    toBytes(line.material.color * lc[i], v.color);
    std::copy(em, em + 4, v.emission);
    v.uv = Vec2(0.5f);
    f.vertices.push_back(v);
  }
  for (uint32_t i : lt) f.indices.push_back(base + i);
  return static_cast<int>(lt.size() / 3);
}

int emitParticles(FrameData& f, ParticleBatch& b, const Vec3& eye, const Vec3& right,
                  const Vec3& up) {
  // Back to front within the system, so alpha blending layers correctly.
  std::sort(b.quads.begin(), b.quads.end(), [&](const ParticleQuad& a, const ParticleQuad& c) {
    return glm::length(a.position - eye) > glm::length(c.position - eye);
  });
  Vec3 facing = glm::normalize(glm::cross(right, up));
  for (const ParticleQuad& q : b.quads) {
    float h = q.size * 0.5f;
    float r = q.rotation * kDeg2Rad;
    Vec3 ax = (right * std::cos(r) + up * std::sin(r)) * h;
    Vec3 ay = (up * std::cos(r) - right * std::sin(r)) * h;
    uint32_t base = static_cast<uint32_t>(f.vertices.size());
    const Vec3 corners[4] = {q.position - ax - ay, q.position + ax - ay, q.position + ax + ay,
                             q.position - ax + ay};
    const Vec2 uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) {
      WorldVertex v;
      v.position = corners[i];
      v.normal = -facing;
      toBytes(q.color, v.color);
      v.emission[0] = v.emission[1] = v.emission[2] = 0;
      v.emission[3] = 255;
      v.uv = uvs[i];
      f.vertices.push_back(v);
    }
    f.indices.insert(f.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
  }
  return static_cast<int>(b.quads.size() * 2);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Frame
// ---------------------------------------------------------------------------
// Lines are flat ribbons turned to the eye: both faces draw.
Material::Key Renderer::Impl::keyOf(const Item& it) {
  Material::Key k = it.material->key();
  if (it.line) k.flags |= Material::kDoubleSided;
  return k;
}

namespace {

// Layers outside 0..31 have no bit in a mask: every camera sees them.
bool culledBy(const Camera& cam, int layer) {
  return layer >= 0 && layer < 32 && !(cam.cullingMask & (1u << layer));
}

// Opens a batch for what follows, or goes on with the last one when it has
// the same key and ends where the next indices begin (one call for both).
void openBatch(CameraPass& pass, const FrameData& f, Material::Key key, const TexturePtr& tex) {
  if (!pass.batches.empty() && pass.batches.back().key == key &&
      pass.batches.back().firstIndex + pass.batches.back().indexCount == f.indices.size())
    return;
  WorldBatch b;
  b.key = key;
  b.texture = tex;
  b.firstIndex = static_cast<uint32_t>(f.indices.size());
  pass.batches.push_back(b);
}

void closeBatch(CameraPass& pass, const FrameData& f) {
  if (pass.batches.empty()) return;
  WorldBatch& b = pass.batches.back();
  b.indexCount = static_cast<uint32_t>(f.indices.size()) - b.firstIndex;
  if (b.indexCount == 0) pass.batches.pop_back();
}

}  // namespace

void Renderer::render() {
  FrameData& f = impl_->frame;
  f.clear();
  stats_ = {};
  ++impl_->frameNo;
  impl_->uploadBytes = 0;
  f.width = std::max(engine_.screenWidth(), 1);
  f.height = std::max(engine_.screenHeight(), 1);
  float aspect = static_cast<float>(f.width) / static_cast<float>(f.height);
  setLook(f.look);

  bool visibilityPass = visibilityOnly && !gpu_;
  bool listenersOnly = gatherItems(visibilityPass);
  std::vector<Camera*> cameras = engine_.scene().findObjectsOfType<Camera>();
  std::stable_sort(cameras.begin(), cameras.end(),
                   [](Camera* a, Camera* b) { return a->depth < b->depth; });
  if (visibilityPass) {
    cullOnly(cameras, aspect);
    dispatchVisibility(listenersOnly);
    impl_->othersUnseen = true;
    return;
  }

  for (Impl::Item& it : impl_->items)
    if (it.mesh) impl_->refresh(it, stats_);
  for (auto& [key, a] : impl_->arenas)
    if (a.deadIndices > a.liveIndices && a.deadIndices > 30000) impl_->compact(a);
  gatherParticles();
  for (size_t i = 0; i < cameras.size(); ++i) drawCamera(*cameras[i], aspect, i == 0);
  if (!cameras.empty()) impl_->prefetch(cameras.front()->transform().position(), stats_);
  batchUi();
  impl_->handOver(f);
  stats_.drawCalls = stats_.worldDrawCalls + stats_.uiDrawCalls;

  if (gpu_) gpu_->draw(f);
  stats_.uploadBytes = gpu_ ? gpu_->uploadBytes() : impl_->uploadBytes;
  for (auto& [key, a] : impl_->arenas)
    stats_.residentBytes += a.vertexCapacity * sizeof(WorldVertex) + a.indexCapacity * 4;
  if (logThreshold() <= LogLevel::Debug && impl_->frameNo % 120 == 0)
    logDebug("render: " + std::to_string(stats_.drawCalls) + " draw calls, " +
             std::to_string(stats_.uploadBytes) + " bytes uploaded, " +
             std::to_string(stats_.residentBytes) + " bytes resident, " +
             std::to_string(stats_.triangles) + " triangles, " +
             std::to_string(stats_.meshRebuilds) + " meshes baked");
  dispatchVisibility();
}

// The level's look: sun, ambient, fog, sky.
void Renderer::setLook(FrameLook& look) const {
  RenderSettings defaults;
  const RenderSettings& rs = activeSettings() ? *activeSettings() : defaults;
  look.toSun = -sunDirection();
  const Light* light = activeLight();
  Color sun = light ? light->color * light->intensity : Light().color;
  look.sunLight = Vec3(sun);
  look.ambientSky = Vec3(rs.ambientColor);
  look.ambientGround = Vec3(rs.ambientGroundColor);
  look.fog = rs.fog;
  look.fogStart = rs.fogStart;
  look.fogEnd = std::max(rs.fogEnd, rs.fogStart + 1e-3f);
  look.sky = rs.sky;
  look.skyTop = Vec3(rs.skyTopColor);
  look.skyBottom = Vec3(rs.skyBottomColor);
  look.sunGlow = rs.sunGlow;
  look.vignette = std::clamp(rs.vignette, 0.0f, 1.0f);
}

// What could be drawn: enabled renderables with bounds (in a visibility-only
// frame, just those that someone listens to). True when the renderers left
// out were all unseen already, so that visibility need not walk them.
bool Renderer::gatherItems(bool visibilityPass) {
  Impl& I = *impl_;
  I.items.clear();
  bool listenersOnly = false;
  if (visibilityPass) {
    const Scene& scene = engine_.scene();
    uint64_t gen = scene.componentGeneration();
    listenersOnly = I.othersUnseen && &scene == I.listeningScene && gen == I.listeningGeneration &&
                    I.registrations == I.listeningRegistrations;
    if (!listenersOnly) {
      I.listening.clear();
      for (Renderable* r : I.renderables)
        if (r->hasVisibilityListeners()) I.listening.push_back(r);
      I.listeningScene = &scene;
      I.listeningGeneration = gen;
      I.listeningRegistrations = I.registrations;
    }
  }
  I.othersUnseen = false;
  for (Renderable* r : visibilityPass ? I.listening : I.renderables) {
    if (!r->isActiveAndEnabled()) continue;
    Impl::Item it{r, {}, r->sceneObject().layer()};
    if (!r->worldBounds(it.bounds)) continue;
    if (!visibilityPass) {
      it.mesh = dynamic_cast<MeshRenderer*>(r);
      it.line = it.mesh ? nullptr : dynamic_cast<LineRenderer*>(r);
      it.material = it.mesh ? &it.mesh->material : it.line ? &it.line->material : nullptr;
    }
    I.items.push_back(it);
  }
  return listenersOnly;
}

// A headless frame: which items some camera sees, and nothing drawn.
void Renderer::cullOnly(const std::vector<Camera*>& cameras, float aspect) {
  for (Camera* cam : cameras) {
    Frustum fr(cam->projection(aspect) * cam->view());
    for (Impl::Item& it : impl_->items) {
      if (culledBy(*cam, it.layer)) continue;
      if (fr.intersects(it.bounds)) it.seen = true;
    }
  }
}

// Every live particle system's quads, then the extra sources'.
void Renderer::gatherParticles() {
  Impl& I = *impl_;
  I.particles.clear();
  if (auto* ps = engine_.findService<ParticleService>()) {
    std::vector<LiveParticle> live;
    for (const Ref<ParticleSystem>& ref : ps->systems()) {
      ParticleSystem* sys = ref.get();
      if (!sys || !sys->isActiveAndEnabled() || sys->particleCount() == 0) continue;
      live.clear();
      sys->liveParticles(live);
      ParticleBatch b;
      b.blend = sys->blend;
      b.layer = sys->sceneObject().layer();
      if (!sys->texture.empty()) b.texture = particleTexture(sys->texture);
      b.quads.reserve(live.size());
      for (const LiveParticle& l : live)
        b.quads.push_back({l.position, l.size, l.color, l.rotation});
      I.particles.push_back(std::move(b));
    }
  }
  // No structured binding here: clang 14 cannot capture one in a lambda.
  for (auto& entry : I.particleSources) {
    auto& source = entry.second;
    engine_.guard("particle source", [&] { source(I.particles); });
  }
}

// One camera's pass: the opaque surfaces kind by kind (resident runs, then
// any that stream), transparent surfaces far to near, then particle systems
// far to near.
void Renderer::drawCamera(Camera& cam, float aspect, bool first) {
  Impl& I = *impl_;
  FrameData& f = I.frame;
  CameraPass pass;
  pass.view = cam.view();
  pass.projection = cam.projection(aspect);
  pass.eye = cam.transform().position();
  pass.background = cam.background;
  pass.clearColor = first;
  Frustum fr(pass.projection * pass.view);
  const uint64_t passNo = ++I.passNo;

  std::map<Material::Key, std::vector<Impl::Item*>> opaque;
  std::vector<std::pair<float, Impl::Item*>> transparent;
  for (Impl::Item& it : I.items) {
    if (culledBy(cam, it.layer)) continue;
    if (it.cache && it.cache->arena >= 0) it.cache->passableIn = passNo;
    if (!fr.intersects(it.bounds)) continue;
    it.seen = true;
    ++stats_.renderersDrawn;
    const Material* mat = it.material;
    if (!mat) continue;
    if (mat->transparent)
      transparent.emplace_back(glm::length(it.bounds.center - pass.eye), &it);
    else
      opaque[Impl::keyOf(it)].push_back(&it);
  }

  for (auto& [key, list] : opaque) {
    std::vector<Impl::Item*> streamed;
    for (Impl::Item* it : list) {
      MeshCache* c = it->cache;
      if (!c) {
        streamed.push_back(it);
        continue;
      }
      if (!c->built) {
        buildMesh(*c, *c->mesh, it->r->transform().localToWorld(), it->mesh->material,
                  c->moves ? c->pose : 0);
        c->built = true;
        ++stats_.meshRebuilds;
      }
      bool settled = c->lookChanges <= 1 || I.frameNo - c->lookChangedAt > kLookSettleFrames;
      if (c->arena < 0 && settled && !c->indices.empty()) I.join(*c, it->mesh->material);
      if (c->arena >= 0) {
        c->drawnIn = passNo;
        c->passableIn = passNo;
        stats_.triangles += static_cast<int>(c->indices.size() / 3);
      } else {
        streamed.push_back(it);
      }
    }
    I.drawResident(pass, key, stats_);
    if (streamed.empty()) continue;
    // Near to far, so the depth test rejects hidden pixels early.
    std::sort(streamed.begin(), streamed.end(), [&](Impl::Item* a, Impl::Item* b) {
      return glm::length(a->bounds.center - pass.eye) < glm::length(b->bounds.center - pass.eye);
    });
    openBatch(pass, f, key, streamed.front()->material->texture);
    for (Impl::Item* it : streamed) I.emit(*it, pass.eye, stats_);
    closeBatch(pass, f);
  }
  std::stable_sort(transparent.begin(), transparent.end(),
                   [](auto& a, auto& b) { return a.first > b.first; });
  for (auto& [dist, it] : transparent) {
    openBatch(pass, f, Impl::keyOf(*it), it->material->texture);
    I.emit(*it, pass.eye, stats_);
    closeBatch(pass, f);
  }
  drawParticles(cam, pass);

  stats_.worldDrawCalls += static_cast<int>(pass.batches.size());
  if (pass.clearColor && f.look.sky) ++stats_.worldDrawCalls;
  f.passes.push_back(std::move(pass));
}

// Streamed geometry: a mesh from its cache (made again when mesh, pose or
// colours changed), or a line's ribbon turned to the eye.
void Renderer::Impl::emit(Item& it, const Vec3& eye, RenderStats& stats) {
  if (it.cache) {
    MeshCache& c = *it.cache;
    if (!c.built) {
      buildMesh(c, *c.mesh, it.r->transform().localToWorld(), it.mesh->material,
                c.moves ? c.pose : 0);
      c.built = true;
      ++stats.meshRebuilds;
    }
    stats.triangles += appendMesh(frame, c);
  } else if (it.line) {
    stats.triangles += emitLine(frame, *it.line, eye, lv, lc, lt);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] Resident geometry
// ---------------------------------------------------------------------------
// A mesh renderer's cache against its mesh, look and pose this frame: a new
// look makes it again (and takes it out of its arena); the first move of a
// still object makes it again in its own space with a pose row, after which
// moves only rewrite that row.
void Renderer::Impl::refresh(Item& it, RenderStats& stats) {
  (void)stats;
  MeshRenderer& mr = *it.mesh;
  MeshCache& c = meshCache[&mr];
  it.cache = &c;
  MeshPtr m = mr.mesh();
  const Material& mat = mr.material;
  Material::Key key = mat.key();
  const Transform& t = mr.transform();
  uint64_t stamp = t.worldStamp();
  bool sameLook = c.mesh == m && c.meshVersion == m->version() && c.color == mat.color &&
                  c.emission == mat.emission && c.vertexColor == mat.vertexColor && c.key == key;
  if (!sameLook) {
    if (c.mesh) {
      ++c.lookChanges;
      c.lookChangedAt = frameNo;
    } else {
      c.lookChanges = 1;
    }
    evict(c);
    c.built = false;
    c.mesh = m;
    c.meshVersion = m->version();
    c.color = mat.color;
    c.emission = mat.emission;
    c.vertexColor = mat.vertexColor;
    c.key = key;
    c.worldStamp = stamp;
    if (c.moves) setPose(c.pose, t.localToWorld());
    return;
  }
  if (stamp == c.worldStamp) return;
  c.worldStamp = stamp;
  // Transparent surfaces are sorted and streamed each frame: baked in the world.
  if (mat.transparent) {
    c.built = false;
    return;
  }
  Mat4 model = t.localToWorld();
  if (!c.moves) {
    evict(c);
    c.built = false;
    c.moves = true;
    c.pose = takePose();
  } else if ((glm::determinant(glm::mat3(model)) < 0) != c.mirrored) {
    evict(c);  // its winding turns over
    c.built = false;
  }
  setPose(c.pose, model);
}

void Renderer::Impl::evict(MeshCache& c) {
  if (c.arena < 0) return;
  for (auto& [key, a] : arenas) {
    if (a.id != c.arena) continue;
    Arena::Slot& s = a.slots[c.slot];
    s.cache = nullptr;
    a.liveIndices -= s.indexCount;
    a.deadIndices += s.indexCount;
    break;
  }
  c.arena = -1;
}

void Renderer::Impl::join(MeshCache& c, const Material& mat) {
  auto [pos, made] = arenas.try_emplace(c.key);
  Arena& a = pos->second;
  if (made) {
    a.id = nextArena++;
    a.key = c.key;
  }
  if (!a.texture) a.texture = mat.texture;
  uint32_t base = static_cast<uint32_t>(a.vertices.size());
  Arena::Slot s{&c, static_cast<uint32_t>(a.indices.size()),
                static_cast<uint32_t>(c.indices.size())};
  a.vertices.insert(a.vertices.end(), c.vertices.begin(), c.vertices.end());
  for (uint32_t i : c.indices) a.indices.push_back(base + i);
  c.arena = a.id;
  c.slot = static_cast<uint32_t>(a.slots.size());
  a.slots.push_back(s);
  a.liveIndices += s.indexCount;
}

// Made again from the slots still in it, in their order.
void Renderer::Impl::compact(Arena& a) {
  std::vector<Arena::Slot> live;
  for (const Arena::Slot& s : a.slots)
    if (s.cache) live.push_back(s);
  a.slots.clear();
  a.vertices.clear();
  a.indices.clear();
  a.liveIndices = a.deadIndices = 0;
  for (const Arena::Slot& s : live) {
    s.cache->arena = -1;
    join(*s.cache, Material{});
  }
  a.whole = true;
}

// Runs of the slots this pass draws; a run steps over a few slots that are
// merely out of view, never over a hole or something this camera must not show.
void Renderer::Impl::drawResident(CameraPass& pass, const Material::Key& key, RenderStats& stats) {
  (void)stats;
  auto found = arenas.find(key);
  if (found == arenas.end()) return;
  Arena& a = found->second;
  const uint64_t p = passNo;
  bool open = false;
  uint32_t runFirst = 0, runEnd = 0, gap = 0;
  auto close = [&] {
    if (!open) return;
    WorldBatch b;
    b.key = key;
    b.texture = a.texture;
    b.firstIndex = runFirst;
    b.indexCount = runEnd - runFirst;
    b.arena = a.id;
    pass.batches.push_back(b);
    open = false;
  };
  for (const Arena::Slot& s : a.slots) {
    const MeshCache* c = s.cache;
    if (c && c->drawnIn == p) {
      if (open && gap > kBridgeIndices) close();
      if (!open) {
        open = true;
        runFirst = s.firstIndex;
      }
      runEnd = s.firstIndex + s.indexCount;
      gap = 0;
    } else if (open && c && c->passableIn == p) {
      gap += s.indexCount;
    } else {
      close();
    }
  }
  close();
}

// Out-of-view opaque meshes join their arenas ahead of the camera, nearest
// first, within a budget a frame (a mesh bigger than the whole budget goes
// alone). Those that turn out to move leave again at their first move.
void Renderer::Impl::prefetch(const Vec3& eye, RenderStats& stats) {
  if (!prefetchPending && prefetchStamp == registrations) return;
  prefetchStamp = registrations;
  std::vector<std::pair<float, Item*>> waiting;
  for (Item& it : items) {
    MeshCache* c = it.cache;
    if (!c || c->arena >= 0 || it.material->transparent || c->lookChanges > 1) continue;
    waiting.emplace_back(glm::length(it.bounds.center - eye), &it);
  }
  prefetchPending = !waiting.empty();
  std::sort(waiting.begin(), waiting.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t sent = 0;
  for (auto& [dist, it] : waiting) {
    MeshCache& c = *it->cache;
    size_t bytes = it->mesh->mesh()->vertices.size() * sizeof(WorldVertex) +
                   it->mesh->mesh()->triangles.size() * sizeof(uint32_t);
    if (sent > 0 && sent + bytes > kPrefetchBytes) break;
    if (!c.built) {
      buildMesh(c, *c.mesh, it->r->transform().localToWorld(), it->mesh->material,
                c.moves ? c.pose : 0);
      c.built = true;
      ++stats.meshRebuilds;
    }
    if (!c.indices.empty()) join(c, it->mesh->material);
    sent += bytes;
  }
}

uint32_t Renderer::Impl::takePose() {
  if (!freePoses.empty()) {
    uint32_t r = freePoses.back();
    freePoses.pop_back();
    return r;
  }
  poses.emplace_back();
  return static_cast<uint32_t>(poses.size() - 1);
}

void Renderer::Impl::setPose(uint32_t row, const Mat4& model) {
  poses[row] = poseRow(model);
  poseFirst = std::min<size_t>(poseFirst, row);
  poseEnd = std::max<size_t>(poseEnd, row + 1);
}

// What the GPU is to receive this frame, and its size in bytes.
void Renderer::Impl::handOver(FrameData& f) {
  size_t bytes = 0;
  for (auto it = arenas.begin(); it != arenas.end();) {
    Arena& a = it->second;
    if (a.slots.empty() || (a.liveIndices == 0 && a.deadIndices > 0)) {
      // Nothing of this kind is left: its buffers (and its texture) go.
      for (Arena::Slot& s : a.slots)
        if (s.cache) s.cache->arena = -1;
      if (!a.slots.empty() || a.sentVertices) f.arenaDrops.push_back(a.id);
      it = arenas.erase(it);
      continue;
    }
    ++it;
    // A grown arena is copied into its larger buffers on the GPU: only the
    // new tail is sent.
    size_t vcap = grownCapacity(a.vertexCapacity, a.vertices.size(), 4096);
    size_t icap = grownCapacity(a.indexCapacity, a.indices.size(), 8192);
    a.vertexCapacity = vcap;
    a.indexCapacity = icap;
    ArenaWrite w;
    w.arena = a.id;
    w.vertices = &a.vertices;
    w.indices = &a.indices;
    w.vertexCapacity = vcap;
    w.indexCapacity = icap;
    w.whole = a.whole;
    w.firstVertex = a.whole ? 0 : a.sentVertices;
    w.firstIndex = a.whole ? 0 : a.sentIndices;
    if (w.whole || w.firstVertex < a.vertices.size() || w.firstIndex < a.indices.size()) {
      bytes += (a.vertices.size() - w.firstVertex) * sizeof(WorldVertex) +
               (a.indices.size() - w.firstIndex) * sizeof(uint32_t);
      f.arenaWrites.push_back(w);
    }
    a.sentVertices = a.vertices.size();
    a.sentIndices = a.indices.size();
    a.whole = false;
  }

  size_t pcap = grownCapacity(poseCapacity, poses.size(), 64);
  if (pcap != poseCapacity || poseResend) {
    poseCapacity = pcap;
    poseFirst = 0;
    poseEnd = poses.size();
    poseResend = false;
  }
  f.poses = &poses;
  f.poseCapacity = poseCapacity;
  f.poseFirst = poseFirst == SIZE_MAX ? 0 : poseFirst;
  f.poseEnd = poseFirst == SIZE_MAX ? 0 : poseEnd;
  if (f.poseEnd > f.poseFirst) bytes += poses.size() * sizeof(PoseRow);
  poseFirst = SIZE_MAX;
  poseEnd = 0;

  streamVertexCapacity = grownCapacity(streamVertexCapacity, f.vertices.size(), 4096);
  streamIndexCapacity = grownCapacity(streamIndexCapacity, f.indices.size(), 8192);
  f.vertexCapacity = streamVertexCapacity;
  f.indexCapacity = streamIndexCapacity;
  bytes += f.vertices.size() * sizeof(WorldVertex) + f.indices.size() * sizeof(uint32_t);

  uiVertexCapacity = grownCapacity(uiVertexCapacity, f.uiVertices.size(), 1024);
  f.uiVertexCapacity = uiVertexCapacity;
  bytes += f.uiVertices.size() * sizeof(UiVertex);
  if (f.uiIndicesGrew) bytes += f.uiIndices.size() * sizeof(uint32_t);
  uploadBytes = bytes;
}

// Particles after the transparent surfaces, farthest system first.
void Renderer::drawParticles(Camera& cam, CameraPass& pass) {
  Impl& I = *impl_;
  Frustum fr(pass.projection * pass.view);
  Vec3 right = cam.transform().right(), up = cam.transform().up();
  std::vector<std::pair<float, ParticleBatch*>> systems;
  for (ParticleBatch& b : I.particles) {
    if (b.quads.empty()) continue;
    if (culledBy(cam, b.layer)) continue;
    Bounds bounds{b.quads[0].position, Vec3(0.0f)};
    float size = 0;
    for (auto& q : b.quads) {
      bounds.encapsulate(q.position);
      size = std::max(size, q.size);
    }
    bounds.extents += Vec3(size * 0.71f);  // a turned quad's half diagonal
    if (!fr.intersects(bounds)) continue;
    systems.emplace_back(glm::length(bounds.center - pass.eye), &b);
  }
  std::stable_sort(systems.begin(), systems.end(),
                   [](auto& a, auto& b) { return a.first > b.first; });
  for (auto& [dist, b] : systems) {
    const TexturePtr& tex = b->texture ? b->texture : I.dot;
    Material::Key k{tex.get(), Material::kTransparent | Material::kFog | Material::kDoubleSided};
    if (b->blend == ParticleBlend::Additive) k.flags |= Material::kAdditive;
    openBatch(pass, I.frame, k, tex);
    stats_.triangles += emitParticles(I.frame, *b, pass.eye, right, up);
    closeBatch(pass, I.frame);
  }
}

// The UI, last and in screen space: one call per run of quads that share a
// texture and a clip rectangle.
void Renderer::batchUi() {
  auto* ui = engine_.findService<UiDrawList>();
  if (!ui) return;
  FrameData& f = impl_->frame;
  uint32_t quads = 0;
  for (const UiQuad& q : ui->quads()) {
    bool same = !f.uiBatches.empty() && f.uiBatches.back().texture == q.texture &&
                f.uiBatches.back().clip == q.clip;
    if (!same) {
      UiBatch b;
      b.texture = q.texture;
      b.clip = q.clip;
      b.firstIndex = quads * 6;
      f.uiBatches.push_back(b);
    }
    for (const UiVertex& v : q.v) f.uiVertices.push_back(v);
    f.uiBatches.back().indexCount += 6;
    ++quads;
  }
  // Quads follow each other, so their indices are one pattern kept on the GPU.
  if (f.uiIndices.size() < quads * 6u) {
    uint32_t have = static_cast<uint32_t>(f.uiIndices.size() / 6);
    uint32_t want = std::max(quads + quads / 2, 256u);
    for (uint32_t k = have; k < want; ++k) {
      uint32_t b = k * 4;
      f.uiIndices.insert(f.uiIndices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    f.uiIndicesGrew = true;
  }
  stats_.uiDrawCalls = static_cast<int>(f.uiBatches.size());
}

void Renderer::dispatchVisibility(bool listenersOnly) {
  Impl& I = *impl_;
  // Renderers left out of the walk were unseen last frame and are now.
  const std::vector<Renderable*>& walk = listenersOnly ? I.listening : I.renderables;
  // Visibility: a renderable is visible while some camera draws it.
  struct Change {
    Ref<SceneObject> object;
    bool visible;
  };
  std::vector<Change> changes;
  for (Renderable* r : walk) r->seen_ = false;
  for (Impl::Item& it : I.items)
    if (it.seen) it.r->seen_ = true;
  for (Renderable* r : walk) {
    bool now = r->seen_;
    if (now == r->visible_) continue;
    r->visible_ = now;
    changes.push_back({Ref<SceneObject>(&r->sceneObject()), now});
  }
  for (const Change& c : changes) {
    SceneObject* o = c.object.get();
    if (!o) continue;
    std::vector<Ref<Component>> comps;
    for (auto& comp : o->components()) comps.emplace_back(comp.get());
    for (auto& ref : comps) {
      Component* comp = ref.get();
      if (!comp) continue;
      if (c.visible)
        engine_.invoke(*comp, "onBecameVisible", [&] { comp->onBecameVisible(); });
      else
        engine_.invoke(*comp, "onBecameInvisible", [&] { comp->onBecameInvisible(); });
    }
  }
}

}  // namespace gb
