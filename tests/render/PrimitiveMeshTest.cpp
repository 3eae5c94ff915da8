/*
 * Builds each primitive shape through BuildPrimitiveMesh and checks the geometry by its numbers
 * alone, with no window. The parameterized test runs once per listed shape: it takes the index
 * list three at a time, compares winding with the normals, then checks every vertex for bounds and
 * unit normals. A separate test looks at how the wheel's vertices split between paint 0 and 1.
 */
#include <gtest/gtest.h>

#include "render/PrimitiveMesh.h"

namespace kx {
namespace {

class PrimitiveMeshTest : public ::testing::TestWithParam<PrimitiveShape> {};

// Back faces are culled: a triangle wound the wrong way would vanish from the outside.
TEST_P(PrimitiveMeshTest, TrianglesFaceTheirNormalsAndFitTheUnitBox) {
    const MeshData m = BuildPrimitiveMesh(GetParam());
    ASSERT_FALSE(m.indices.empty());
    ASSERT_EQ(m.indices.size() % 3, 0u);
    for (size_t i = 0; i < m.indices.size(); i += 3) {
        ASSERT_LT(m.indices[i + 2], m.vertices.size());
        const MeshVertex &a = m.vertices[m.indices[i]], &b = m.vertices[m.indices[i + 1]],
                         &c = m.vertices[m.indices[i + 2]];
        // The cross product points to the side from which a, b, c run counter-clockwise. Only its
        // sign against the summed normals matters, so neither is normalised.
        const Vec3 face = Cross(b.position - a.position, c.position - a.position);
        if (face.Length() < 1e-6f) continue;  // the slivers at a sphere's poles
        EXPECT_GT(Dot(face, a.normal + b.normal + c.normal), 0) << "triangle " << i / 3;
    }
    for (const MeshVertex& v : m.vertices) {
        for (float x : {v.position.x, v.position.y, v.position.z}) {
            EXPECT_GE(x, -0.5f - 1e-5f);
            EXPECT_LE(x, 0.5f + 1e-5f);
        }
        EXPECT_NEAR(v.normal.Length(), 1, 1e-4f);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PrimitiveMeshTest,
                         ::testing::Values(PrimitiveShape::Box, PrimitiveShape::Cylinder,
                                           PrimitiveShape::Wheel, PrimitiveShape::Plane,
                                           PrimitiveShape::Ramp, PrimitiveShape::Sphere));

TEST(PrimitiveMesh, WheelHasRubberTreadAndPaintedRim) {
    const MeshData m = BuildPrimitiveMesh(PrimitiveShape::Wheel);
    bool rubberOnTread = false, paintOnHub = false;
    for (const MeshVertex& v : m.vertices) {
        // The wheel's axle lies along x, so the distance from it uses y and z: about 0.5 at the
        // tread, 0 at the hub.
        const float r = std::sqrt(v.position.y * v.position.y + v.position.z * v.position.z);
        if (r > 0.49f && v.paint == 0) rubberOnTread = true;
        if (r < 0.01f && v.paint == 1) paintOnHub = true;
        if (r > 0.49f) {
            EXPECT_EQ(v.paint, 0) << "the tread is rubber";
        }
    }
    EXPECT_TRUE(rubberOnTread);
    EXPECT_TRUE(paintOnHub);
}

}  // namespace
}  // namespace kx
