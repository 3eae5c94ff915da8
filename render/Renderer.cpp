/*
 * Draws a frame in up to three steps: the scene's depth as the sun sees it, the camera's items lit
 * with that depth map, then the sky behind them. The constructor builds all programs, meshes and
 * the shadow target; Draw fills the two plans, UploadInstances packs both into one buffer, and
 * DrawRun points the instance attributes at one run's slice of it. LitFor picks the program
 * variant for a run, and the flags kept beside each variant save sending uniforms it already
 * holds. All of it, the destructor included, needs the GL context to be current.
 */
#include "render/Renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "render/PrimitiveMesh.h"

namespace kx {

namespace {

// Locations 0 to 2 are fed from the mesh buffer and 3 to 8 from the instance buffer, so they must
// match the constructor and DrawRun. The normal step by example: an axis scaled by 2 has squared
// length 4, so its normal component becomes 1 / 4 * 2 = 1/2, the inverse scale. Fog from 100 to
// 300 gives (150 - 100) / 200 = 0.25 at 150 metres.
const char* kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aPaint;
// One instance per draw item: its model matrix, colour + metallic, emission + gloss.
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
layout(location = 7) in vec4 aColor;
layout(location = 8) in vec4 aEmission;
uniform mat4 uViewProjection;
uniform mat4 uShadowMatrix;
uniform vec3 uCameraPosition;
uniform vec3 uFog; // start, end, on
out vec3 vWorld;
out vec3 vNormal;
#if SHADOWS
out vec4 vShadow;
#endif
out float vPaint;
out float vFog;
flat out vec4 vColor;
flat out vec4 vEmission;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    vec4 world = model * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    // A model matrix is a rotation times a scale, so its inverse transpose is the matrix itself
    // with each axis divided by its squared length: no per-vertex inverse.
    vec3 axes = vec3(dot(aModel0.xyz, aModel0.xyz), dot(aModel1.xyz, aModel1.xyz),
                     dot(aModel2.xyz, aModel2.xyz));
    vNormal = mat3(model) * (aNormal / max(axes, vec3(1e-12)));
#if SHADOWS
    vShadow = uShadowMatrix * world;
#endif
    // Fog by distance, per vertex: the ground is drawn in tiles, so across one the distance
    // changes too little from straight for the difference to show.
    vFog = uFog.z * clamp((length(uCameraPosition - vWorld.xyz) - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
    vPaint = aPaint;
    vColor = aColor;
    vEmission = aEmission;
    gl_Position = uViewProjection * world;
}
)";

// Compiled once per (shadows, surface, lights) set, so a pixel pays only for the pattern, the
// shadow look-up and the lights it shows: a software rasteriser runs both sides of every branch.
const char* kLitFragment = R"(
#define MAX_LIGHTS 8
in vec3 vWorld;
in vec3 vNormal;
#if SHADOWS
in vec4 vShadow;
#endif
in float vPaint;
in float vFog;
flat in vec4 vColor;
flat in vec4 vEmission;
uniform vec3 uSunDirection;
uniform vec3 uSunColor;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uCameraPosition;
uniform vec3 uFogColor;
uniform sampler2DShadow uShadowMap;
uniform vec3 uLightPosition[MAX_LIGHTS];
uniform vec3 uLightDirection[MAX_LIGHTS];
uniform vec3 uLightColor[MAX_LIGHTS];
uniform vec3 uLightShape[MAX_LIGHTS]; // 1 / range, cone ramp: scale and offset
out vec4 fragColor;
float Hash(vec2 p) { return fract(sin(dot(p, vec2(127.1, 311.7))) * 43758.5453); }
float SunVisible(vec3 n, vec3 toLight) {
#if SHADOWS
    vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
    if (p.x <= 0.0 || p.x >= 1.0 || p.y <= 0.0 || p.y >= 1.0 || p.z >= 1.0) return 1.0;
    float bias = 0.0015 + 0.003 * (1.0 - max(dot(n, toLight), 0.0));
    return texture(uShadowMap, vec3(p.xy, p.z - bias));
#else
    return 1.0;
#endif
}
void main() {
    vec3 base = mix(vec3(0.035), vColor.rgb, vPaint);
    float metallic = vColor.a;
    vec3 n = normalize(vNormal);
    vec3 toLight = -uSunDirection;
    vec3 toEye = normalize(uCameraPosition - vWorld);
    if (dot(n, toEye) < 0.0) n = -n; // thin shapes (planes) are lit from both sides
    vec3 glow = vEmission.rgb;
#if SURFACE == 1
    // Asphalt: a fine grain of stones, fixed to the world so it never swims.
    float g = Hash(floor(vWorld.xz * 9.0)) * 0.6 + Hash(floor(vWorld.xz * 2.3)) * 0.4;
    base *= 0.9 + 0.2 * g;
#elif SURFACE == 2
    if (abs(n.y) < 0.5) {
        // Building walls: rows of windows 3 m apart, a few of them lit from inside.
        vec2 w = vec2(dot(vWorld.xz, vec2(-n.z, n.x)), vWorld.y);
        vec2 cell = w / vec2(2.6, 3.2);
        vec2 f = fract(cell);
        float pane = step(0.22, f.x) * step(f.x, 0.78) * step(0.3, f.y) * step(f.y, 0.8)
                   * step(1.0, vWorld.y);
        float lit = step(0.82, Hash(floor(cell) + floor(vWorld.xz * 0.01)));
        base = mix(base, vec3(0.16, 0.2, 0.26), pane);
        glow += pane * lit * vec3(0.5, 0.42, 0.25);
    }
#endif
    float diffuse = max(dot(n, toLight), 0.0) * SunVisible(n, toLight);
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vec3 h = normalize(toLight + toEye);
    float gloss = vEmission.a * vPaint;
    float highlight = pow(max(dot(n, h), 0.0), mix(4.0, 256.0, gloss)) * mix(0.04, 1.0, metallic) * gloss * 4.0;
    vec3 highlightColor = mix(vec3(1.0), base, metallic);
    vec3 lights = vec3(0.0);
    // Only the lights that reach this run of instances (most pixels of a street pay for none),
    // as many as the program was built for: a loop of fixed length unrolls, where one of a length
    // known only when drawing costs a software rasteriser several times as much.
    for (int i = 0; i < LIGHTS; ++i) {
        vec3 d = uLightPosition[i] - vWorld;
        float inv = inversesqrt(max(dot(d, d), 1e-6));
        vec3 l = d * inv;
        float fall = clamp(1.0 - uLightShape[i].x / inv, 0.0, 1.0);
        // The cone's edge as a ramp from its rim to a quarter of the way in (a point light's
        // ramp is flat at 1), eased like smoothstep.
        float c = clamp(dot(-l, uLightDirection[i]) * uLightShape[i].y + uLightShape[i].z, 0.0, 1.0);
        lights += uLightColor[i] * (max(dot(n, l), 0.0) * fall * fall * c * c * (3.0 - 2.0 * c));
    }
    vec3 color = base * (ambient + uSunColor * diffuse + lights) * (1.0 - 0.5 * metallic)
               + highlightColor * uSunColor * highlight * step(0.0, dot(n, toLight)) * (diffuse > 0.0 ? 1.0 : 0.0) + glow;
    color = mix(color, uFogColor, vFog);
    fragColor = vec4(color, 1.0);
}
)";

// The frame's plan gives this pass only the items that cast shadows.
const char* kDepthVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 3) in vec4 aModel0;
layout(location = 4) in vec4 aModel1;
layout(location = 5) in vec4 aModel2;
layout(location = 6) in vec4 aModel3;
uniform mat4 uShadowViewProjection;
void main() {
    mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
    gl_Position = uShadowViewProjection * (model * vec4(aPosition, 1.0));
}
)";

