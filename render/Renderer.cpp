// The draw pass: one frame of the swarm, from the camera to the commit. The
// renderer's set-up is beside it: its pipelines in Pipelines.cpp, its
// buffers in SceneBuffers.cpp.
#include "render/Renderer.h"

#include "render/BufferSlots.h"
#include "render/Camera.h"
#include "render/DrawnTiles.h"
#include "render/Instances.h"
#include "render/ShaderDefines.h"
#include "render/StarField.h"

namespace orvane {

bool Renderer::drawInView(gpu::View& view, gpu::CommandQueue& commandQueue, const Swarm& swarm,
                          double simulationAccumulator) {
    if (!pipeline || !starPipeline) {
        return false;
    }

    const gpu::Size size = view.drawableSize();
    const CameraFrame frame =
        camera.updateCamera(swarm.agents.data(), simulationAccumulator, size.width, size.height,
                            static_cast<Uniforms*>(uniformBuffer->contents()));
    buildInstances(swarm.agents.data(), frame.alpha, frame.wMin, frame.wMax,
                   static_cast<AgentInstance*>(coneInstances->contents()),
                   static_cast<AgentInstance*>(sphereInstances->contents()), coneInstanceCount,
                   sphereInstanceCount);

    gpu::CommandBuffer& commandBuffer = commandQueue.commandBuffer();
    const gpu::RenderPassDescriptor* pass = view.currentRenderPassDescriptor();
    gpu::Drawable* drawable = view.currentDrawable();
    if (pass == nullptr || drawable == nullptr) {
        return false; // the command buffer is dropped uncommitted
    }

    const auto* uniforms = static_cast<const Uniforms*>(uniformBuffer->contents());
    drawnTiles.reset(pass->width, pass->height);
    depthTiles.reset(pass->width, pass->height);
    if (drawsInPart) {
        markDrawnTiles(
            {*uniforms,
             {static_cast<const AgentInstance*>(coneInstances->contents()), coneInstanceCount},
             coneReach,
             {static_cast<const AgentInstance*>(sphereInstances->contents()), sphereInstanceCount},
             sphereReach,
             *stars,
             kStarPointSize.value},
            drawnTiles, depthTiles);
    } else {
        drawnTiles.markAll();
        depthTiles.markAll();
    }

    gpu::RenderCommandEncoder& encoder = commandBuffer.renderCommandEncoder(*pass);
    encoder.setDrawnTiles(drawnTiles, depthTiles);

    encoder.setDepthStencilState(*depthState);
    encoder.setRenderPipelineState(*starPipeline);
    encoder.setVertexBuffer(*starBuffer, 0, kStarVertexSlot.index);
    encoder.setVertexBuffer(*uniformBuffer, 0, kStarUniformSlot.index);
    encoder.drawPrimitives(gpu::PrimitiveType::Point, 0, kStarCount);

    // One binding of the uniforms serves both mesh draws.
    encoder.setRenderPipelineState(*pipeline);
    encoder.setVertexBuffer(*uniformBuffer, 0, kSwarmUniformSlot.index);

    // Both draws are encoded even without instances (which draw nothing), so
    // that every frame names every pipeline and depth state the saver draws
    // with: the GPU layer may have the driver compile for all of them at the
    // first frame (see GlViewTarget's warm-up).
    // Cones test depth but do not write it, and come before the spheres.
    encoder.setDepthStencilState(*translucentDepthState);
    encoder.setVertexBuffer(*coneBuffer, 0, kMeshVertexSlot.index);
    encoder.setVertexBuffer(*coneInstances, 0, kInstanceSlot.index);
    encoder.drawPrimitives(gpu::PrimitiveType::Triangle, 0, coneVertexCount, coneInstanceCount);
    encoder.setDepthStencilState(*depthState);
    encoder.setVertexBuffer(*sphereBuffer, 0, kMeshVertexSlot.index);
    encoder.setVertexBuffer(*sphereInstances, 0, kInstanceSlot.index);
    encoder.drawPrimitives(gpu::PrimitiveType::Triangle, 0, sphereVertexCount, sphereInstanceCount);

    encoder.endEncoding();
    commandBuffer.presentDrawable(*drawable);
    commandBuffer.commit();
    return true;
}

} // namespace orvane
