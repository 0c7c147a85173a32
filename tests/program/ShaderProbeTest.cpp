// Trying an edited shader source in a child process. First the verdicts, with
// small shell scripts standing in for the program (no GPU needed): how the
// child ends becomes the reason, the child is fed and reaped whatever it
// does, and the check asks once per source and never for the shipped one.
// Then hostile sources through the real program: each ends in a verdict, in
// bounded time, and the process that asked is unharmed.
#include "tests/support/HostileShaders.h"
#include "tests/support/SaverTestSupport.h"

#include "program/ShaderDigest.h"
#include "program/ShaderProbe.h"
#include "program/ShaderTrust.h"

#include <chrono>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// True when this process has no child left, running or unreaped.
bool noChildLeft() {
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

// A program that does `body` (a shell script) in place of the real one.
fs::path standIn(const TempFolder& folder, const std::string& name, const std::string& body) {
    const fs::path path = folder.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ShaderProbeTest, HowTheTrialEndsIsTheVerdict) {
    struct Case {
        const char* name;
        std::string body;
        const char* reason; // null: comes through
    };
    const Case cases[] = {
        {"ends normally", "cat >/dev/null", nullptr},
        {"crashes", "cat >/dev/null; kill -SEGV $$",
         "the shader compiler crashed (SIGSEGV) on this source"},
        {"divides badly", "kill -FPE $$", "the shader compiler crashed (SIGFPE) on this source"},
        {"reaches its CPU limit", "kill -XCPU $$",
         "the shader compiler took longer than 3 s on this source"},
        {"never reads and never ends", "exec sleep 60",
         "the shader compiler took longer than 1 s on this source"},
        {"runs out of memory", "exit 70",
         "the shader compiler ran out of memory on this source (it may use 256 MiB)"},
        {"has no GPU device", "exit 71",
         "the shader compiler cannot be tried on this source apart from the saver: no GPU device "
         "can be made for the trial"},
        {"ends otherwise", "exit 3", "the shader compiler ended with status 3 on this source"},
    };
    TempFolder folder;
    // More than the channel holds: a child that never reads must not stall
    // the sender.
    const std::string source(std::size_t{1} << 20, ' ');
    const ShaderTrialLimits limits{3, 256, 1, 4};
    const int descriptorsBefore = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = Clock::now();
        const Result<void> verdict =
            probeShaderSource(standIn(folder, "trial", c.body), source, limits);
        EXPECT_LT(secondsSince(start), 10.0);
        if (c.reason == nullptr) {
            EXPECT_TRUE(verdict) << verdict.error();
        } else {
            ASSERT_FALSE(verdict);
            EXPECT_EQ(verdict.error(), c.reason);
        }
        EXPECT_TRUE(noChildLeft());
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
    }
    const Result<void> missing = probeShaderSource(folder.path() / "none", source, limits);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("none cannot be run"), std::string::npos) << missing.error();
}

TEST(ShaderProbeTest, TheTrialGetsTheSourceAndTheLimits) {
    TempFolder folder;
    const fs::path program = standIn(folder, "trial",
                                     "cat >\"$(dirname \"$0\")/source\"; "
                                     "echo \"$@\" >\"$(dirname \"$0\")/arguments\"");
    const ShaderTrialLimits limits{7, 512, 30, 2};
    const std::string source = shippedShaderSource() + "// edited\n";
    ASSERT_TRUE(probeShaderSource(program, source, limits));
    std::stringstream got, arguments;
    got << std::ifstream(folder.path() / "source").rdbuf();
    arguments << std::ifstream(folder.path() / "arguments").rdbuf();
    EXPECT_EQ(got.str(), source);
    EXPECT_EQ(arguments.str(), "--internal-shader-probe 2 7 512\n");
}

