// A shader source that a user edited is tried by a separate process of the
// program before the saver compiles it. Run headless from a copy with the
// edited source beside it: a harmless edit draws the swarm; an edit that
// crashes the driver's compiler or makes it take too long or too much
// memory gives one line and status 1, the failure image, in bounded time,
// and leaves no process of the trial behind.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"
#include "tests/support/HostileShaders.h"

#include <chrono>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace orvane::gpu::testing;

struct EditCase {
    const char* name;
    std::string addition; // appended to the shipped source
    // The line after "Cannot load Metal shaders: ", or how it starts where
    // the trial may meet one limit or another first (memory or CPU time, or
    // the wall-clock time on a loaded machine); null: draws.
    const char* reason;
    bool exact = true;
};

void PrintTo(const EditCase& c, std::ostream* out) {
    *out << c.name;
}

class EditedShader : public testing::TestWithParam<EditCase> {};

TEST_P(EditedShader, DrawsOrFailsInOneLineInBoundedTime) {
    const EditCase& c = GetParam();
    TempDir dir;
    const fs::path program = programCopyIn(dir.path() / "bin");
    writeFile(program.parent_path() / "Shaders.glsl",
              readFile(program.parent_path() / "Shaders.glsl") + "\n" + c.addition);
    const fs::path image = dir.path() / "out.png";
    Launch launch = programIn(dir.path(), {"--headless", "--size", "640x360", "--frames", "3",
                                           "--output", image.string()});
    launch.argv[0] = program.string();

    const auto start = Clock::now();
    const int status = runCommand(launch, 90s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    RecordProperty("seconds", std::to_string(seconds));
    // 10 s of CPU time, or 30 s in all, for the trial; the rest is quick.
    EXPECT_LT(seconds, 45.0);
    const std::string errors = standardErrorIn(dir.path());
    const Stats shown = analyse(readPng(image));
    if (c.reason == nullptr) {
        EXPECT_EQ(status, 0) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_TRUE(showsSwarm(shown)) << shown.describe();
    } else {
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(isOneFailureLine(errors)) << errors;
        const std::string line = std::string("orvane: Cannot load Metal shaders: ") + c.reason;
        if (c.exact) {
            EXPECT_EQ(errors, line + "\n");
        } else {
            EXPECT_TRUE(errors.starts_with(line)) << errors;
        }
        EXPECT_TRUE(showsFailureText(shown)) << shown.describe();
    }
    EXPECT_TRUE(findProgram(1, program).empty()) << "a trial outlived the program";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditedShader,
    testing::Values(EditCase{"CommentAdded", "// a note of the user's\n", nullptr},
                    // Mesa's preprocessor divides with the machine's division.
                    EditCase{"IfDividingTheSmallestIntegerByMinusOne",
                             "#if (-9223372036854775807 - 1) / -1\n#endif\n",
                             "the shader compiler crashed (SIGFPE) on this source"},
                    // Deeper than any stack the compiler is given.
                    EditCase{"ExpressionNested200000Deep",
                             "#ifdef ORVANE_FRAGMENT\nfloat deepSum(float x) { return " +
                                 repeated("x", 200000, "+") + "; }\n#endif\n",
                             "the shader compiler crashed (SIGSEGV) on this source"},
                    // A few hundred bytes that expand to 2^39 names: out of memory in
                    // about 3 s on an idle machine.
                    EditCase{"DoublingDefines", doublingDefines(39) + useOf(39),
                             "the shader compiler ", false},
                    // The preprocessor searches the chain once per link: little memory,
                    // much time (the 10 s of CPU time run out).
                    EditCase{"DefineChain120000Long",
                             defineChain(kSlowDefineChain) + useOfChain(kSlowDefineChain),
                             "the shader compiler took longer than ", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