// Depth is written without any shader output, and the shadow framebuffer has no colour attachment
// to write to.
const char* kDepthFragment = R"(
void main() {}
)";

// Vertex ids 0, 1 and 2 become (-1, -1), (3, -1) and (-1, 3), a triangle whose inside contains the
// whole -1..1 square. No attributes are read. With z and w both 1 the depth is exactly 1, the
// cleared value, which is why Draw switches to GL_LEQUAL for it.
const char* kSkyVertex = R"(
out vec2 vNdc;
void main() {
    // One triangle that covers the screen.
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Takes the pixel back to a world point on the far plane and uses the direction to it from the
// camera. Below the horizon t clamps to 0, leaving the plain horizon colour; the square root makes
// the sky colour rise fast, so a height of 0.25 is already an even mix.
const char* kSkyFragment = R"(
in vec2 vNdc;
uniform mat4 uInverseViewProjection;
uniform vec3 uCameraPosition;
uniform vec3 uSkyColor;
uniform vec3 uHorizonColor;
out vec4 fragColor;
void main() {
    vec4 far = uInverseViewProjection * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(far.xyz / far.w - uCameraPosition);
    float t = clamp(dir.y, 0.0, 1.0);
    fragColor = vec4(mix(uHorizonColor, uSkyColor, sqrt(t)), 1.0);
}
)";

