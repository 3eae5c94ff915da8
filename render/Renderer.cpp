#include "render/Renderer.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "render/PrimitiveMesh.h"

namespace kx {

namespace {

const char* kLitVertex = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in float aPaint;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
out vec3 vWorld;
out vec3 vNormal;
out float vPaint;
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorld = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vPaint = aPaint;
    gl_Position = uViewProjection * world;
}
)";

const char* kLitFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in float vPaint;
uniform vec3 uColor;
uniform vec3 uEmission;
uniform float uMetallic;
uniform float uGloss;
uniform vec3 uSunDirection;
uniform vec3 uSunColor;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uCameraPosition;
uniform vec3 uFogColor;
uniform vec3 uFog; // start, end, on
out vec4 fragColor;
void main() {
    vec3 base = mix(vec3(0.035), uColor, vPaint);
    vec3 n = normalize(vNormal);
    vec3 toLight = -uSunDirection;
    vec3 toEye = normalize(uCameraPosition - vWorld);
    if (dot(n, toEye) < 0.0) n = -n; // thin shapes (planes) are lit from both sides
    float diffuse = max(dot(n, toLight), 0.0);
    vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vec3 h = normalize(toLight + toEye);
    float gloss = uGloss * vPaint;
    float spec = pow(max(dot(n, h), 0.0), mix(4.0, 256.0, gloss)) * mix(0.04, 1.0, uMetallic) * gloss * 4.0;
    vec3 specColor = mix(vec3(1.0), base, uMetallic);
    vec3 color = base * (ambient + uSunColor * diffuse) * (1.0 - 0.5 * uMetallic)
               + specColor * uSunColor * spec * step(0.0, dot(n, toLight)) + uEmission;
    if (uFog.z > 0.5) {
        float d = length(uCameraPosition - vWorld);
        float f = clamp((d - uFog.x) / max(uFog.y - uFog.x, 0.001), 0.0, 1.0);
        color = mix(color, uFogColor, f);
    }
    fragColor = vec4(color, 1.0);
}
)";

const char* kSkyVertex = R"(#version 330 core
out vec2 vNdc;
void main() {
    // One triangle that covers the screen.
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
    vNdc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

const char* kSkyFragment = R"(#version 330 core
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

GLuint Compile(GLenum kind, const char* source, const char* name) {
    const GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &source, nullptr);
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

GLuint Link(const char* vs, const char* fs, const char* name) {
    const GLuint v = Compile(GL_VERTEX_SHADER, vs, name), f = Compile(GL_FRAGMENT_SHADER, fs, name);
    const GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        glDeleteProgram(p);
        throw std::runtime_error(std::string("renderer: program ") + name +
                                 " did not link: " + log);
    }
    return p;
}

void SetVec3(GLuint p, const char* name, float x, float y, float z) {
    glUniform3f(glGetUniformLocation(p, name), x, y, z);
}
void SetColor(GLuint p, const char* name, Color c) { SetVec3(p, name, c.r, c.g, c.b); }

/// The inverse transpose of the model's upper 3x3, so normals stay normal under uneven scale.
std::array<float, 9> NormalMatrix(const Mat4& m) {
    const float a = m.At(0, 0), b = m.At(0, 1), c = m.At(0, 2), d = m.At(1, 0), e = m.At(1, 1),
                f = m.At(1, 2), g = m.At(2, 0), h = m.At(2, 1), i = m.At(2, 2);
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const float D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const float G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    float det = a * A + b * B + c * C;
    if (std::abs(det) < 1e-20f) det = 1;
    const float k = 1 / det;
    // The cofactor matrix over the determinant is the inverse transpose; column-major out.
    return {A * k, D * k, G * k, B * k, E * k, H * k, C * k, F * k, I * k};
}

}  // namespace

Renderer::Renderer() {
    litProgram_ = Link(kLitVertex, kLitFragment, "lit");
    skyProgram_ = Link(kSkyVertex, kSkyFragment, "sky");
    glGenVertexArrays(1, &skyVao_);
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
        m.indexCount = int(data.indices.size());
    }
    glBindVertexArray(0);
    if (const GLenum err = glGetError(); err != GL_NO_ERROR)
        throw std::runtime_error("renderer: GL error " + std::to_string(err) + " building meshes");
}

Renderer::~Renderer() {
    for (Mesh& m : meshes_) {
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ibo);
        glDeleteVertexArrays(1, &m.vao);
    }
    glDeleteVertexArrays(1, &skyVao_);
    glDeleteProgram(litProgram_);
    glDeleteProgram(skyProgram_);
}

void Renderer::Draw(const SceneView& view, const ViewCamera& camera, int width, int height) {
    drawCalls_ = 0;
    if (width <= 0 || height <= 0) return;  // a minimised window
    glViewport(0, 0, width, height);
    const SceneLook& look = view.look;
    glClearColor(look.horizonColor.r, look.horizonColor.g, look.horizonColor.b, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Mat4 vp = camera.ViewProjection(float(width) / float(height));
    const Vec3 eye = camera.position;

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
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
    }

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Outward faces wind counter-clockwise in the left-handed world, which the mirrored view
    // turns clockwise on screen.
    glFrontFace(GL_CW);
    const GLuint p = litProgram_;
    glUseProgram(p);
    glUniformMatrix4fv(glGetUniformLocation(p, "uViewProjection"), 1, GL_FALSE, vp.Data());
    SetVec3(p, "uCameraPosition", eye.x, eye.y, eye.z);
    SetVec3(p, "uSunDirection", look.sunDirection.x, look.sunDirection.y, look.sunDirection.z);
    SetColor(p, "uSunColor", look.sunColor);
    SetColor(p, "uAmbientSky", look.ambientSky);
    SetColor(p, "uAmbientGround", look.ambientGround);
    SetColor(p, "uFogColor", look.fogColor);
    SetVec3(p, "uFog", look.fogStart, look.fogEnd, look.fog ? 1.0f : 0.0f);
    const GLint uModel = glGetUniformLocation(p, "uModel"),
                uNormal = glGetUniformLocation(p, "uNormalMatrix"),
                uColor = glGetUniformLocation(p, "uColor"),
                uEmission = glGetUniformLocation(p, "uEmission"),
                uMetallic = glGetUniformLocation(p, "uMetallic"),
                uGloss = glGetUniformLocation(p, "uGloss");
    int bound = -1;
    for (const DrawItem& d : view.items) {
        const int shape = int(d.shape);
        if (shape != bound) {
            glBindVertexArray(meshes_[size_t(shape)].vao);
            bound = shape;
            // A plane is seen from both sides (the ground from below a ramp).
            if (d.shape == PrimitiveShape::Plane)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
        }
        glUniformMatrix4fv(uModel, 1, GL_FALSE, d.model.Data());
        const auto nm = NormalMatrix(d.model);
        glUniformMatrix3fv(uNormal, 1, GL_FALSE, nm.data());
        glUniform3f(uColor, d.color.r, d.color.g, d.color.b);
        glUniform3f(uEmission, d.emission.r, d.emission.g, d.emission.b);
        glUniform1f(uMetallic, d.metallic);
        glUniform1f(uGloss, d.gloss);
        glDrawElements(GL_TRIANGLES, meshes_[size_t(shape)].indexCount, GL_UNSIGNED_INT, nullptr);
        ++drawCalls_;
    }
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
}

}  // namespace kx
