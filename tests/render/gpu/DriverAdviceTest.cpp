// The remedy for a driver without OpenGL 4.3 fits how that driver was chosen:
// a variable that forced it is named, and only then; otherwise the way out
// of that driver (a newer Mesa, Mesa's llvmpipe instead of the GPU).
#include "render/gpu/DriverAdvice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orvane::gpu::detail {
namespace {

// One scenario: the renderer name and version string the driver offered, the environment the
// lookup sees, and the phrases the advice must and must not contain.
struct AdviceCase {
    const char* name;
    OfferedOpenGl offered;
    std::map<std::string, std::string> environment;
    std::vector<std::string> says;
    std::vector<std::string> doesNotSay;
};

// Lets GoogleTest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const AdviceCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case pairs an offered renderer with the variables set. A variable is expected in the advice
// only when it matches the renderer or version actually offered. The last case has a newline and
// an escape character in the driver string and the environment, and expects both printed as
// escapes.
const AdviceCase kCases[] = {
    {"SoftpipeChosenByGalliumDriver",
     {"softpipe", "3.3 (Core Profile) Mesa 22.3.6"},
     {{"GALLIUM_DRIVER", "softpipe"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}},
     {"The driver offers no OpenGL 4.3 core context: softpipe offers OpenGL 3.3 (Core Profile) "
      "Mesa 22.3.6; GALLIUM_DRIVER=softpipe chose it: unset GALLIUM_DRIVER"},
     {"install"}},
    // GALLIUM_DRIVER named a driver that is not the one in use: not the cause.
    {"GalliumDriverNotInUse",
     {"Mesa Intel(R) HD Graphics 3000 (SNB GT2)", "3.3 (Core Profile) Mesa 22.3.6"},
     {{"GALLIUM_DRIVER", "zink"}},
     {"Mesa Intel(R) HD Graphics 3000 (SNB GT2) offers OpenGL 3.3", "LIBGL_ALWAYS_SOFTWARE=1"},
     {"GALLIUM_DRIVER"}},
    {"VersionHeldDown",
     {"llvmpipe (LLVM 15.0.6, 256 bits)", "3.3 (Core Profile) Mesa 22.3.6"},
     {{"MESA_GL_VERSION_OVERRIDE", "3.3"}},
     {"llvmpipe (LLVM 15.0.6, 256 bits) offers OpenGL 3.3",
      "MESA_GL_VERSION_OVERRIDE=3.3 holds it to that version: unset MESA_GL_VERSION_OVERRIDE"},
     {"install", "newer Mesa"}},
    {"BothVariables",
     {"softpipe", "3.1 Mesa 22.3.6"},
     {{"GALLIUM_DRIVER", "softpipe"}, {"MESA_GL_VERSION_OVERRIDE", "3.1"}},
     {"unset GALLIUM_DRIVER", "unset MESA_GL_VERSION_OVERRIDE"},
     {}},
    {"OldLlvmpipe",
     {"llvmpipe (LLVM 9.0.1, 256 bits)", "3.3 (Core Profile) Mesa 19.3.3"},
     {},
     {"install a newer Mesa"},
     {"LIBGL_ALWAYS_SOFTWARE"}},
    {"OldGpuOnMesa",
     {"Mesa Intel(R) HD Graphics 3000 (SNB GT2)", "3.3 (Core Profile) Mesa 22.3.6"},
     {},
     {"set LIBGL_ALWAYS_SOFTWARE=1 to draw with Mesa's llvmpipe"},
     {"install"}},
    {"OldGpuOnItsOwnDriver",
     {"GeForce GT 220/PCIe/SSE2", "3.3.0 NVIDIA 340.108"},
     {},
     {"GeForce GT 220/PCIe/SSE2 offers OpenGL 3.3.0 NVIDIA 340.108",
      "install a newer driver for this GPU",
      "__EGL_VENDOR_LIBRARY_FILENAMES=/usr/share/glvnd/egl_vendor.d/50_mesa.json"},
     {}},
    // No context of any version: nothing to name, the drivers are missing.
    {"NoContextAtAll",
     {},
     {{"GALLIUM_DRIVER", "softpipe"}},
     {"The driver offers no OpenGL 4.3 core context: install Mesa's EGL and DRI drivers"},
     {"GALLIUM_DRIVER"}},
    {"ControlCharactersEscaped",
     {"soft\npipe", "3.3 Mesa"},
     {{"MESA_GL_VERSION_OVERRIDE", "3.3\x1b"}},
     {"soft\\npipe offers", "MESA_GL_VERSION_OVERRIDE=3.3\\x1b holds"},
     {"\n", "\x1b"}},
};

// Parameterised over kCases, so each scenario runs as its own named test.
class DriverAdvice : public testing::TestWithParam<AdviceCase> {};

TEST_P(DriverAdvice, NamesTheRendererAndTheRemedyThatFits) {
    const AdviceCase& c = GetParam();
    // The lambda answers each variable lookup from the case's map and returns null for an unset
    // name. The returned pointer stays valid because c outlives the call.
    const std::string text = olderOpenGlReason(c.offered, [&](const char* name) -> const char* {
        const auto found = c.environment.find(name);
        return found != c.environment.end() ? found->second.c_str() : nullptr;
    });
    // Phrases are matched as substrings, so a case checks only the parts of the advice it is
    // about.
    for (const std::string& words : c.says) {
        EXPECT_NE(text.find(words), std::string::npos) << "no \"" << words << "\" in " << text;
    }
    // An empty list, as in BothVariables, forbids nothing.
    for (const std::string& words : c.doesNotSay) {
        EXPECT_EQ(text.find(words), std::string::npos) << "\"" << words << "\" in " << text;
    }
}

// The generator names each instance after its case. GoogleTest accepts those names because they
// contain only letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, DriverAdvice, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::gpu::detail