// Puts the version line and the defines in front of the source, since GLSL wants #version before
// anything else; the sources therefore must not carry their own. `name` serves the error text. The
// caller owns the returned shader, and a failed one is deleted before the throw.
GLuint Compile(GLenum kind, const char* source, const std::string& defines, const char* name) {
    const GLuint s = glCreateShader(kind);
    const std::string head = "#version 330 core\n" + defines;
    // Passing null for the lengths makes GL read both strings up to their terminating zero. GL
    // copies them, so `head` may go when the function returns.
    const char* parts[] = {head.c_str(), source};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        glDeleteShader(s);
        throw std::runtime_error(std::string("renderer: shader ") + name +
                                 " did not compile: " + log);
    }
    return s;
}

// Both stages get the same defines, which keeps their interfaces in step: vShadow must be present
// in both or in neither. The caller owns the returned program.
GLuint Link(const char* vs, const char* fs, const char* name, const std::string& defines = {}) {
    const GLuint v = Compile(GL_VERTEX_SHADER, vs, defines, name),
                 f = Compile(GL_FRAGMENT_SHADER, fs, defines, name);
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // A shader still attached to a program is just marked here; GL frees it when the program is
    // deleted.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        // The log has to be fetched before the program is deleted, as it goes with it.
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        glDeleteProgram(p);
        throw std::runtime_error(std::string("renderer: program ") + name +
                                 " did not link: " + log);
    }
    return p;
}

// Sets a uniform of the program in use, so `p` must be current already. The name is looked up on
// each call, which suits the sky's few uniforms; the lit programs keep their locations instead. A
// name the program lacks gives -1, which GL ignores.
void SetVec3(GLuint p, const char* name, float x, float y, float z) {
    glUniform3f(glGetUniformLocation(p, name), x, y, z);
}
void SetColor(GLuint p, const char* name, Color c) { SetVec3(p, name, c.r, c.g, c.b); }

/// The sun's view of the ground around `focus`: an orthographic box `half` metres each side.
Mat4 SunViewProjection(Vec3 sunDirection, Vec3 focus, float half) {
    // Normalised here because the eye is placed by distance along this direction.
    const Vec3 dir = sunDirection.Normalized();
    // The view needs an up vector that isn't parallel to its direction. Within about 18 degrees of
    // vertical (cosine 0.95) world up comes too close to that, so z takes over.
    const Vec3 up = std::fabs(dir.y) > 0.95f ? Vec3{0, 0, 1} : Vec3::Up();
    // The eye sits half of this, 200 m, back from the focus against the light. With the near plane
    // at 1 and the far at 400, the box reaches from 199 m before the focus to 200 m past it.
    const float depth = 400;
    return Mat4::Ortho(-half, half, -half, half, 1, depth) *
           Mat4::LookAt(focus - dir * (depth * 0.5f), focus, up);
}

}  // namespace

