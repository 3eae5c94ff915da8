#pragma once
// Pictures as OpenGL textures, for the window's picture cache (needs its GL context current).
#include "render/PictureCache.h"

namespace kx {

/// Makes RGBA textures with mipmaps, linear filtering and edges clamped (a stretched picture
/// does not bleed its far edge in); releases them with glDeleteTextures.
TextureMaker GlTextureMaker();

}  // namespace kx
