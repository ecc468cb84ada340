// The GL ES 3 side of the renderer: programs, the offscreen target (with
// multisampling when asked), buffers, textures, and the frame's draw calls.
//
// [SECTION] Shaders
// [SECTION] Programs and textures
// [SECTION] Offscreen target
// [SECTION] Frame
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/render/frame.h"
#include "platform/render/gl.h"

namespace gb {
namespace {

// ---------------------------------------------------------------------------
// [SECTION] Shaders
// ---------------------------------------------------------------------------
// The sky colour in a world direction: the same function colours the sky and
// the fog, so distant hills dissolve into exactly the sky behind them.
const char* kSkyCommon = R"(
uniform vec3 uSkyTop;
uniform vec3 uSkyBottom;
uniform vec3 uToSun;
uniform vec3 uSunLight;
uniform float uSunGlow;
vec3 skyColor(vec3 d) {
  vec3 c = mix(uSkyBottom, uSkyTop, smoothstep(-0.04, 0.62, d.y));
  float s = max(dot(d, uToSun), 0.0);
  if (uSunGlow > 0.0 && s > 0.0) {
    float s4 = s * s * s * s;
    float s64 = s4 * s4;
    s64 *= s64;
    s64 *= s64;
    c += uSunLight * uSunGlow * (0.3 * s4 + 0.7 * s64);
  }
  return c;
}
)";

// Fragment-only helpers of the world and the sky.
const char* kScreenCommon = R"(
// Corners a little darker: draws the eye to the middle, as a finished game's
// camera does. uScreen.z is the strength.
uniform vec3 uScreen;
float vignette() {
  vec2 p = gl_FragCoord.xy / uScreen.xy * 2.0 - 1.0;
  p.x *= uScreen.x / uScreen.y * 0.75;
  return 1.0 - uScreen.z * smoothstep(0.35, 1.45, dot(p, p));
}
// Interleaved gradient noise: breaks up gradient banding on 8-bit targets.
float dither() {
  return (fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715)))) - 0.5) /
         255.0;
}
)";

// Software renderers shade every pixel on the CPU: there the fog's sky colour
// is worked out per vertex (it changes slowly across a triangle) and only the
// fog amount per pixel, which roughly halves the world's fragment cost.
const char* kVertexFogDefine = "#define VERTEX_FOG 1\n";

// No #version line here: init() puts it in front, followed by the optional VERTEX_FOG define and
// the sky function this body calls. A pose row is applied by dot products: a model row (1, 0, 0,
// 5) takes a point with x = 2 to x = 7. The sampler is marked highp because a sampler2D defaults
// to lowp, too coarse for positions. A normal that a pose flattens to nothing becomes straight up,
// since normalizing zero is undefined.
const char* kWorldVsBody = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec4 aEmission;
layout(location = 4) in vec2 aUv;
layout(location = 5) in uint aPose;
uniform mat4 uViewProj;
// Row r: the model matrix's three rows, then the normal matrix's (texels 0-5).
uniform highp sampler2D uPoses;
#ifdef VERTEX_FOG
uniform vec3 uEye;
out mediump vec3 vFogColor;
#endif
out highp vec3 vWorld;
out mediump vec3 vNormal;
out lowp vec4 vColor;
out lowp vec3 vEmission;
out mediump vec2 vUv;
void main() {
  vec3 pos = aPos;
  vec3 nrm = aNormal;
  if (aPose != 0u) {
    int r = int(aPose);
    vec4 p = vec4(aPos, 1.0);
    pos = vec3(dot(texelFetch(uPoses, ivec2(0, r), 0), p), dot(texelFetch(uPoses, ivec2(1, r), 0), p),
               dot(texelFetch(uPoses, ivec2(2, r), 0), p));
    nrm = vec3(dot(texelFetch(uPoses, ivec2(3, r), 0).xyz, aNormal),
               dot(texelFetch(uPoses, ivec2(4, r), 0).xyz, aNormal),
               dot(texelFetch(uPoses, ivec2(5, r), 0).xyz, aNormal));
    nrm = dot(nrm, nrm) > 1e-24 ? normalize(nrm) : vec3(0.0, 1.0, 0.0);
  }
  vWorld = pos;
  vNormal = nrm;
  vColor = aColor;
  vEmission = aEmission.rgb;
  vUv = aUv;
#ifdef VERTEX_FOG
  vec3 d = pos - uEye;
  vFogColor = skyColor(d * inversesqrt(max(dot(d, d), 1e-8)));
#endif
  gl_Position = uViewProj * vec4(pos, 1.0);
}
)";

// Default float precision is set to highp before the sky block is added. The sky uniforms are
// declared in both stages of this program, and GLSL ES requires the same precision for them in
// each.
const char* kWorldFsHead = R"(
precision highp float;
#ifdef VERTEX_FOG
in mediump vec3 vFogColor;
#endif
in highp vec3 vWorld;
in mediump vec3 vNormal;
in lowp vec4 vColor;
in lowp vec3 vEmission;
in mediump vec2 vUv;
uniform int uLit;
uniform int uFlat;
uniform int uFog;
uniform int uTextured;
uniform int uAdditive;
uniform int uRim;
uniform sampler2D uTex;
uniform vec3 uEye;
uniform vec3 uAmbSky;
uniform vec3 uAmbGround;
uniform vec2 uFogRange;
out vec4 oColor;
)";

