// Every buffer a frame draws from, made once: the meshes and the stars from
// their bytes, the per-frame instance and uniform buffers sized for the whole
// swarm so that no frame allocates GPU memory.
#include "render/Renderer.h"

#include "render/DrawnTiles.h"
#include "render/Geometry.h"
#include "render/Records.h"
#include "render/StarField.h"

namespace orvane {

void Renderer::createGeometry(gpu::Device& device, RandomSource& random) {
    const std::vector<std::byte> cone = buildConeMesh();
    coneVertexCount = cone.size() / sizeof(MeshVertex);
    coneBuffer = device.newBuffer(cone.data(), cone.size());

    const std::vector<std::byte> sphere = buildSphereMesh();
    sphereVertexCount = sphere.size() / sizeof(MeshVertex);
    sphereBuffer = device.newBuffer(sphere.data(), sphere.size());

    coneInstances = device.newBuffer(sizeof(AgentInstance) * kAgentCount);
    sphereInstances = device.newBuffer(sizeof(AgentInstance) * kAgentCount);
    uniformBuffer = device.newBuffer(sizeof(Uniforms));

    coneReach = meshReach(cone);
    sphereReach = meshReach(sphere);

    stars = std::make_unique<StarField>();
    generateStarField(*stars, random);
    starBuffer = device.newBuffer(stars->data(), sizeof(StarField));
}

} // namespace orvane
