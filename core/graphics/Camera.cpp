/*
 * Describes the lens fields and the depth, with ranges for all but depth; Range finds its field by
 * a string that must match the member's name.
 */
#include "core/graphics/Camera.h"

#include "core/runtime/TypeBuilder.h"

namespace kx {

void Camera::Describe(TypeBuilder<Camera>& type) {
    KX_FIELDS(type, fieldOfView, nearClip, farClip, depth);
    type.Range("fieldOfView", 1, 179).Range("nearClip", 0.001, 100).Range("farClip", 0.01, 100000);
}

}  // namespace kx