/// What one visible instance gives the shaders: the model matrix, colour + metallic, emission +
/// gloss.
struct Renderer::Instance {
    // Uploaded as raw bytes, so field order and size are the attribute layout: 16 + 4 + 4 floats,
    // 96 bytes. Each four floats of the model feed one column in the vertex shader.
    std::array<float, 16> model;
    float color[4];
    float emission[4];
};

/// Where a lit program keeps its uniforms, looked up once.
struct Renderer::LitUniforms {
    // The constructor fills these by position, so a new or moved field must be matched there. A
    // uniform that a variant compiles out, such as shadowMatrix without SHADOWS, has location -1
    // and setting it does nothing.
    int viewProjection, shadowMatrix, shadowMap, cameraPosition, sunDirection, sunColor, ambientSky,
        ambientGround, fogColor, fog;
    // Indexed by the shader's light slot, not by the light's place in the scene's list.
    std::array<int, kMaxLights> lightPosition, lightDirection, lightColor, lightShape;
};

// One compiled variant and what its uniforms currently hold. GL keeps uniforms per program, so
// they survive switching to another variant and back within a frame.
struct Renderer::LitProgram {
    uint32_t program = 0;
    LitUniforms uniforms{};
    /// Whether this frame's uniforms are set, and whose lights the program holds.
    bool frameSet = false;
    // A bit mask over the scene's light list. It means something only while frameSet is true,
    // since the next frame may have other lights behind the same bits.
    uint32_t lights = 0;
};

// The table is laid out by shadows, then surface, then light count. With N = kMaxLights + 1 and 3
// surfaces, shadows on, surface 2 and 4 lights give (3 + 2) * N + 4. The clamp keeps an odd light
// count inside its own row.
Renderer::LitProgram& Renderer::LitFor(bool shadows, SurfaceDetail surface, int lights) {
    return (
        *litPrograms_)[size_t(((shadows ? 1 : 0) * kSurfaces + int(surface)) * (kMaxLights + 1) +
                              std::clamp(lights, 0, kMaxLights))];
}

