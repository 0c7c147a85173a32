// The renderer's GPU objects and the three things done with them, one file
// each: building the pipelines from the shader source (Pipelines.cpp),
// building the buffers once (SceneBuffers.cpp), and drawing one frame of the
// swarm, the draw pass (Renderer.cpp).
//
// A failure to build the pipelines is a Result with its message: the caller
// keeps it and shows it instead of the swarm (and asks for no frame while it
// does), and the draw pass draws nothing while either pipeline is missing.
#pragma once

#include "base/Result.h"
#include "render/Camera.h"
#include "render/DrawnTiles.h"
#include "render/StarField.h"
#include "render/gpu/Gpu.h"
#include "sim/Swarm.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr const char* kShaderFileName = "Shaders.glsl";

// Asked about the shader text once it is read and before the driver compiles
// it: nothing when it may be compiled here, or why not (the reason follows
// "Cannot load Metal shaders: "). The program hands one in that tries an
// edited source apart from the saver first; null compiles every source.
using ShaderCheck = std::function<Result<void>(std::string_view source)>;

struct Renderer {
    std::unique_ptr<gpu::RenderPipelineState> pipeline;            // cones and spheres
    std::unique_ptr<gpu::RenderPipelineState> starPipeline;        // the star field
    std::unique_ptr<gpu::DepthStencilState> depthState;            // test and write
    std::unique_ptr<gpu::DepthStencilState> translucentDepthState; // test only

    std::unique_ptr<gpu::Buffer> coneBuffer;
    std::unique_ptr<gpu::Buffer> sphereBuffer;
    std::unique_ptr<gpu::Buffer> coneInstances;
    std::unique_ptr<gpu::Buffer> sphereInstances;
    std::unique_ptr<gpu::Buffer> uniformBuffer;
    std::unique_ptr<gpu::Buffer> starBuffer;

    std::uint64_t coneInstanceCount = 0;
    std::uint64_t sphereInstanceCount = 0;
    std::uint64_t coneVertexCount = 0;
    std::uint64_t sphereVertexCount = 0;

    // The CPU's copy of the stars and the meshes' reach, from which each
    // frame works out the tiles it can touch.
    std::unique_ptr<StarField> stars;
    MeshReach coneReach;
    MeshReach sphereReach;
    gpu::DrawnTiles drawnTiles;
    gpu::DrawnTiles depthTiles; // where the frame's draws can write depth
    // Whether those bounds hold, so that frames may be done in part: for the
    // shader source the build ships, whose values they are worked out from.
    // An edited source may draw anywhere (bodies made larger, bigger stars),
    // so its frames are cleared, resolved and presented whole.
    bool drawsInPart = false;

    // Follows the swarm from frame to frame; the draw pass moves it.
    Camera camera;

    // Reads resourceDir/Shaders.glsl as UTF-8 text, passes it through `check`
    // (when there is one), compiles it and builds the two pipelines and two
    // depth states for the view's formats and sample count. Fails with one of:
    //   "Cannot load Metal shaders: ..."   (nothing is built)
    //   "Cannot create Metal pipeline: ..." (the mesh pipeline is missing)
    //   "Cannot create star pipeline: ..."  (the star pipeline is missing)
    // with the reader's, the check's, the compiler's or the linker's own
    // words; whatever could be built is kept all the same.
    Result<void> createPipeline(gpu::Device& device, const gpu::View& view,
                                const std::filesystem::path& resourceDir,
                                const ShaderCheck& check = nullptr);

    // The same from the text, unchecked: compile, then build what it can;
    // drawsInPart says whether the text is the shipped one.
    Result<void> buildPipelines(gpu::Device& device, const gpu::View& view,
                                std::string_view source);

    // The meshes, the star field (1,500 draws of `random`) and the
    // per-frame buffers, all made once.
    void createGeometry(gpu::Device& device, RandomSource& random);

    // One frame: camera (moving its follow point) and uniforms, instances,
    // the tiles they can touch, then stars, cones and spheres in one pass,
    // presented to the view's drawable and committed without waiting; true
    // then, and the frame waits there for the host's View::present().
    // Skipped at once while a pipeline is missing; skipped after the CPU work
    // when the view offers no pass or drawable.
    bool drawInView(gpu::View& view, gpu::CommandQueue& commandQueue, const Swarm& swarm,
                    double simulationAccumulator);
};

} // namespace orvane
