/*
 * Supplies the OpenGL callbacks that PictureCache uses to upload decoded pixels and to delete the
 * textures later, both on the thread whose context is current.
 */
#include "render/PictureTextures.h"

// Must come before the include, which then declares glGenerateMipmap.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

namespace kx {

TextureMaker GlTextureMaker() {
    TextureMaker m;
    m.make = [](const PicturePixels& p) -> std::uintptr_t {
        // An error left by earlier drawing is not this upload's.
        while (glGetError() != GL_NO_ERROR) {
        }
        GLuint tex = 0;
        glGenTextures(1, &tex);
        if (tex == 0) return 0;
        // The current binding is put back after the upload, so drawing code around it keeps its
        // texture.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, tex);
        // Rows in rgba are tightly packed; a row length left by other code would skew the picture.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     p.rgba.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        // One check covers the whole upload; 0 tells the cache it failed.
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &tex);
            return 0;
        }
        return tex;
    };
    m.release = [](std::uintptr_t id) {
        const GLuint tex = GLuint(id);
        glDeleteTextures(1, &tex);
    };
    return m;
}

}  // namespace kx