// Builds all the lit variants up front, so no frame stops to compile one. The shader's MAX_LIGHTS
// must not be smaller than kMaxLights, because LIGHTS runs up to the latter and indexes arrays
// sized by the former.
Renderer::Renderer() : litPrograms_(std::make_unique<std::array<LitProgram, kLitPrograms>>()) {
    for (int shadows = 0; shadows < 2; ++shadows)
        for (int surface = 0; surface < kSurfaces; ++surface)
            for (int lights = 0; lights <= kMaxLights; ++lights) {
                // The defines are written as numbers because the shaders test them with #if, where
                // SHADOWS 0 has to count as off.
                const GLuint p = Link(kLitVertex, kLitFragment, "lit",
                                      "#define SHADOWS " + std::to_string(shadows) +
                                          "\n#define SURFACE " + std::to_string(surface) +
                                          "\n#define LIGHTS " + std::to_string(lights) + "\n");
                LitProgram& lit = LitFor(shadows != 0, SurfaceDetail(surface), lights);
                lit.program = p;
                LitUniforms& u = lit.uniforms;
                auto at = [&](const std::string& name) {
                    return glGetUniformLocation(p, name.c_str());
                };
                // The order here follows the fields of LitUniforms exactly. The four empty lists
                // are the light arrays, filled below.
                u = {at("uViewProjection"),
                     at("uShadowMatrix"),
                     at("uShadowMap"),
                     at("uCameraPosition"),
                     at("uSunDirection"),
                     at("uSunColor"),
                     at("uAmbientSky"),
                     at("uAmbientGround"),
                     at("uFogColor"),
                     at("uFog"),
                     {},
                     {},
                     {},
                     {}};
                // An array element is looked up by its full name, such as uLightPosition[3].
                // Elements beyond the variant's LIGHTS may be compiled out and come back as -1.
                for (int i = 0; i < kMaxLights; ++i) {
                    const std::string index = "[" + std::to_string(i) + "]";
                    u.lightPosition[size_t(i)] = at("uLightPosition" + index);
                    u.lightDirection[size_t(i)] = at("uLightDirection" + index);
                    u.lightColor[size_t(i)] = at("uLightColor" + index);
                    u.lightShape[size_t(i)] = at("uLightShape" + index);
                }
            }
    depthProgram_ = Link(kDepthVertex, kDepthFragment, "depth");
    skyProgram_ = Link(kSkyVertex, kSkyFragment, "sky");
    // Stays empty: the sky's vertices come from their ids, but a core profile still refuses to
    // draw without a vertex array bound.
    glGenVertexArrays(1, &skyVao_);
    glGenBuffers(1, &instanceVbo_);
    // Slot s holds shape s, because DrawRun indexes meshes_ with the run's shape. kShapes
    // therefore has to keep up with the shapes in use.
    for (int s = 0; s < kShapes; ++s) {
        const MeshData data = BuildPrimitiveMesh(PrimitiveShape(s));
        Mesh& m = meshes_[size_t(s)];
        glGenVertexArrays(1, &m.vao);
        glBindVertexArray(m.vao);
        glGenBuffers(1, &m.vbo);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size() * sizeof(MeshVertex)),
                     data.vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &m.ibo);
        // The index buffer binding is stored in the bound vertex array, so this must come after
        // glBindVertexArray. The vertex buffer is captured differently, by the
        // glVertexAttribPointer calls below.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * sizeof(uint32_t)),
                     data.indices.data(), GL_STATIC_DRAW);
        const auto stride = GLsizei(sizeof(MeshVertex));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(MeshVertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(MeshVertex, paint)));
        // Instance attributes advance once per instance rather than per vertex. Their pointers
        // aren't set here, since they depend on where a run starts; DrawRun sets them before each
        // draw.
        for (GLuint loc = 3; loc <= 8; ++loc) {
            glEnableVertexAttribArray(loc);
            glVertexAttribDivisor(loc, 1);
        }
        m.indexCount = int(data.indices.size());
    }
    // Unbound so that later buffer bindings can't change the last mesh's vertex array.
    glBindVertexArray(0);

    glGenTextures(1, &shadowTexture_);
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    // Allocates storage without contents; Draw clears it before use. At 1024 texels over 2 * 70 m,
    // one texel covers about 14 cm.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    // With comparison on, linear filtering lets the GPU blend the results of neighbouring texels,
    // which softens the shadow's edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The shader reads this texture as a sampler2DShadow, which needs comparison mode. A look-up
    // gives 1 (lit) where the biased depth is less than or equal to the stored one, and 0 behind a
    // caster.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture_, 0);
    // There is no colour attachment, so drawing to and reading from colour are both switched off;
    // otherwise the framebuffer may count as incomplete.
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    const GLenum fbo = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The status is already read, so the default framebuffer is restored before a possible throw.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (fbo != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("renderer: the shadow map framebuffer is incomplete (" +
                                 std::to_string(fbo) + ")");
    // GL keeps errors until they are asked for, so this one check covers the calls above. An error
    // left pending from before the constructor would show up here too.
    if (const GLenum err = glGetError(); err != GL_NO_ERROR)
        throw std::runtime_error("renderer: GL error " + std::to_string(err) + " building meshes");
}

// GL ignores the name 0 in these calls, so a slot that was never filled does no harm.
Renderer::~Renderer() {
    for (Mesh& m : meshes_) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteFramebuffers(1, &shadowFbo_);
    glDeleteTextures(1, &shadowTexture_);
    glDeleteBuffers(1, &instanceVbo_);
    glDeleteVertexArrays(1, &skyVao_);
    for (const LitProgram& lit : *litPrograms_) glDeleteProgram(lit.program);
    glDeleteProgram(depthProgram_);
    glDeleteProgram(skyProgram_);
}

