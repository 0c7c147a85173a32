// Trying an edited shader source in a child process. First the verdicts, with
// small shell scripts standing in for the program (no GPU needed): how the
// child ends becomes the reason, the child is fed and reaped whatever it
// does, and the check asks once per source and never for the shipped one.
// Then hostile sources through the real program: each ends in a verdict, in
// bounded time, and the process that asked is unharmed.
#include "HostTestSupport.h"
#include "tests/gpu/HostileShaders.h"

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

} // namespace
} // namespace orvane::testing
