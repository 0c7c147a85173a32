// The headless program's side of "every failure is one line with its
// status": running out of memory, output it cannot write, and the signals
// that end it (by that signal, and never a truncated image left behind).
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program under `sh -c '<limits>; exec program args'`, with no display.
Launch limited(const std::string& limits, const fs::path& dir, std::vector<std::string> args) {
    Launch launch = programIn(dir, args);
    launch.argv.insert(launch.argv.begin(), {"/bin/sh", "-c", limits + "; exec \"$0\" \"$@\""});
    return launch;
}

// ---------------------------------------------------------------------------
// Out of memory: whichever allocation fails first (the render targets,
// which are made before anything else of that size, or one of ours), one
// line and status 1, not an abort, and no image. (Tighter limits make Mesa's
// compiler itself crash now and then, which is not ours to catch.)

struct MemoryCase {
    const char* name;
    const char* limitKiB;
    const char* size;
};

void PrintTo(const MemoryCase& c, std::ostream* out) {
    *out << c.name;
}

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, IsOneLineAndStatusOne) {
    const MemoryCase& c = GetParam();
    TempDir dir;
    Launch launch = limited(std::string("ulimit -v ") + c.limitKiB, dir.path(),
                            {"--headless", "--size", c.size, "--frames", "2", "--output",
                             (dir.path() / "out.png").string()});
    // The driver's share of the address space grows with its rendering
    // threads, one a processor headless: eight, as where the limit was
    // chosen, whatever this machine has.
    launch.environment.emplace_back("LP_NUM_THREADS", "8");
    const int status = runCommand(launch, 60s);
    const std::string errors = standardErrorIn(dir.path());
    EXPECT_EQ(status, 1) << errors;
    EXPECT_TRUE(isOneFailureLine(errors));
    EXPECT_TRUE(errors.find("out of memory") != std::string::npos ||
                errors.find("render targets") != std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(dir.path() / "out.png"));
}