TEST(ShaderProbeTest, TheCheckTrustsTheShippedSourceAndTriesAnotherOnce) {
    TempFolder folder;
    // Counts its runs, and fails every trial.
    const fs::path program =
        standIn(folder, "trial", "cat >/dev/null; echo run >>\"$(dirname \"$0\")/runs\"; exit 70");
    const ShaderCheck check = makeShaderCheck(program, {3, 256, 30, 4});
    auto runs = [&] {
        std::ifstream in(folder.path() / "runs");
        return static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string shipped = shippedShaderSource();
    EXPECT_EQ(sha256Hex(shipped), shippedShaderSha256());
    EXPECT_TRUE(check(shipped));
    EXPECT_EQ(runs(), 0);

    const std::string edited = shipped + "// edited\n";
    for (int k = 0; k < 3; ++k) {
        const Result<void> verdict = check(edited);
        ASSERT_FALSE(verdict);
        EXPECT_NE(verdict.error().find("ran out of memory"), std::string::npos) << verdict.error();
    }
    EXPECT_EQ(runs(), 1);
    EXPECT_FALSE(check(shipped + "// edited again\n"));
    EXPECT_EQ(runs(), 2);
    EXPECT_TRUE(check(shipped));
    EXPECT_EQ(runs(), 2);
}

// Sources that crash the compiler or make it take gigabytes or minutes,
// beside near misses that must still build, each tried by the real program.
// A trial that fails says why in one of its words; one that comes through
// is then built in this process, as the saver would, without harm.
TEST(ShaderProbeTest, HostileSourcesEndInAVerdictAndThoseLetThroughBuildHere) {
    using namespace gpu::testing;
    struct Case {
        const char* name;
        std::string extra;  // appended to the shipped source
        bool comesThrough;  // the trial ends normally
        const char* reason; // for one that does not: the words, when they are sure
    };
    const Case cases[] = {
        // Valid, 45 KB; nests 20,000 deep in the compiler, past the main
        // thread's stack.
        {"a sum of 20,000 terms",
         "#ifdef ORVANE_FRAGMENT\nfloat deepSum(float x) { return " + repeated("x", 20000, "+") +
             "; }\n#endif\n",
         true, nullptr},
        {"a sum of 200,000 terms",
         "#ifdef ORVANE_FRAGMENT\nfloat deepSum(float x) { return " + repeated("x", 200000, "+") +
             "; }\n#endif\n",
         false, "crashed (SIGSEGV)"},
        {"doubling #defines", doublingDefines(39) + useOf(39), false, nullptr},
        // Spellings of #define that the driver obeys.
        {"doubling #defines behind a comment after '#'",
         doublingDefines(39, "# /**/ define ") + useOf(39), false, nullptr},
        {"doubling #defines continued after '#'", doublingDefines(39, "#\\\ndefine ") + useOf(39),
         false, nullptr},
        {"a doubling function-like macro nested 40 deep",
         "#define D(a) a+a\nfloat bomb(float x) { return " + repeated("D(", 40, "") + "x" +
             repeated(")", 40, "") + "; }\n",
         false, nullptr},
        {"doubling #defines reached by pasting",
         doublingDefines(39) + "#define P(a, b) a##b\nfloat f(float x) { return P(A, 39); }\n",
         false, nullptr},
        {"a chain of 120,000 #defines, used",
         defineChain(kSlowDefineChain) + useOfChain(kSlowDefineChain), false, nullptr},
        {"loops nested 20 deep", nestedLoops(20), false, nullptr},
        {"#if dividing the smallest integer by -1", "#if (-9223372036854775807 - 1) / -1\n#endif\n",
         false, "crashed (SIGFPE)"},
        // Near misses.
        {"doubling #defines never used", doublingDefines(39), true, nullptr},
        {"120,000 #defines each naming the one before, never used", defineChain(kSlowDefineChain),
         true, nullptr},
        {"parentheses 300 deep",
         "float deep(float x) { return " + repeated("(", 300, "") + "x" + repeated(")", 300, "") +
             "; }\n",
         true, nullptr},
        {"parentheses 300 deep made by macros", macroParentheses(300), true, nullptr},
        {"a member chain 20,000 long",
         "float chain(vec4 v) { return v" + repeated(".x", 20000, "") + "; }\n", true, nullptr},
        {"loops nested 8 deep", nestedLoops(8), true, nullptr},
        {"calls doubling 20 times over", doublingCalls(20), true, nullptr},
        {"the dividing #if in a skipped group",
         "#if 0\n#if (-9223372036854775807 - 1) / -1\n#endif\n#endif\n", true, nullptr},
        {"a macro used a hundred times",
         "#define SQUARE(a) ((a) * (a))\nfloat f(float x) { return " +
             repeated("SQUARE(x)", 100, "+") + "; }\n",
         true, nullptr},
    };
    {
        ManualClock clock(0.0);
        auto probe = makeHeadlessView(clock, {0, 0, 64, 36});
        ORVANE_SKIP_WITHOUT_DEVICE(probe);
    }
    runProgramsWithoutSanitizerHandlers();
    // Tighter than the program's own, so that the test is quicker.
    const ShaderTrialLimits limits{5, 512, 30, 4};
    const std::string shipped = shippedShaderSource();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = shipped + "\n" + c.extra;
        const auto start = Clock::now();
        const Result<void> verdict = probeShaderSource(ORVANE_PROGRAM, source, limits);
        const double seconds = secondsSince(start);
        std::printf("%-56s %5.2f s  %s\n", c.name, seconds,
                    verdict ? "comes through" : verdict.error().c_str());
        // The wall-clock limit, and the moment the kill and the reaping take.
        EXPECT_LT(seconds, limits.wallSeconds + 5.0);
        EXPECT_TRUE(noChildLeft());
        if (!c.comesThrough) {
            ASSERT_FALSE(verdict);
            const std::string& why = verdict.error();
            EXPECT_TRUE(why.find("crashed") != std::string::npos ||
                        why.find("took longer") != std::string::npos ||
                        why.find("ran out of memory") != std::string::npos)
                << why;
            if (c.reason != nullptr) {
                EXPECT_NE(why.find(c.reason), std::string::npos) << why;
            }
            continue;
        }
        ASSERT_TRUE(verdict) << verdict.error();
        TempFolder folder;
        folder.writeShaderSource(source);
        ManualClock clock(1.0);
        auto view = makeHeadlessView(clock, {0, 0, 64, 36}, folder.path());
        EXPECT_FALSE(view->errorMessage()) << *view->errorMessage();
    }
}

} // namespace
} // namespace orvane::testing