// Needs both plans finished for this frame, made from this same `view`, since their items are
// indices into it. An item seen by the camera and the sun is written twice, once for each pass.
void Renderer::UploadInstances(const SceneView& view) {
    // Both passes share one buffer: the camera's instances, then the sun's.
    instances_.resize(cameraPlan_.instances.size() + shadowPlan_.instances.size());
    // Runs on across both plans, so the sun's first instance lands at the camera plan's size, the
    // base that Draw passes for the shadow pass.
    size_t i = 0;
    for (const DrawPlan* plan : {&cameraPlan_, &shadowPlan_})
        for (const VisibleItem& v : plan->instances) {
            const DrawItem& d = view.items[size_t(v.item)];
            Instance& in = instances_[i++];
            // The matrix comes from the plan and not from the item, because the plan may place an
            // item in pieces, such as the ground's tiles.
            in.model = v.model.m;
            in.color[0] = d.color.r, in.color[1] = d.color.g, in.color[2] = d.color.b;
            in.color[3] = d.metallic;
            in.emission[0] = d.emission.r, in.emission[1] = d.emission.g;
            in.emission[2] = d.emission.b, in.emission[3] = d.gloss;
        }
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // Replacing the whole store each frame lets the driver hand out fresh memory instead of
    // waiting for draws that still read the old one.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances_.size() * sizeof(Instance)),
                 instances_.data(), GL_STREAM_DRAW);
}

// Draws one run with whatever program is in use. `base` is where the pass's instances begin in the
// shared buffer: 0 for the camera, the camera's instance count for the sun. In the shadow pass
// culling stays as Draw set it.
void Renderer::DrawRun(const DrawPlan::Run& run, int base, bool shadowPass) {
    const Mesh& m = meshes_[size_t(run.shape)];
    glBindVertexArray(m.vao);
    // The pointer calls below record the buffer bound at that moment, so this binding must come
    // before them.
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // GL 3.3 has no base instance: the run's start goes into the attribute offsets.
    const size_t start = size_t(base + run.first) * sizeof(Instance);
    // By example, base 10 and first 5 start at 15 * 96 = 1440 bytes: the matrix columns at 1440,
    // 1456, 1472 and 1488, the colour at 1504 and the emission at 1520.
    const auto stride = GLsizei(sizeof(Instance));
    for (GLuint k = 0; k < 4; ++k)
        glVertexAttribPointer(3 + k, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(start + k * 4 * sizeof(float)));
    glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(start + offsetof(Instance, color)));
    glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(start + offsetof(Instance, emission)));
    // A plane is seen from both sides (the ground from below a ramp).
    if (!shadowPass && run.shape == PrimitiveShape::Plane)
        glDisable(GL_CULL_FACE);
    else if (!shadowPass)
        glEnable(GL_CULL_FACE);
    glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr, run.count);
    ++drawCalls_;
}

// Leaves `p` in use, which SetRunLights and DrawRun then rely on. The sun direction must have unit
// length, because the shader negates it without normalising.
void Renderer::SetLitUniforms(uint32_t p, const LitUniforms& u, const SceneLook& look,
                              const Mat4& vp, const Mat4& shadowMatrix, Vec3 eye) {
    glUseProgram(p);
    glUniformMatrix4fv(u.viewProjection, 1, GL_FALSE, vp.Data());
    // From world to the shadow map's 0..1 texture space happens in the shader (* 0.5 + 0.5).
    glUniformMatrix4fv(u.shadowMatrix, 1, GL_FALSE, shadowMatrix.Data());
    // The texture unit, not the texture's name: Draw binds the shadow map to unit 0.
    glUniform1i(u.shadowMap, 0);
    glUniform3f(u.cameraPosition, eye.x, eye.y, eye.z);
    glUniform3f(u.sunDirection, look.sunDirection.x, look.sunDirection.y, look.sunDirection.z);
    auto colour = [](int at, Color c) { glUniform3f(at, c.r, c.g, c.b); };
    colour(u.sunColor, look.sunColor);
    colour(u.ambientSky, look.ambientSky);
    colour(u.ambientGround, look.ambientGround);
    colour(u.fogColor, look.fogColor);
    // The last number multiplies the fog amount in the shader, so 0 turns fog off without another
    // program variant.
    glUniform3f(u.fog, look.fogStart, look.fogEnd, look.fog ? 1.0f : 0.0f);
}