INSTANTIATE_TEST_SUITE_P(Cases, OutOfMemory,
                         testing::Values(MemoryCase{"Mid", "1700000", "4096x4096"},
                                         MemoryCase{"Large", "1700000", "8192x8192"},
                                         MemoryCase{"Largest", "1700000", "16384x16384"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Output that cannot be written: found before rendering, said in the
// system's words, and nothing good replaced.

TEST(UnwritableOutput, AFifoIsRefusedAtOnceInsteadOfHanging) {
    TempDir dir;
    const fs::path fifo = dir.path() / "out.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto start = Clock::now();
    const int status = runCommand(
        limited("true", dir.path(),
                {"--headless", "--size", "64x36", "--frames", "400", "--output", fifo.string()}),
        10s);
    EXPECT_EQ(status, 1);
    EXPECT_LT(Clock::now() - start, 2s) << "rendered before it checked";
    EXPECT_EQ(standardErrorIn(dir.path()),
              "orvane: cannot write \"" + fifo.string() + "\": it is not a regular file\n");
}

TEST(UnwritableOutput, AWriteCutShortKeepsTheEarlierImage) {
    TempDir dir;
    const fs::path image = dir.path() / "out.png";
    writeFile(image, "an earlier image");
    // 8 KiB of file at most: the first frame's PNG is larger.
    const int status = runCommand(
        limited("ulimit -f 16", dir.path(),
                {"--headless", "--size", "320x180", "--frames", "2", "--output", image.string()}),
        60s);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(standardErrorIn(dir.path()),
              "orvane: cannot write \"" + image.string() + "\": File too large\n");
    EXPECT_EQ(readFile(image), "an earlier image");
    fs::remove(dir.path() / "stderr.txt");
    fs::remove(dir.path() / "stdout.txt");
    EXPECT_EQ(unfinishedImages(dir.path()), std::vector<std::string>{"out.png"});
}

// Destinations that only the writing of an image would find wrong, at the
// 99999th frame: the one line and status 1 come before the first frame (no
// earlier image is replaced), not after minutes of rendering.
struct LateRefusalCase {
    const char* name;
    // Makes the destination under the test's folder; the --output.
    std::function<fs::path(const fs::path& dir)> setUp;
    bool asNobody;       // run as the user nobody (needs root)
    const char* says;    // after "orvane: cannot write \"<output>/"
    const char* earlier; // an earlier image under the output that must stay as it was
};

void PrintTo(const LateRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class LateRefusal : public testing::TestWithParam<LateRefusalCase> {};

TEST_P(LateRefusal, ComesBeforeTheFirstFrame) {
    const LateRefusalCase& c = GetParam();
    if (c.asNobody && geteuid() != 0) {
        GTEST_SKIP() << "needs root, to run the program as another user";
    }
    TempDir dir;
    openUp(dir.path());
    const fs::path output = c.setUp(dir.path());
    Launch launch = programIn(dir.path(), {"--headless", "--size", "64x36", "--frames", "100000",
                                           "--output", output.string()});
    if (c.asNobody) {
        // A copy that nobody may run, with its shader beside it.
        const fs::path program = programCopyIn(dir.path() / "bin");
        launch.argv[0] = program.string();
        launch.argv.insert(launch.argv.begin(),
                           {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    EXPECT_EQ(runCommand(launch, 20s), 1) << standardErrorIn(dir.path());
    EXPECT_EQ(standardErrorIn(dir.path()),
              "orvane: cannot write \"" + output.string() + "/" + c.says + "\n");
    EXPECT_TRUE(readFile(output / c.earlier) == "an earlier image") << "an earlier image changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateRefusal,
    testing::Values(
        // In a sticky folder (as /tmp) anyone may add a file, but only its
        // owner may replace it.
        LateRefusalCase{"AnotherUsersImageInAStickyFolder",
                        [](const fs::path& dir) {
                            const fs::path shared = dir / "shared";
                            fs::create_directory(shared);
                            fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
                            writeFile(shared / "frame-99999.png", "an earlier image");
                            return shared;
                        },
                        true, "frame-99999.png\": Operation not permitted", "frame-99999.png"},
        LateRefusalCase{"AFolderWhereAFrameGoes",
                        [](const fs::path& dir) {
                            fs::create_directories(dir / "frames" / "frame-99999.png");
                            writeFile(dir / "frames" / "frame-00001.png", "an earlier image");
                            return dir / "frames";
                        },
                        false, "frame-99999.png\": Is a directory", "frame-00001.png"}),
    [](const auto& info) { return std::string(info.param.name); });

// A name as long as a name can be: the temporary file beside it once had a
// longer one, and every frame was rendered before its write failed.
TEST(LongestOutputName, IsWrittenLikeAnyOther) {
    TempDir dir;
    const fs::path image = dir.path() / (std::string(251, 'n') + ".png");
    EXPECT_EQ(runCommand(limited("true", dir.path(),
                                 {"--headless", "--size", "64x36", "--frames", "2", "--output",
                                  image.string()}),
                         60s),
              0)
        << standardErrorIn(dir.path());
    EXPECT_EQ(readPng(image).width, 64);
    EXPECT_EQ(standardErrorIn(dir.path()), "");
}

// ---------------------------------------------------------------------------
// Messages of several lines and values with line breaks in them: still one
// line. The program runs from a copy in a folder of the test's, so that the
// shader source beside it is the test's.

struct OneLineCase {
    const char* name;
    const char* folder; // where the program's copy goes, under the test's folder
    std::string shader; // the source beside it, or empty for none
    const char* starts; // how the line starts, after "orvane: "
    int logLines = 0;   // the lines of the compiler's log, where the line must cut it short
};

// A function with `count` statements that each name an undeclared variable:
// one error, one line of the compiler's log, for each.
std::string errorsOnEveryLine(int count) {
    std::string text = "void f() {\n";
    for (int i = 0; i < count; ++i) {
        text += "    x;\n";
    }
    return text + "}\n";
}

void PrintTo(const OneLineCase& c, std::ostream* out) {
    *out << c.name;
}

class OneLineMessage : public testing::TestWithParam<OneLineCase> {};

TEST_P(OneLineMessage, FoldsOrEscapesLineBreaks) {
    const OneLineCase& c = GetParam();
    TempDir dir;
    const fs::path folder = dir.path() / c.folder;
    fs::create_directories(folder);
    fs::copy_file(builtProgram(), folder / "orvane");
    if (!c.shader.empty()) {
        writeFile(folder / "Shaders.glsl", c.shader);
    }
    Launch launch = programIn(dir.path(), {"--headless", "--size", "64x36", "--frames", "2",
                                           "--output", (dir.path() / "out.png").string()});
    launch.argv[0] = (folder / "orvane").string();
    EXPECT_EQ(runCommand(launch, 60s), 1);
    const std::string errors = standardErrorIn(dir.path());
    EXPECT_EQ(errors.rfind(std::string("orvane: ") + c.starts, 0), 0u) << errors.substr(0, 500);
    EXPECT_TRUE(isOneFailureLine(errors));
    // However long the compiler's log, the line (and the text painted) stays
    // short: the log's first lines, then how many more there were.
    EXPECT_LT(errors.size(), 4096u);
    if (c.logLines > 0) {
        const auto shown = std::count(errors.begin(), errors.end(), ';');
        std::smatch more;
        ASSERT_TRUE(std::regex_search(errors, more, std::regex(" and ([0-9]+) more lines\n$")))
            << errors.substr(errors.size() - std::min<std::size_t>(errors.size(), 500));
        EXPECT_EQ(shown + std::stol(more[1]), c.logLines) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneLineMessage,
    testing::Values(
        OneLineCase{"CompilerLogOfSeveralErrors", "bin",
                    "#ifdef ORVANE_VERTEX\nvoid starVertex() { x = 1; y = 2; }\n#endif\n",
                    "Cannot load Metal shaders: 0:2(21): error: `x' undeclared; "},
        OneLineCase{"PathWithALineBreak", "two\norvane: lines", "",
                    "Cannot load Metal shaders: The file \""},
        // 600 KB of the compiler's words: pango took 25 s to lay them out.
        OneLineCase{"CompilerLogOf20000Errors", "bin", errorsOnEveryLine(20000),
                    "Cannot load Metal shaders: 0:2(2): error: `x' undeclared; ", 20000}),
    [](const auto& info) { return std::string(info.param.name); });

// On a terminal the progress bar is redrawn in place; a failure after it
// starts on a line of its own.
TEST(ProgressBar, AFailureStartsOnAFreshLine) {
    TempDir dir;
    const fs::path frames = dir.path() / "frames";
    Launch launch;
    // script(1) gives the program a terminal; its output, the terminal's.
    const std::string command = builtProgram().string() +
                                " --headless --size 64x36 --frames 100000 --output " +
                                frames.string();
    launch.argv = {"script", "-qfec", command, "/dev/null"};
    launch.environment = {{"DISPLAY", std::nullopt}, {"XSCREENSAVER_WINDOW", std::nullopt}};
    launch.stdoutFile = dir.path() / "terminal.txt";
    Process run(launch);
    ASSERT_TRUE(eventually(30s, [&] { return fs::exists(frames / "frame-00003.png"); }));
    // The folder goes away under the run: the next image cannot be written.
    // The run may add or remove a temporary image meanwhile, so the removal
    // is tried again until the folder is gone.
    ASSERT_TRUE(eventually(10s, [&] {
        std::error_code ignored;
        fs::remove_all(frames, ignored);
        return !fs::exists(frames);
    }));
    const auto status = run.waitFor(10s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const std::string text = readFile(dir.path() / "terminal.txt");
    const auto at = text.find("orvane: cannot write");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(at, 0u);
    EXPECT_EQ(text.substr(at - 2, 2), "\r\n") << "not on a fresh line: " << text.substr(0, 200);
    EXPECT_NE(text.find(" frames"), std::string::npos) << "no progress bar shown";
}

// ---------------------------------------------------------------------------
// SIGTERM, SIGINT and SIGHUP while rendering headless: ended by the signal
// within half a second, each image whole or not there, the single image of a
// finished frame written, and one line that says what was written.

// The frames a stop's line says were finished and kept in a single image:
// "orvane: stopped after frame N of T; frame M written to ..." gives {N, M};
// {0, 0} for any other line.
std::pair<long, long> finishedAndKept(const std::string& said) {
    long finished = 0, total = 0, kept = 0;
    if (std::sscanf(said.c_str(), "orvane: stopped after frame %ld of %ld; frame %ld written to",
                    &finished, &total, &kept) != 3) {
        return {0, 0};
    }
    return {finished, kept};
}

struct StopCase {
    const char* name;
    int signal;
    const char* size;
    const char* output; // under the test's folder
    // When to signal: once this many frames are in the folder, or (when
    // negative) once an image is being written; 0: once the run has used 3 s
    // of CPU, far more than starting takes, so that frames have been made.
    int afterFrames;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class HeadlessStop : public testing::TestWithParam<StopCase> {};

TEST_P(HeadlessStop, EndsBySignalLeavingOnlyWholeImages) {
    const StopCase& c = GetParam();
    TempDir dir;
    const fs::path frames = dir.path() / "frames";
    fs::create_directories(frames);
    Process run(limited("true", dir.path(),
                        {"--headless", "--size", c.size, "--frames", "100000", "--output",
                         (dir.path() / c.output).string()}));
    // Images are written as ".frame-00001.png.XXXXXX", then renamed.
    const auto count = [&](const char* prefix) {
        long n = 0;
        for (const auto& entry : fs::directory_iterator(frames)) {
            n += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
        }
        return n;
    };
    bool ready = false;
    const auto end = Clock::now() + 60s;
    while (!ready && Clock::now() < end && run.running()) {
        if (c.afterFrames == 0) {
            ready = cpuSeconds(run.pid()) > 3.0;
        } else {
            // The destination check makes (and removes) a temporary image
            // before the first frame, so "while writing" waits for a frame
            // finished first: the temporary one is then a real write.
            ready = c.afterFrames < 0 ? count("frame-") > 0 && count(".frame-") > 0
                                      : count("frame-") >= c.afterFrames;
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(ready) << "never got there; stderr: " << standardErrorIn(dir.path());

    const auto sent = Clock::now();
    run.signal(c.signal);
    const auto status = run.waitFor(5s);
    const auto took = Clock::now() - sent;
    EXPECT_TRUE(endedBySignal(status, c.signal));
    EXPECT_LT(took, 500ms);
    const std::string said = standardErrorIn(dir.path());
    EXPECT_TRUE(isOneFailureLine(said)) << said;
    EXPECT_EQ(said.rfind("orvane: stopped after frame ", 0), 0u) << said;
    EXPECT_EQ(unfinishedImages(frames), std::vector<std::string>{});
    if (fs::path(c.output).extension() == ".png") {
        const auto [finished, kept] = finishedAndKept(said);
        EXPECT_GE(kept, 1) << said;
        EXPECT_LE(kept, finished) << said;
        EXPECT_GT(readPng(dir.path() / c.output).width, 0) << "no image of a finished frame";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeadlessStop,
    testing::Values(StopCase{"TermBetweenFrames", SIGTERM, "320x180", "frames", 3},
                    StopCase{"IntBetweenFrames", SIGINT, "320x180", "frames", 3},
                    StopCase{"HupBetweenFrames", SIGHUP, "320x180", "frames", 3},
                    StopCase{"TermWhileRendering", SIGTERM, "320x180", "frames/last.png", 0},
                    StopCase{"IntWhileRendering", SIGINT, "320x180", "frames/last.png", 0},
                    // A large image takes a while to write: the deadline ends the
                    // run and removes the partial file.
                    StopCase{"TermWhileWriting", SIGTERM, "2560x1440", "frames", -1},
                    StopCase{"IntWhileWriting", SIGINT, "2560x1440", "frames", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A long single-image run at 3840x2160, stopped on a loaded machine, where
// writing a 4K image takes about as long as a stopped run has: an image of a
// finished frame is kept, whole, the line names that frame, and rendering
// that many frames again gives the very same picture.

TEST(HeadlessStopUnderLoad, A4kSingleImageKeepsAWholeImageOfTheFrameItNames) {
    TempDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    const fs::path image = out / "last.png";
    std::string said;
    {
        const Load load;
        Process run(programIn(dir.path(), {"--headless", "--size", "3840x2160", "--frames",
                                           "100000", "--output", image.string()}));
        // Frames made: starting takes a second or two of CPU time, a 4K
        // frame a few tenths.
        ASSERT_TRUE(
            eventually(300s, [&] { return cpuSeconds(run.pid()) > 8.0 || !run.running(); }));
        ASSERT_TRUE(run.running()) << standardErrorIn(dir.path());
        const auto sent = Clock::now();
        run.signal(SIGTERM);
        const auto status = run.waitFor(5s);
        const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - sent);
        RecordProperty("milliseconds_to_end", static_cast<int>(took.count()));
        EXPECT_TRUE(endedBySignal(status, SIGTERM));
        EXPECT_LT(took, 500ms);
        said = standardErrorIn(dir.path());
    }
    EXPECT_TRUE(isOneFailureLine(said)) << said;
    const auto [finished, kept] = finishedAndKept(said);
    ASSERT_GE(kept, 1) << said;
    EXPECT_LE(kept, finished) << said;
    EXPECT_EQ(unfinishedImages(out), std::vector<std::string>{});
    const Image whole = readPng(image);
    ASSERT_EQ(whole.width, 3840) << "the image does not read whole";
    ASSERT_EQ(whole.height, 2160);

    const fs::path again = out / "again.png";
    ASSERT_EQ(runCommand(programIn(dir.path(), {"--headless", "--size", "3840x2160", "--frames",
                                                std::to_string(kept), "--output", again.string()}),
                         300s),
              0)
        << standardErrorIn(dir.path());
    EXPECT_EQ(difference(whole, readPng(again)), 0.0) << "not the image of frame " << kept;
}

} // namespace
} // namespace e2e
