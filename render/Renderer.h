#pragma once
// The OpenGL 3.3 core renderer: a sky gradient, then every draw item lit by the sun and the
// sky's ambient light, fogged with distance. The primitive meshes are built and uploaded once,
// when the renderer is made; a frame only sets uniforms and draws.
#include <array>
#include <cstdint>
#include <string>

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
    /// Draw calls of the last Draw (the sky counts as one).
    int DrawCalls() const { return drawCalls_; }

private:
    struct Mesh {
        uint32_t vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
    };
    static constexpr int kShapes = 6;
    std::array<Mesh, kShapes> meshes_{};
    uint32_t litProgram_ = 0, skyProgram_ = 0, skyVao_ = 0;
    int drawCalls_ = 0;
};

}  // namespace kx