// Colours are squared before lighting and square-rooted after it, as a cheap gamma. The wrapped
// sun gives 1 facing it, 0.2 side on and 0 from a cosine of -0.25 down. Flat shading takes the
// face normal from screen derivatives; its sign is unreliable, so normals are turned towards the
// eye. With fog from 40 to 220, a point 130 away is half fogged. Additive surfaces fade to black
// instead, because adding the sky's colour would brighten the sky behind them, and they skip the
// vignette for a similar reason: what lies behind already has it.
const char* kWorldFsBody = R"(
void main() {
  vec4 base = vColor;
  if (uTextured == 1) base *= texture(uTex, vUv);
  vec3 c = base.rgb;
  vec3 toEye = uEye - vWorld;
  float dist = max(length(toEye), 1e-4);
  if (uLit == 1) {
    vec3 n = vNormal;
    if (uFlat == 1) {
      vec3 f = cross(dFdx(vWorld), dFdy(vWorld));
      if (dot(f, f) > 1e-20) n = f;
    }
    n = normalize(n);
    if (dot(n, toEye) < 0.0) n = -n;
    // Soft light in (approximately) linear space: a wrapped sun and an
    // ambient that runs from the ground's colour below to the sky's above.
    // The ambient uniforms are already linear.
    float ndl = dot(n, uToSun);
    float diffuse = clamp(ndl * 0.8 + 0.2, 0.0, 1.0);
    vec3 light = mix(uAmbGround, uAmbSky, n.y * 0.5 + 0.5) + uSunLight * diffuse;
    c = sqrt(c * c * light);
    if (uRim == 1) {
      // A pale sky-lit edge on the silhouette: a racer reads against any road.
      float edge = 1.0 - clamp(dot(n, toEye / dist), 0.0, 1.0);
      c += vec3(0.80, 0.84, 0.90) * (edge * edge);
    }
  }
  c += vEmission;
  if (uFog == 1 && dist > uFogRange.x) {
    float f = smoothstep(uFogRange.x, uFogRange.y, dist);
    if (uAdditive == 1) c *= 1.0 - f;
#ifdef VERTEX_FOG
    else c = mix(c, vFogColor, f);
#else
    else c = mix(c, skyColor(-toEye / dist), f);
#endif
  }
  if (uAdditive == 0) c *= vignette();
  oColor = vec4(c + dither(), base.a);
}
)";

// One triangle made from the vertex number, with no buffers: ids 0, 1 and 2 give (-1,-1), (3,-1)
// and (-1,3), which covers the whole screen. z equals w, so depth is exactly 1, the cleared value,
// and the draw needs GL_LEQUAL to pass.
const char* kSkyVs = R"(#version 300 es
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);  // on the far plane: only where nothing was drawn
}
)";

// #version must be the very first thing in a shader, so it sits in this head and the shared blocks
// are joined on after it.
const char* kSkyFsHead = R"(#version 300 es
precision highp float;
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uEye;
out vec4 oColor;
)";

// Takes the pixel back to a world point on the far plane, then to a direction from the eye. The
// division by w is needed because the inverse of a perspective projection does not leave w at 1.
const char* kSkyFsBody = R"(
void main() {
  vec4 p = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 d = normalize(p.xyz / p.w - uEye);
  oColor = vec4(skyColor(d) * vignette() + dither(), 1.0);
}
)";

// Positions are pixels from the lower-left corner. On a screen 800 wide, x = 0 maps to -1, 400 to
// 0 and 800 to 1. uScreen is a vec2 here, unlike the vec3 of the world and sky programs.
const char* kUiVs = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// There is no untextured branch: a batch without a texture is drawn with the white pixel, which
// leaves the vertex colour as it is.
const char* kUiFs = R"(#version 300 es
precision mediump float;
in vec2 vUv;
in vec4 vColor;
uniform sampler2D uTex;
out vec4 oColor;
void main() { oColor = texture(uTex, vUv) * vColor; }
)";

// ---------------------------------------------------------------------------
// [SECTION] Programs and textures
// ---------------------------------------------------------------------------
GLuint compile(GLenum type, const std::string& src, const char* name) {
  // A failed compile is logged and the shader name is still returned; link() then fails as well
  // and logs under the same program name.
  GLuint s = GB_GLV(glCreateShader(type));
  const char* p = src.c_str();
  GB_GL(glShaderSource(s, 1, &p, nullptr));
  GB_GL(glCompileShader(s));
  GLint ok = 0;
  GB_GL(glGetShaderiv(s, GL_COMPILE_STATUS, &ok));
  if (!ok) {
    char buf[2048];
    GB_GL(glGetShaderInfoLog(s, sizeof buf, nullptr, buf));
    logError(std::string("shader ") + name + " does not compile: " + buf);
  }
  return s;
}

GLuint link(const std::string& vs, const std::string& fs, const char* name) {
  GLuint p = GB_GLV(glCreateProgram());
  GLuint v = compile(GL_VERTEX_SHADER, vs, name), f = compile(GL_FRAGMENT_SHADER, fs, name);
  GB_GL(glAttachShader(p, v));
  GB_GL(glAttachShader(p, f));
  GB_GL(glLinkProgram(p));
  GLint ok = 0;
  GB_GL(glGetProgramiv(p, GL_LINK_STATUS, &ok));
  if (!ok) {
    char buf[2048];
    GB_GL(glGetProgramInfoLog(p, sizeof buf, nullptr, buf));
    logError(std::string("shader program ") + name + " does not link: " + buf);
  }
  // Deleting an attached shader only marks it. GL frees it when the program goes, so shutdown()
  // has just the program to delete.
  GB_GL(glDeleteShader(v));
  GB_GL(glDeleteShader(f));
  return p;
}

struct TextureEntry {
  GLuint id = 0;
  // The Texture::version last sent; a different one on the texture means this copy is out of date.
  uint64_t version = 0;
  // The table is keyed by address, and a new texture may be given a dead one's address. An expired
  // owner tells the two apart without keeping the texture alive.
  std::weak_ptr<Texture> owner;
};

// A vertex array over its own vertex and index buffers, and how big they are.
struct GpuGeometry {
  GLuint vao = 0, vbo = 0, ibo = 0;
  // Counted in vertices and indices, not bytes.
  size_t vertexCapacity = 0, indexCapacity = 0;
};

}  // namespace