// Packs the masked lights into the leading slots: mask 1010 in binary puts lights 1 and 3 into
// slots 0 and 1. The variant loops over as many slots as the mask has bits, so each bit must name
// a light in the list. Slots past those aren't read. The program must be in use.
void Renderer::SetRunLights(const LitUniforms& u, const SceneLook& look, uint32_t mask) {
    int n = 0;
    for (int i = 0; i < kMaxLights && i < int(look.lights.size()); ++i) {
        if (!(mask & (1u << i))) continue;
        const PointLight& l = look.lights[size_t(i)];
        const auto slot = size_t(n++);
        glUniform3f(u.lightPosition[slot], l.position.x, l.position.y, l.position.z);
        glUniform3f(u.lightDirection[slot], l.direction.x, l.direction.y, l.direction.z);
        glUniform3f(u.lightColor[slot], l.color.r, l.color.g, l.color.b);
        // The cone ramps from 0 at cos = cosHalfAngle to 1 a quarter of the way to the axis.
        float scale = 0, offset = 1;
        // At -1 there is no cone: scale 0 and offset 1 make the ramp 1 in all directions.
        if (l.cosHalfAngle > -1) {
            // For a cosine of 0.8, soft is 0.05, scale 20 and offset -16, so the ramp is 0 at 0.8
            // and 1 at 0.85. The lower bound avoids dividing by zero for a cone of no width.
            const float soft = std::max(0.25f * (1 - l.cosHalfAngle), 1e-4f);
            scale = 1 / soft, offset = -l.cosHalfAngle / soft;
        }
        // The shader multiplies this by the distance: with a range of 20, a light 5 m away gives 1
        // - 0.25 = 0.75, squared to 0.56.
        glUniform3f(u.lightShape[slot], 1 / std::max(l.range, 1e-4f), scale, offset);
    }
}

