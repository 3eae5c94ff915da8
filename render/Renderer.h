#pragma once
// The OpenGL 3.3 core renderer: the sun's shadow map, then every visible draw item lit by the
// sun, the sky's ambient light and the point and spot lights that reach it, fogged with distance,
// and a sky gradient where nothing was drawn. The primitive meshes are built and uploaded once,
// when the renderer is made; a frame plans what the camera and the sun see (Visibility.h),
// uploads one instance per visible item and draws each run of a shape and surface instanced (the
// district's thousands of items cost a handful of draw calls).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/SceneView.h"
#include "render/Visibility.h"

namespace kx {

class Renderer {
public:
    /// Needs a current OpenGL 3.3 core context. Throws std::runtime_error naming the shader or
    /// GL step that failed.
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Draw `view` from `camera` into the current framebuffer, `width` x `height` pixels.
    void Draw(const SceneView& view, const ViewCamera& camera, int width, int height);
    /// Draw calls of the last Draw (the sky and the shadow pass count).
    int DrawCalls() const { return drawCalls_; }
    /// The camera's and the sun's instances of the last Draw (the sun's empty without shadows).
    const DrawPlan& CameraPlan() const { return cameraPlan_; }
    const DrawPlan& ShadowPlan() const { return shadowPlan_; }
    /// The player's setting; shadows also need the scene's Environment to want them.
    void SetShadows(bool on) { shadowsEnabled_ = on; }
    bool Shadows() const { return shadowsEnabled_; }

private:
    struct Mesh {
        uint32_t vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
    };
    struct Instance;
    struct LitUniforms;
    struct LitProgram;
    LitProgram& LitFor(bool shadows, SurfaceDetail surface, int lights);
    void UploadInstances(const SceneView& view);
    void DrawRun(const DrawPlan::Run& run, int base, bool shadowPass);
    void SetLitUniforms(uint32_t program, const LitUniforms& u, const SceneLook& look,
                        const Mat4& viewProjection, const Mat4& shadowMatrix, Vec3 eye);
    void SetRunLights(const LitUniforms& u, const SceneLook& look, uint32_t mask);

    static constexpr int kShapes = 6;
    static constexpr int kSurfaces = 3;
    /// By shadows (off, on), surface pattern and the number of lights (0 to kMaxLights).
    static constexpr int kLitPrograms = 2 * kSurfaces * (kMaxLights + 1);
    /// Metres a side of the tiles the ground and roads are drawn in.
    static constexpr float kTileSize = 40;
    /// Texels a side, and metres each side of the ground the map covers around the camera.
    static constexpr int kShadowSize = 1024;
    static constexpr float kShadowHalf = 70;
    std::array<Mesh, kShapes> meshes_{};
    DrawPlan cameraPlan_, shadowPlan_;
    std::vector<Instance> instances_;
    /// By shadows (off, on) and surface pattern.
    std::unique_ptr<std::array<LitProgram, kLitPrograms>> litPrograms_;
    uint32_t depthProgram_ = 0, skyProgram_ = 0, skyVao_ = 0;
    uint32_t instanceVbo_ = 0, shadowTexture_ = 0, shadowFbo_ = 0;
    bool shadowsEnabled_ = true;
    int drawCalls_ = 0;
};

}  // namespace kx