// Holds the GL names and what is known of their contents. init(), draw() and shutdown() all issue
// GL calls, so the context that made these names must be current for each.
struct GpuBackend::Impl {
  int samples = 0;
  // Read by init() when it builds the world program; setting it later changes nothing.
  bool vertexFog = false;
  GLuint world = 0, sky = 0, ui = 0;
  GpuGeometry stream;  // the frame's lines, particles and transparent surfaces
  std::unordered_map<int, GpuGeometry> arenas;
  GLuint uiVao = 0, uiVbo = 0, uiIbo = 0;
  // The index figure is the length of the pattern last sent, which draw() compares with the
  // frame's.
  size_t uiVertexCapacity = 0, uiIndexCapacity = 0;
  GLuint skyVao = 0;
  // A single white texel, bound wherever a batch has no usable texture.
  GLuint white = 0;
  // RGBA32F, six texels a row. Writing a texture that a frame still being
  // drawn reads makes the driver wait for that frame, so each change goes to
  // the next of three, whole.
  static constexpr int kPoseTextures = 3;
  GLuint poses[kPoseTextures] = {};
  size_t poseCapacity[kPoseTextures] = {};
  int poseTurn = 0;
  size_t uploadBytes = 0;  // sent to buffers and textures during the last draw
  std::unordered_map<const Texture*, TextureEntry> textures;
  // Offscreen target: `msFbo` draws (when multisampled), `fbo` holds the
  // resolved frame that is shown and read back.
  int w = 0, h = 0;
  GLuint msFbo = 0, msColor = 0, msDepth = 0;
  // `depth` exists only without multisampling; otherwise depth testing happens in msDepth.
  GLuint fbo = 0, color = 0, depth = 0;

  // Gives -1 for a uniform the linker dropped as unused, and glUniform calls ignore that location
  // without an error.
  GLint loc(GLuint prog, const char* name) { return GB_GLV(glGetUniformLocation(prog, name)); }