void Renderer::Draw(const SceneView& view, const ViewCamera& camera, int width, int height) {
    // Reset before the early return, so a minimised window reports no draw calls. That return also
    // keeps the aspect ratio below from dividing by zero.
    drawCalls_ = 0;
    if (width <= 0 || height <= 0) return;  // a minimised window
    const SceneLook& look = view.look;
    const Vec3 eye = camera.position;
    const float aspect = float(width) / float(height);

    // The sun's depth from above the ground the camera looks at, for the lit pass to compare.
    const bool sunLit = look.sunColor.r + look.sunColor.g + look.sunColor.b > 0;
    // A black sun casts no visible shadow, and an empty scene has nothing to cast one, so both
    // skip the pass.
    bool shadows = shadowsEnabled_ && look.shadows && sunLit && !view.items.empty();
    Mat4 shadowMatrix;
    if (shadows) {
        Vec3 forward = camera.target - camera.position;
        // Just the heading matters for placing the map. A camera looking straight down has none
        // left, so +z stands in.
        forward.y = 0;
        forward = forward.Length() > 1e-4f ? forward.Normalized() : Vec3{0, 0, 1};
        // Shifts the map 0.6 * 70 = 42 m ahead of the camera, spending most of its area on ground
        // in view and keeping some behind.
        const Vec3 focus = Vec3{eye.x, 0, eye.z} + forward * (kShadowHalf * 0.6f);
        shadowMatrix = SunViewProjection(look.sunDirection, focus, kShadowHalf);
        const ShadowReceivers receivers{camera.ViewProjection(aspect), look.sunDirection};
        PlanShadowPass(view, shadowMatrix, shadowPlan_, &receivers);
    } else {
        // Emptied so that UploadInstances doesn't send last frame's sun instances again.
        shadowPlan_.instances.clear();
        shadowPlan_.runs.clear();
    }
    ViewLimits limits{aspect, ViewReach(camera, look), kTileSize, std::nullopt};
    if (shadows) limits.sunViewProjection = shadowMatrix;
    PlanCameraPass(view, camera, limits, cameraPlan_);
    UploadInstances(view);
    const int shadowBase = int(cameraPlan_.instances.size());

    if (shadows) {
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo_);
        glViewport(0, 0, kShadowSize, kShadowSize);
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        // Surfaces cast shadows whichever way they face, thin planes included.
        glDisable(GL_CULL_FACE);
        glEnable(GL_POLYGON_OFFSET_FILL);
        // Pushes the stored depth away from the sun, more so on steep slopes. With the bias in the
        // lit shader it keeps a surface from shadowing itself.
        glPolygonOffset(1.5f, 2.0f);
        glUseProgram(depthProgram_);
        glUniformMatrix4fv(glGetUniformLocation(depthProgram_, "uShadowViewProjection"), 1,
                           GL_FALSE, shadowMatrix.Data());
        for (const DrawPlan::Run& run : shadowPlan_.runs) DrawRun(run, shadowBase, true);
        glBindVertexArray(0);
        // Left on, it would shift the depths of the lit pass too.
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // The shadow pass set the viewport to the map's size, so it has to be set back here.
    glViewport(0, 0, width, height);
    glClearColor(look.horizonColor.r, look.horizonColor.g, look.horizonColor.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Mat4 vp = camera.ViewProjection(aspect);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    // Outward faces wind counter-clockwise in the left-handed world; the view matrix keeps the
    // world unmirrored, which shows them clockwise on screen.
    glFrontFace(GL_CW);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, shadowTexture_);
    // Each program gets the frame's uniforms once, and a run's lights when they differ from
    // those it holds.
    for (LitProgram& lit : *litPrograms_) lit.frameSet = false;
    for (const DrawPlan::Run& run : cameraPlan_.runs) {
        // The variant's loop length is the number of lights in the run's mask, so popcount and the
        // slots filled by SetRunLights go together.
        LitProgram& lit = LitFor(run.shadowed, run.surface, std::popcount(run.lights));
        if (!lit.frameSet) {
            SetLitUniforms(lit.program, lit.uniforms, look, vp, shadowMatrix, eye);
            SetRunLights(lit.uniforms, look, run.lights);
            lit.frameSet = true;
            lit.lights = run.lights;
        } else {
            glUseProgram(lit.program);
            if (lit.lights != run.lights) SetRunLights(lit.uniforms, look, run.lights);
            lit.lights = run.lights;
        }
        DrawRun(run, 0, false);
    }
    glBindVertexArray(0);

    // The sky last, only where nothing was drawn: it sits on the far plane, behind everything.
    glDisable(GL_CULL_FACE);
    // The sky's depth equals the cleared 1.0, so GL_LESS would reject it everywhere. Nearer items
    // still hide it.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    // A matrix without an inverse gives no view directions; the sky is then left out and the
    // horizon colour from the clear shows.
    if (const auto inv = vp.Inverse()) {
        glUseProgram(skyProgram_);
        glUniformMatrix4fv(glGetUniformLocation(skyProgram_, "uInverseViewProjection"), 1, GL_FALSE,
                           inv->Data());
        SetVec3(skyProgram_, "uCameraPosition", eye.x, eye.y, eye.z);
        SetColor(skyProgram_, "uSkyColor", look.skyColor);
        SetColor(skyProgram_, "uHorizonColor", look.horizonColor);
        glBindVertexArray(skyVao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        ++drawCalls_;
        glBindVertexArray(0);
    }
    // glClear obeys the depth mask, so with it left off the next frame's depth would not be
    // cleared.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace kx
