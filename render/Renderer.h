#pragma once
// The OpenGL 3.3 core renderer: the sun's shadow map, a sky gradient, then every draw item lit by
// the sun, the sky's ambient light and the nearest point and spot lights, fogged with distance.
// The primitive meshes are built and uploaded once, when the renderer is made; a frame uploads
// one instance per item and draws each shape once, instanced (the district's thousands of
// items cost a handful of draw calls).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/SceneView.h"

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
    /// The player's setting; shadows also need the scene's Environment to want them.
    void SetShadows(bool on) { shadowsEnabled_ = on; }
    bool Shadows() const { return shadowsEnabled_; }

private:
    struct Mesh {
        uint32_t vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
    };
    struct Instance;
    struct Range {
        int first = 0, count = 0;
    };
    void UploadInstances(const SceneView& view);
    void DrawInstances(bool shadowPass);

    static constexpr int kShapes = 6;
    /// Texels a side, and metres each side of the ground the map covers around the camera.
    static constexpr int kShadowSize = 2048;
    static constexpr float kShadowHalf = 70;
    std::array<Mesh, kShapes> meshes_{};
    std::array<Range, kShapes> ranges_{};
    std::vector<Instance> instances_;
    uint32_t litProgram_ = 0, depthProgram_ = 0, skyProgram_ = 0, skyVao_ = 0;
    uint32_t instanceVbo_ = 0, shadowTexture_ = 0, shadowFbo_ = 0;
    bool shadowsEnabled_ = true;
    int drawCalls_ = 0;
};

}  // namespace kx