  GLuint texture(const TexturePtr& t) {
    // A texture with no size or too few bytes is drawn white, since GL would read past the end of
    // the pixels: 4 x 4 needs 64 bytes.
    if (!t || t->width <= 0 || t->height <= 0 ||
        t->rgba.size() < static_cast<size_t>(t->width) * t->height * 4)
      return white;
    TextureEntry& e = textures[t.get()];
    // The usual case: the same live texture at the version already sent, so nothing is uploaded.
    if (e.id != 0 && e.version == t->version && !e.owner.expired()) return e.id;
    // The marked rows are enough only if they cover the whole gap: marking began at the version
    // this copy has, and ended at the texture's present one. Any other history, or a row range
    // outside the image, falls through to the full upload.
    if (e.id != 0 && !e.owner.expired() && e.version == t->rowsSince &&
        t->rowsVersion == t->version && t->rowsFirst < t->rowsEnd && t->rowsFirst >= 0 &&
        t->rowsEnd <= t->height) {
      // Only some rows changed since this copy was sent.
      GB_GL(glBindTexture(GL_TEXTURE_2D, e.id));
      GB_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
      const size_t row = static_cast<size_t>(t->width) * 4;
      // Rows are the half-open range [rowsFirst, rowsEnd). For a texture 256 wide with rows 10 to
      // 14, the data starts at byte 10240 and 4096 bytes are sent.
      GB_GL(glTexSubImage2D(GL_TEXTURE_2D, 0, 0, t->rowsFirst, t->width, t->rowsEnd - t->rowsFirst,
                            GL_RGBA, GL_UNSIGNED_BYTE, t->rgba.data() + row * t->rowsFirst));
      uploadBytes += row * static_cast<size_t>(t->rowsEnd - t->rowsFirst);
      e.version = t->version;
      sent(*t);
      return e.id;
    }
    // An expired owner here means the address now belongs to another texture, so the old GL
    // texture is replaced. A live owner with new pixels keeps its name and gets new storage below.
    if (e.id == 0 || e.owner.expired()) {
      if (e.id) GB_GL(glDeleteTextures(1, &e.id));
      GB_GL(glGenTextures(1, &e.id));
    }
    e.version = t->version;
    e.owner = t;
    sent(*t);
    GB_GL(glBindTexture(GL_TEXTURE_2D, e.id));
    GB_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 1));
    GB_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA,
                       GL_UNSIGNED_BYTE, t->rgba.data()));
    uploadBytes += static_cast<size_t>(t->width) * t->height * 4;
    // The filter is read only in a full upload. It must be set at all because GL's default
    // minifying filter expects mipmaps, and with level 0 alone the texture would be incomplete.
    GLint filter = t->linearFilter ? GL_LINEAR : GL_NEAREST;
    GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter));
    GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter));
    GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
    return e.id;
  }

  // The GPU has this version now: rows marked from here on are sent alone.
  static void sent(Texture& t) {
    // Both versions now match the texture and the row range is empty, so the partial path stays
    // closed until new rows are marked.
    t.rowsSince = t.rowsVersion = t.version;
    t.rowsFirst = t.rowsEnd = 0;
  }

  // Runs at the start of a frame, so textures freed since the last one release their GPU memory
  // even if nothing looks them up again.
  void dropDeadTextures() {
    for (auto it = textures.begin(); it != textures.end();) {
      if (it->second.owner.expired()) {
        GB_GL(glDeleteTextures(1, &it->second.id));
        // erase() returns the next entry; advancing the erased iterator would be invalid.
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  // -------------------------------------------------------------------------
  // [SECTION] Offscreen target
  // -------------------------------------------------------------------------
  void releaseTarget() {
    // Names that were never made are 0, and GL skips zeros in these deletes, so this works on a
    // first call and with either target layout.
    GLuint fbos[] = {msFbo, fbo};
    GLuint rbs[] = {msColor, msDepth, color, depth};
    GB_GL(glDeleteFramebuffers(2, fbos));
    GB_GL(glDeleteRenderbuffers(4, rbs));
    msFbo = msColor = msDepth = fbo = color = depth = 0;
  }

  static void makeRb(GLuint& rb, int s, GLenum format, int w, int h) {
    GB_GL(glGenRenderbuffers(1, &rb));
    GB_GL(glBindRenderbuffer(GL_RENDERBUFFER, rb));
    if (s > 0)
      GB_GL(glRenderbufferStorageMultisample(GL_RENDERBUFFER, s, format, w, h));
    else
      GB_GL(glRenderbufferStorage(GL_RENDERBUFFER, format, w, h));
  }

  void ensureTarget(int nw, int nh) {
    // The size alone is not enough: without the fbo test, a first call or one after a release
    // could return with no target.
    if (nw == w && nh == h && fbo) return;
    releaseTarget();
    w = nw;
    h = nh;
    GB_GL(glGenFramebuffers(1, &fbo));
    GB_GL(glBindFramebuffer(GL_FRAMEBUFFER, fbo));
    // With multisampling this buffer is not drawn into; it receives the resolved picture at the
    // end of draw(), and is what read() and blitToScreen() use.
    makeRb(color, 0, GL_RGBA8, w, h);
    GB_GL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color));
    if (samples > 0) {
      GB_GL(glGenFramebuffers(1, &msFbo));
      GB_GL(glBindFramebuffer(GL_FRAMEBUFFER, msFbo));
      // Colour and depth must have the same sample count, or the frame buffer is incomplete.
      makeRb(msColor, samples, GL_RGBA8, w, h);
      GB_GL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      msColor));
      makeRb(msDepth, samples, GL_DEPTH_COMPONENT24, w, h);
      GB_GL(
          glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth));
    } else {
      makeRb(depth, 0, GL_DEPTH_COMPONENT24, w, h);
      GB_GL(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth));
    }
    // Checks the frame buffer bound last, which is the one the scene is drawn into: msFbo with
    // multisampling, fbo without. A failure is logged and the frame goes on.
    GLenum st = GB_GLV(glCheckFramebufferStatus(GL_FRAMEBUFFER));
    if (st != GL_FRAMEBUFFER_COMPLETE)
      logError("offscreen frame buffer is incomplete (status " + std::to_string(st) + ")");
  }

  void init() {
    // The version line comes first and the define second, so every block after them sees the
    // define.
    std::string version = "#version 300 es\n", tier = vertexFog ? kVertexFogDefine : "";
    world =
        link(version + tier + kSkyCommon + kWorldVsBody,
             version + tier + kWorldFsHead + kSkyCommon + kScreenCommon + kWorldFsBody, "world");
    sky = link(kSkyVs, std::string(kSkyFsHead) + kSkyCommon + kScreenCommon + kSkyFsBody, "sky");
    ui = link(kUiVs, kUiFs, "ui");

    stream = makeGeometry();
    GB_GL(glGenVertexArrays(1, &uiVao));
    GB_GL(glGenBuffers(1, &uiVbo));
    GB_GL(glGenBuffers(1, &uiIbo));
    // The vertex array records the element buffer and, for each attribute, the array buffer bound
    // at the time of the pointer call. Both buffers are therefore bound before the attributes are
    // described.
    GB_GL(glBindVertexArray(uiVao));
    GB_GL(glBindBuffer(GL_ARRAY_BUFFER, uiVbo));
    GB_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, uiIbo));
    const GLsizei us = sizeof(UiVertex);
    GB_GL(glEnableVertexAttribArray(0));
    GB_GL(glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, us, (void*)offsetof(UiVertex, position)));
    GB_GL(glEnableVertexAttribArray(1));
    GB_GL(glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, us, (void*)offsetof(UiVertex, uv)));
    GB_GL(glEnableVertexAttribArray(2));
    GB_GL(glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, us, (void*)offsetof(UiVertex, color)));

    // Has no attributes: the sky's vertices come from gl_VertexID, but its draw still binds a
    // vertex array of its own.
    GB_GL(glGenVertexArrays(1, &skyVao));
    GB_GL(glBindVertexArray(0));

    const uint8_t px[4] = {255, 255, 255, 255};
    GB_GL(glGenTextures(1, &white));
    GB_GL(glBindTexture(GL_TEXTURE_2D, white));
    GB_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px));
    GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
    GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
    // Only names for now; each texture gets its storage in upload(), the first time its turn
    // comes.
    GB_GL(glGenTextures(kPoseTextures, poses));
  }

  // The world's vertex layout over a new pair of buffers.
  static GpuGeometry makeGeometry() {
    GpuGeometry g;
    GB_GL(glGenVertexArrays(1, &g.vao));
    GB_GL(glGenBuffers(1, &g.vbo));
    GB_GL(glGenBuffers(1, &g.ibo));
    GB_GL(glBindVertexArray(g.vao));
    GB_GL(glBindBuffer(GL_ARRAY_BUFFER, g.vbo));
    GB_GL(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo));
    const GLsizei ws = sizeof(WorldVertex);
    auto floats = [&](GLuint i, GLint n, GLenum type, GLboolean norm, size_t offset) {
      GB_GL(glEnableVertexAttribArray(i));
      GB_GL(glVertexAttribPointer(i, n, type, norm, ws, reinterpret_cast<void*>(offset)));
    };
    floats(0, 3, GL_FLOAT, GL_FALSE, offsetof(WorldVertex, position));
    floats(1, 3, GL_FLOAT, GL_FALSE, offsetof(WorldVertex, normal));
    // Normalized bytes: 255 reaches the shader as 1.0. This keeps a colour at four bytes a vertex
    // instead of sixteen.
    floats(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(WorldVertex, color));
    floats(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(WorldVertex, emission));
    floats(4, 2, GL_FLOAT, GL_FALSE, offsetof(WorldVertex, uv));
    GB_GL(glEnableVertexAttribArray(5));
    GB_GL(glVertexAttribIPointer(5, 1, GL_UNSIGNED_INT, ws,
                                 reinterpret_cast<void*>(offsetof(WorldVertex, pose))));
    // Unbound so that a later element buffer bind does not alter this vertex array.
    GB_GL(glBindVertexArray(0));
    return g;
  }

  static void releaseGeometry(GpuGeometry& g) {
    GLuint bufs[] = {g.vbo, g.ibo};
    GB_GL(glDeleteBuffers(2, bufs));
    GB_GL(glDeleteVertexArrays(1, &g.vao));
    // Zeroed names and capacities make a second release harmless, since GL ignores deletes of 0.
    g = {};
  }

  // Sends [first, size) of `data` into `buffer` (bound to `target`); a
  // capacity other than the allocated one reallocates it first. Streamed
  // buffers are orphaned each time, so a frame never waits for the GPU to
  // finish reading the last one.
  template <class T>
  void send(GLenum target, GLuint buffer, size_t& allocated, size_t capacity,
            const std::vector<T>& data, size_t first, GLenum usage) {
    // For GL_ELEMENT_ARRAY_BUFFER this bind also changes the bound vertex array, so the caller
    // must have bound the one that owns `buffer`. `capacity` counts elements and must be at least
    // data.size().
    GB_GL(glBindBuffer(target, buffer));
    if (capacity != allocated || usage == GL_STREAM_DRAW) {
      GB_GL(glBufferData(target, static_cast<GLsizeiptr>(capacity * sizeof(T)), nullptr, usage));
      allocated = capacity;
    }
    // Nothing new past `first`. For 1000 indices with `first` at 900, the code below writes 400
    // bytes at offset 3600 and leaves the earlier ones alone, which is right only while the buffer
    // was not reallocated above.
    if (first >= data.size()) return;
    size_t bytes = (data.size() - first) * sizeof(T);
    GB_GL(glBufferSubData(target, static_cast<GLintptr>(first * sizeof(T)),
                          static_cast<GLsizeiptr>(bytes), data.data() + first));
    uploadBytes += bytes;
  }

  // A new `to` of `capacity` bytes holding the first `bytes` of `from`
  // (`target` is the kind of data both hold).
  static void copyInto(GLenum target, GLuint from, GLuint to, size_t bytes, size_t capacity) {
    GB_GL(glBindBuffer(target, to));
    GB_GL(glBufferData(target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STATIC_DRAW));
    if (bytes == 0) return;
    // The copy targets are separate binding points, so the bound vertex array keeps its element
    // buffer during the copy.
    GB_GL(glBindBuffer(GL_COPY_READ_BUFFER, from));
    GB_GL(glBindBuffer(GL_COPY_WRITE_BUFFER, to));
    GB_GL(glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                              static_cast<GLsizeiptr>(bytes)));
  }

  void upload(const FrameData& f) {
    // Drops come before writes, so an arena number that is dropped and written in the same frame
    // starts again with fresh buffers.
    for (int id : f.arenaDrops) {
      auto it = arenas.find(id);
      if (it == arenas.end()) continue;
      releaseGeometry(it->second);
      arenas.erase(it);
    }
    for (const ArenaWrite& w : f.arenaWrites) {
      auto it = arenas.find(w.arena);
      if (it == arenas.end()) it = arenas.emplace(w.arena, makeGeometry()).first;
      GpuGeometry& g = it->second;
      GB_GL(glBindVertexArray(0));
      if (w.whole) {
        // A zero capacity never matches a real one, so send() allocates new storage even when the
        // size stays the same.
        g.vertexCapacity = g.indexCapacity = 0;  // reallocate
      } else if (w.vertexCapacity != g.vertexCapacity || w.indexCapacity != g.indexCapacity) {
        // Grown: what the GPU has is copied there into larger buffers, so
        // only the new tail is sent.
        GpuGeometry n = makeGeometry();
        // Everything before firstVertex is already on the GPU. With 1000 vertices there and 50 new
        // ones, 1000 are copied between buffers and 50 are sent; the copy is not counted in
        // uploadBytes.
        copyInto(GL_ARRAY_BUFFER, g.vbo, n.vbo, w.firstVertex * sizeof(WorldVertex),
                 w.vertexCapacity * sizeof(WorldVertex));
        // Bound so that the new index buffer attaches to the new vertex array and not to another.
        GB_GL(glBindVertexArray(n.vao));
        copyInto(GL_ELEMENT_ARRAY_BUFFER, g.ibo, n.ibo, w.firstIndex * sizeof(uint32_t),
                 w.indexCapacity * sizeof(uint32_t));
        GB_GL(glBindVertexArray(0));
        // Recorded by hand because copyInto() allocated the buffers; send() then finds the
        // capacities equal and keeps the copied contents.
        n.vertexCapacity = w.vertexCapacity;
        n.indexCapacity = w.indexCapacity;
        releaseGeometry(g);
        g = n;
      }
      send(GL_ARRAY_BUFFER, g.vbo, g.vertexCapacity, w.vertexCapacity, *w.vertices, w.firstVertex,
           GL_STATIC_DRAW);
      // The element binding belongs to the vertex array.
      GB_GL(glBindVertexArray(g.vao));
      send(GL_ELEMENT_ARRAY_BUFFER, g.ibo, g.indexCapacity, w.indexCapacity, *w.indices,
           w.firstIndex, GL_STATIC_DRAW);
      GB_GL(glBindVertexArray(0));
    }
    if (!f.vertices.empty()) {
      GB_GL(glBindVertexArray(0));
      send(GL_ARRAY_BUFFER, stream.vbo, stream.vertexCapacity, f.vertexCapacity, f.vertices, 0,
           GL_STREAM_DRAW);
      GB_GL(glBindVertexArray(stream.vao));
      send(GL_ELEMENT_ARRAY_BUFFER, stream.ibo, stream.indexCapacity, f.indexCapacity, f.indices, 0,
           GL_STREAM_DRAW);
      GB_GL(glBindVertexArray(0));
    }
    if (f.poses && !f.poses->empty() && f.poseEnd > f.poseFirst) {
      // Moves on only when a pose changed, so poses[poseTurn] stays the newest set through frames
      // where nothing moves.
      poseTurn = (poseTurn + 1) % kPoseTextures;
      GB_GL(glActiveTexture(GL_TEXTURE1));
      GB_GL(glBindTexture(GL_TEXTURE_2D, poses[poseTurn]));
      // Each of the three has its own capacity. After a growth, each is reallocated when its own
      // turn comes.
      if (f.poseCapacity != poseCapacity[poseTurn]) {
        GB_GL(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 6, static_cast<GLsizei>(f.poseCapacity), 0,
                           GL_RGBA, GL_FLOAT, nullptr));
        // GL ES 3 does not filter 32-bit float textures; with a linear filter this one would be
        // incomplete and texelFetch could not read it.
        GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST));
        GB_GL(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST));
        poseCapacity[poseTurn] = f.poseCapacity;
      }
      GB_GL(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
      // The whole table goes, not just the changed rows, because this texture missed the changes
      // sent to the other two. Its width of 6 texels is one PoseRow: three model rows, then three
      // normal rows.
      GB_GL(glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 6, static_cast<GLsizei>(f.poses->size()),
                            GL_RGBA, GL_FLOAT, f.poses->data()));
      uploadBytes += f.poses->size() * sizeof(PoseRow);
      // texture() binds on whichever unit is active, so unit 0 must be active again before it is
      // next called.
      GB_GL(glActiveTexture(GL_TEXTURE0));
    }
  }

  void shutdown() {
    releaseTarget();
    for (auto& [k, e] : textures) GB_GL(glDeleteTextures(1, &e.id));
    textures.clear();
    GB_GL(glDeleteTextures(1, &white));
    GB_GL(glDeleteTextures(kPoseTextures, poses));
    releaseGeometry(stream);
    for (auto& [id, g] : arenas) releaseGeometry(g);
    arenas.clear();
    GLuint bufs[] = {uiVbo, uiIbo};
    GB_GL(glDeleteBuffers(2, bufs));
    GLuint vaos[] = {uiVao, skyVao};
    GB_GL(glDeleteVertexArrays(2, vaos));
    GB_GL(glDeleteProgram(world));
    GB_GL(glDeleteProgram(sky));
    GB_GL(glDeleteProgram(ui));
  }

  // -------------------------------------------------------------------------
  // [SECTION] Frame
  // -------------------------------------------------------------------------
  void lookUniforms(GLuint p, const FrameLook& look) {
    // glUniform calls act on the program in use, so the caller must have called glUseProgram(p)
    // first.
    GB_GL(glUniform3fv(loc(p, "uSkyTop"), 1, &look.skyTop[0]));
    GB_GL(glUniform3fv(loc(p, "uSkyBottom"), 1, &look.skyBottom[0]));
    GB_GL(glUniform3fv(loc(p, "uToSun"), 1, &look.toSun[0]));
    GB_GL(glUniform3fv(loc(p, "uSunLight"), 1, &look.sunLight[0]));
    GB_GL(glUniform1f(loc(p, "uSunGlow"), look.sunGlow));
    GB_GL(glUniform3f(loc(p, "uScreen"), static_cast<float>(w), static_cast<float>(h),
                      look.vignette));
  }

  int draw(const FrameData& f) {
    int calls = 0;
    uploadBytes = 0;
    // Done before any lookup, so this frame's batches do not meet entries of textures that have
    // died.
    dropDeadTextures();
    // A window with no area still gets a 1 x 1 target, which keeps the frame buffer valid and the
    // later divisions by its size defined.
    ensureTarget(std::max(f.width, 1), std::max(f.height, 1));
    GB_GL(glBindFramebuffer(GL_FRAMEBUFFER, samples > 0 ? msFbo : fbo));
    GB_GL(glViewport(0, 0, w, h));
    // A scissor left on would clip the clears below, as glClear obeys it.
    GB_GL(glDisable(GL_SCISSOR_TEST));
    GB_GL(glFrontFace(GL_CW));  // left-handed world: clockwise faces the viewer
    GB_GL(glCullFace(GL_BACK));
    GB_GL(glActiveTexture(GL_TEXTURE0));
    upload(f);
    // The poses stay on unit 1 for every world draw.
    GB_GL(glActiveTexture(GL_TEXTURE1));
    // Bound after upload(), which may have moved poseTurn on.
    GB_GL(glBindTexture(GL_TEXTURE_2D, poses[poseTurn]));
    GB_GL(glActiveTexture(GL_TEXTURE0));
    // upload() leaves vertex array 0 bound. From here on this must follow each bind in the world
    // passes, the sky's included, or a batch would be drawn from the wrong buffers.
    GLuint boundVao = 0;

    // Without a camera the target would still show the last frame, so it is cleared to black.
    if (f.passes.empty()) {
      GB_GL(glClearColor(0, 0, 0, 1));
      GB_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    }
    for (const CameraPass& pass : f.passes) {
      Mat4 viewProj = pass.projection * pass.view;
      // glClear writes depth only while the depth mask is on, and the sky or a transparent batch
      // of the previous pass leaves it off.
      GB_GL(glDepthMask(GL_TRUE));
      if (pass.clearColor) {
        GB_GL(glClearColor(pass.background.r, pass.background.g, pass.background.b, 1));
        GB_GL(glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
      } else {
        // A later camera keeps the picture so far but not its depth, so its objects land on top
        // however far away they are.
        GB_GL(glClear(GL_DEPTH_BUFFER_BIT));
      }
      // Starts true when no sky is due, so the checks below draw it at most once a pass: with an
      // empty pass, before the first transparent batch, or after the last batch.
      bool skyDrawn = !(pass.clearColor && f.look.sky);
      auto drawSky = [&] {
        // After the opaque world, at the far plane: the depth test leaves
        // only the uncovered pixels to shade.
        skyDrawn = true;
        GB_GL(glEnable(GL_DEPTH_TEST));
        GB_GL(glDepthFunc(GL_LEQUAL));
        GB_GL(glDisable(GL_BLEND));
        GB_GL(glDisable(GL_CULL_FACE));
        GB_GL(glDepthMask(GL_FALSE));
        GB_GL(glUseProgram(sky));
        lookUniforms(sky, f.look);
        // Undone without a separate inverse of view and projection; the shader needs just the
        // product to go from screen to world.
        Mat4 inv = glm::inverse(viewProj);
        GB_GL(glUniformMatrix4fv(loc(sky, "uInvViewProj"), 1, GL_FALSE, &inv[0][0]));
        GB_GL(glUniform3fv(loc(sky, "uEye"), 1, &pass.eye[0]));
        GB_GL(glBindVertexArray(skyVao));
        GB_GL(glDrawArrays(GL_TRIANGLES, 0, 3));
        ++calls;
        // Tells the batch loop that its vertex array is no longer the bound one.
        boundVao = skyVao;
        // The sky can come in the middle of the batches. Uniforms belong to their program, so the
        // world's values are still in place after the switch back.
        GB_GL(glUseProgram(world));
      };
      if (pass.batches.empty()) {
        if (!skyDrawn) drawSky();
        continue;
      }
      GB_GL(glEnable(GL_DEPTH_TEST));
      GB_GL(glDepthFunc(GL_LEQUAL));
      GB_GL(glUseProgram(world));
      lookUniforms(world, f.look);
      GB_GL(glUniformMatrix4fv(loc(world, "uViewProj"), 1, GL_FALSE, &viewProj[0][0]));
      GB_GL(glUniform3fv(loc(world, "uEye"), 1, &pass.eye[0]));
      // Squared to match the shader's squared colours, once here instead of per pixel: an ambient
      // of 0.5 becomes 0.25.
      Vec3 ambSky = f.look.ambientSky * f.look.ambientSky;
      Vec3 ambGround = f.look.ambientGround * f.look.ambientGround;
      GB_GL(glUniform3fv(loc(world, "uAmbSky"), 1, &ambSky[0]));
      GB_GL(glUniform3fv(loc(world, "uAmbGround"), 1, &ambGround[0]));
      GB_GL(glUniform2f(loc(world, "uFogRange"), f.look.fogStart, f.look.fogEnd));
      GB_GL(glUniform1i(loc(world, "uTex"), 0));
      GB_GL(glUniform1i(loc(world, "uPoses"), 1));
      // Looked up once a pass, since these are set again for each batch.
      GLint uLit = loc(world, "uLit"), uFlat = loc(world, "uFlat"), uFog = loc(world, "uFog"),
            uTex = loc(world, "uTextured"), uAdd = loc(world, "uAdditive"),
            uRim = loc(world, "uRim");
      for (const WorldBatch& b : pass.batches) {
        uint32_t k = b.key.flags;
        bool transparent = k & Material::kTransparent, additive = k & Material::kAdditive;
        // Transparent surfaces blend with what is already there, so the sky must be in place
        // first. Batches are drawn in the order given.
        if (transparent && !skyDrawn) drawSky();
        if (k & Material::kDoubleSided)
          GB_GL(glDisable(GL_CULL_FACE));
        else
          GB_GL(glEnable(GL_CULL_FACE));
        if (transparent) {
          GB_GL(glEnable(GL_BLEND));
          // Additive light is scaled by its alpha and added, and the target's alpha is kept.
          // Ordinary blending accumulates alpha: 0.5 over an opaque 1 gives 0.5 + 1 * 0.5 = 1, so
          // the picture stays opaque.
          if (additive)
            GB_GL(glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ZERO, GL_ONE));
          else
            GB_GL(glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                      GL_ONE_MINUS_SRC_ALPHA));
          // Still tested against depth but not written, so a transparent surface does not hide
          // another one drawn after it.
          GB_GL(glDepthMask(GL_FALSE));
        } else {
          GB_GL(glDisable(GL_BLEND));
          GB_GL(glDepthMask(GL_TRUE));
        }
        GB_GL(glUniform1i(uLit, (k & Material::kLit) ? 1 : 0));
        GB_GL(glUniform1i(uFlat, (k & Material::kFlat) ? 1 : 0));
        // Fog needs both the material's flag and the scene's setting.
        GB_GL(glUniform1i(uFog, (k & Material::kFog) && f.look.fog ? 1 : 0));
        GB_GL(glUniform1i(uRim, (k & Material::kRim) ? 1 : 0));
        GB_GL(glUniform1i(uTex, b.texture ? 1 : 0));
        GB_GL(glUniform1i(uAdd, additive ? 1 : 0));
        // May upload the texture here, on its first use or after a change, and those bytes count
        // towards this frame's uploadBytes.
        GB_GL(glBindTexture(GL_TEXTURE_2D, texture(b.texture)));
        GLuint vao = stream.vao;
        if (b.arena != kStreamed) {
          auto it = arenas.find(b.arena);
          if (it == arenas.end()) continue;  // never sent: nothing to draw
          vao = it->second.vao;
        }
        if (vao != boundVao) {
          GB_GL(glBindVertexArray(vao));
          boundVao = vao;
        }
        // firstIndex counts indices while GL wants a byte offset: 300 becomes 1200.
        GB_GL(glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_INT,
                             (void*)(static_cast<uintptr_t>(b.firstIndex) * sizeof(uint32_t))));
        ++calls;
      }
      if (!skyDrawn) drawSky();
    }

    if (!f.uiBatches.empty()) {
      // The UI ignores depth and is painted in batch order, so a later batch covers an earlier
      // one.
      GB_GL(glDisable(GL_DEPTH_TEST));
      GB_GL(glDepthMask(GL_FALSE));
      GB_GL(glDisable(GL_CULL_FACE));
      GB_GL(glEnable(GL_BLEND));
      GB_GL(glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                GL_ONE_MINUS_SRC_ALPHA));
      GB_GL(glUseProgram(ui));
      GB_GL(glUniform2f(loc(ui, "uScreen"), static_cast<float>(w), static_cast<float>(h)));
      GB_GL(glUniform1i(loc(ui, "uTex"), 0));
      GB_GL(glBindVertexArray(0));
      send(GL_ARRAY_BUFFER, uiVbo, uiVertexCapacity, f.uiVertexCapacity, f.uiVertices, 0,
           GL_STREAM_DRAW);
      // Bound before the indices are sent, because the element buffer bind goes into the current
      // vertex array.
      GB_GL(glBindVertexArray(uiVao));
      // The size test also catches a new backend, whose capacity is 0 though the frame says that
      // nothing grew.
      if (f.uiIndicesGrew || uiIndexCapacity != f.uiIndices.size()) {
        send(GL_ELEMENT_ARRAY_BUFFER, uiIbo, uiIndexCapacity, f.uiIndices.size(), f.uiIndices, 0,
             GL_STATIC_DRAW);
      }
      for (const UiBatch& b : f.uiBatches) {
        // A negative width, the default, means no clipping. A width of 0 does clip, and hides the
        // batch entirely. Fractions are cut off: 10.7 becomes 10.
        if (b.clip.z >= 0) {
          GB_GL(glEnable(GL_SCISSOR_TEST));
          GB_GL(glScissor(static_cast<GLint>(b.clip.x), static_cast<GLint>(b.clip.y),
                          static_cast<GLsizei>(std::max(b.clip.z, 0.0f)),
                          static_cast<GLsizei>(std::max(b.clip.w, 0.0f))));
        } else {
          GB_GL(glDisable(GL_SCISSOR_TEST));
        }
        GB_GL(glBindTexture(GL_TEXTURE_2D, texture(b.texture)));
        GB_GL(glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(b.indexCount), GL_UNSIGNED_INT,
                             (void*)(static_cast<uintptr_t>(b.firstIndex) * sizeof(uint32_t))));
        ++calls;
      }
      // Off before the resolve, since glBlitFramebuffer obeys the scissor and would copy just the
      // last clip rectangle.
      GB_GL(glDisable(GL_SCISSOR_TEST));
    }
    GB_GL(glBindVertexArray(0));
    GB_GL(glDepthMask(GL_TRUE));

    if (samples > 0) {
      GB_GL(glBindFramebuffer(GL_READ_FRAMEBUFFER, msFbo));
      GB_GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo));
      // Averages the samples into fbo. Source and target rectangles must be identical for a
      // multisampled source, and only colour is copied because fbo has no depth in this case.
      GB_GL(glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST));
    }
    GB_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
    return calls;
  }
};

GpuBackend::GpuBackend(int samples) : impl_(new Impl) {
  GLint maxSamples = 0;
  GB_GL(glGetIntegerv(GL_MAX_SAMPLES, &maxSamples));
  // Limited to 0 up to what the driver offers: with a limit of 4, a request for 8 gives 4 and -1
  // gives 0. It and vertexFog are set before init(), which builds the world program from the
  // latter.
  impl_->samples = std::min(std::max(samples, 0), static_cast<int>(maxSamples));
  impl_->vertexFog = gl::softwareRenderer();
  impl_->init();
}

GpuBackend::~GpuBackend() {
  // The GL names go before the memory that holds them, so the context must still be current here.
  impl_->shutdown();
  delete impl_;
}

int GpuBackend::draw(const FrameData& f) {
  return impl_->draw(f);
}

size_t GpuBackend::uploadBytes() const {
  return impl_->uploadBytes;
}

std::vector<uint8_t> GpuBackend::read(int& w, int& h) {
  w = impl_->w;
  h = impl_->h;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  // Before the first draw there is no target: the sizes come back as 0 with an empty vector.
  if (!impl_->fbo || px.empty()) {
    w = h = 0;
    return {};
  }
  GB_GL(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo));
  GB_GL(glPixelStorei(GL_PACK_ALIGNMENT, 1));
  // Waits until the GPU has finished the frame, so this is slow compared with draw().
  GB_GL(glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data()));
  GB_GL(glBindFramebuffer(GL_READ_FRAMEBUFFER, 0));
  // GL's first row is the bottom one.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 4);
  // Swaps rows from both ends towards the middle. With 5 rows, 0 and 4 then 1 and 3 change places,
  // and row 2 stays.
  for (int y = 0; y < h / 2; ++y) {
    uint8_t* a = px.data() + static_cast<size_t>(y) * w * 4;
    uint8_t* b = px.data() + static_cast<size_t>(h - 1 - y) * w * 4;
    std::memcpy(row.data(), a, row.size());
    std::memcpy(a, b, row.size());
    std::memcpy(b, row.data(), row.size());
  }
  return px;
}

void GpuBackend::blitToScreen(int dw, int dh) {
  // Nothing has been drawn yet, so the screen is left as it is.
  if (!impl_->fbo) return;
  GB_GL(glBindFramebuffer(GL_READ_FRAMEBUFFER, impl_->fbo));
  GB_GL(glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0));
  // Stretches the frame over the whole dw x dh area without keeping its proportions. Scaling is
  // allowed because fbo is single-sampled, even when the scene was drawn with multisampling.
  GB_GL(glBlitFramebuffer(0, 0, impl_->w, impl_->h, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT,
                          (dw == impl_->w && dh == impl_->h) ? GL_NEAREST : GL_LINEAR));
  GB_GL(glBindFramebuffer(GL_FRAMEBUFFER, 0));
}

}  // namespace gb
