// The shader resource in each unusable form the file system can give it (a
// directory, a FIFO, a device, a dangling link, a link loop, a file too large
// or one we may not read): the view says "Cannot load Metal shaders: " with
// the reader's own words, builds nothing, draws nothing and paints its
// failure display, without hanging on the file or reading a huge one whole.
// The real program, headless, says the same on standard error and exits 1,
// and so it does for edited sources that its trial of them finds hostile.
// (Bad contents, such as empty text or binary garbage, are in
// PipelineFailureTest's table.)
#include "tests/support/SaverTestSupport.h"

#include "render/ShaderSource.h"
#include "saver/ViewPainting.h"
#include "tests/support/HostileShaders.h"

#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLoadMessage = "Cannot load Metal shaders: ";
constexpr uid_t kNobody = 65534;

// A hang on the file would otherwise stall the whole test run: SIGALRM's
// default action ends the process, which CTest reports as a failure.
class HangGuard {
  public:
    explicit HangGuard(unsigned seconds) { ::alarm(seconds); }
    ~HangGuard() { ::alarm(0); }
};

// While alive, file permissions are checked as `nobody` on this thread, so
// that permission bits stop reads even when the tests run as root.
class FilesAsNobody {
  public:
    FilesAsNobody() : active_(::geteuid() == 0) {
        if (active_) {
            ::setfsgid(kNobody);
            ::setfsuid(kNobody);
        }
    }
    ~FilesAsNobody() {
        if (active_) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }

  private:
    bool active_;
};

// Bytes read through read(2) and its kin by this process so far.
long long bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return -1;
}

void makeSparseFile(const fs::path& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(::ftruncate(fd, size), 0) << std::strerror(errno);
    ::close(fd);
}

struct UnusableResource {
    const char* name;
    // Puts the unusable thing at folder/Shaders.glsl.
    void (*plant)(const fs::path& folder);
    // A piece of the reader's words that the message must carry.
    const char* detail;
    bool unreadable = false; // read with nobody's file permissions
};

const UnusableResource kUnusable[] = {
    {"a directory", [](const fs::path& f) { fs::create_directory(f / kShaderFileName); },
     "Is a directory"},
    // The reader opens without blocking, so no writer is needed to get past open.
    {"a FIFO",
     [](const fs::path& f) { ASSERT_EQ(::mkfifo((f / kShaderFileName).c_str(), 0644), 0); },
     "not a regular file"},
    {"a link to an endless device",
     [](const fs::path& f) { fs::create_symlink("/dev/zero", f / kShaderFileName); },
     "not a regular file"},
    {"a dangling link",
     [](const fs::path& f) { fs::create_symlink(f / "gone.glsl", f / kShaderFileName); },
     "No such file or directory"},
    {"a link loop",
     [](const fs::path& f) {
         fs::create_symlink(f / "other.glsl", f / kShaderFileName);
         fs::create_symlink(f / kShaderFileName, f / "other.glsl");
     },
     "Too many levels of symbolic links"},
    {"48 MiB", [](const fs::path& f) { makeSparseFile(f / kShaderFileName, off_t{48} << 20); },
     "larger than 4 MiB"},
    {"without read permission",
     [](const fs::path& f) {
         fs::permissions(f, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         std::ofstream(f / kShaderFileName) << shippedShaderSource();
         fs::permissions(f / kShaderFileName, fs::perms::owner_write);
     },
     "Permission denied", true},
};

// Pixels of the failure display that are the message's pink.
int pinkPixels(OrvaneScreenSaverView& view, int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    paintView(view, surface, view.bounds());
    int pink = 0;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            data + y * cairo_image_surface_get_stride(surface));
        for (int x = 0; x < width; ++x) {
            const int r = row[x] >> 16 & 0xFF, g = row[x] >> 8 & 0xFF, b = row[x] & 0xFF;
            pink += r >= 250 && std::abs(g - 45) <= 6 && std::abs(b - 85) <= 6;
        }
    }
    cairo_surface_destroy(surface);
    return pink;
}

TEST(ShaderResourceTest, EachUnusableResourceGivesTheLoadMessageAndTheFailureDisplay) {
    for (const UnusableResource& c : kUnusable) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.plant(folder.path());
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        // The device is made before the permissions change: only the reader
        // is meant to see them.
        std::unique_ptr<gpu::Device> device = gpu::createSystemDefaultDevice();
        if (!device) {
            GTEST_SKIP() << "no headless OpenGL 4.3 device on this machine";
        }
        ManualClock clock(1.0);
        SaverEnvironment env;
        env.resourceDir = folder.path();
        env.clock = &clock;
        env.makeDevice = [&device](const gpu::DeviceOptions&) { return std::move(device); };
        std::unique_ptr<OrvaneScreenSaverView> view;
        {
            const HangGuard guard(30);
            std::optional<FilesAsNobody> asNobody;
            if (c.unreadable) {
                asNobody.emplace();
            }
            view = std::make_unique<OrvaneScreenSaverView>(Rect{0, 0, 320, 120}, false, nullptr,
                                                           std::move(env));
        }

        ASSERT_TRUE(view->errorMessage());
        const std::string& message = *view->errorMessage();
        EXPECT_TRUE(message.starts_with(kLoadMessage)) << message;
        EXPECT_NE(message.find(c.detail), std::string::npos) << message;
        EXPECT_NE(message.find(kShaderFileName), std::string::npos) << message;
        const Renderer& r = parts(*view).renderer();
        EXPECT_EQ(r.pipeline, nullptr);
        EXPECT_EQ(r.starPipeline, nullptr);
        EXPECT_EQ(r.depthState, nullptr);
        EXPECT_EQ(r.translucentDepthState, nullptr);
        ASSERT_NE(view->metalView(), nullptr);
        EXPECT_TRUE(view->metalView()->isHidden());

        present(*view, view->startAnimation());
        clock.set(1.0 + 1 / 30.0);
        present(*view, view->animateOneFrame());
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 0u);
        EXPECT_GE(pinkPixels(*view, 320, 120), 60) << "the failure display shows no message";
    }
}

// The size is judged before a byte is read: a huge file costs nothing, and
// the limit itself is still accepted.
TEST(ShaderResourceTest, ReaderJudgesTheSizeBeforeReading) {
    struct SizeCase {
        off_t size;
        bool accepted;
    };
    const SizeCase cases[] = {
        {off_t{kMaxShaderSourceBytes}, true},
        {off_t{kMaxShaderSourceBytes} + 1, false},
        {off_t{48} << 20, false},
        {off_t{1} << 40, false}, // a terabyte, sparse
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.size);
        TempFolder folder;
        const fs::path path = folder.path() / kShaderFileName;
        makeSparseFile(path, c.size); // all NUL bytes, which are not text either
        const long long before = bytesReadSoFar();
        const auto start = std::chrono::steady_clock::now();
        const Result<std::string> text = readShaderSource(path);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long long read = bytesReadSoFar() - before;
        ASSERT_FALSE(text);
        if (c.accepted) {
            // Read whole, then refused for what it holds, not for its size.
            EXPECT_GE(read, c.size);
            EXPECT_LT(read, c.size + 4096);
            EXPECT_NE(text.error().find("NUL"), std::string::npos) << text.error();
        } else {
            EXPECT_LT(read, 4096) << "the reader read a file it refuses";
            EXPECT_LT(seconds, 0.5);
            EXPECT_EQ(text.error(), "The file \"" + path.string() +
                                        "\" couldn't be read: it is larger than 4 MiB.");
        }
    }
    TempFolder folder;
    std::ofstream(folder.path() / kShaderFileName) << std::string(kMaxShaderSourceBytes, ' ');
    const auto text = readShaderSource(folder.path() / kShaderFileName);
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->size(), kMaxShaderSourceBytes);
}

// --- the real program --------------------------------------------------------

struct ProgramCase {
    const char* name;
    // Leaves folder/Shaders.glsl as the case wants it (absent for "missing").
    void (*plant)(const fs::path& folder);
    const char* detail;
    bool asNobody = false;
};

const ProgramCase kProgramCases[] = {
    {"missing", [](const fs::path&) {}, "No such file or directory"},
    {"empty", [](const fs::path& f) { std::ofstream(f / kShaderFileName) << ""; }, "error"},
    {"a directory", kUnusable[0].plant, "Is a directory"},
    {"a FIFO", kUnusable[1].plant, "not a regular file"},
    {"not UTF-8",
     [](const fs::path& f) {
         std::ofstream(f / kShaderFileName) << shippedShaderSource() << "\xc3\x28";
     },
     "not valid UTF-8"},
    {"48 MiB", kUnusable[5].plant, "larger than 4 MiB"},
    // A few hundred bytes of #defines that make the compiler take gigabytes:
    // the trial of the edited source runs out of memory (or, on a loaded
    // machine, of time).
    {"doubling #defines",
     [](const fs::path& f) {
         std::ofstream(f / kShaderFileName)
             << shippedShaderSource() << "\n"
             << gpu::testing::doublingDefines(39) << gpu::testing::useOf(39);
     },
     "Metal shaders: the shader compiler "},
    // The same written in a way only the driver's preprocessor reads as
    // definitions.
    {"doubling #defines behind comments",
     [](const fs::path& f) {
         std::ofstream(f / kShaderFileName)
             << shippedShaderSource() << "\n"
             << gpu::testing::doublingDefines(39, "# /**/ define ") << gpu::testing::useOf(39);
     },
     "Metal shaders: the shader compiler "},
    // A division that kills the trial inside the driver.
    {"an #if dividing the smallest integer by -1",
     [](const fs::path& f) {
         std::ofstream(f / kShaderFileName)
             << shippedShaderSource() << "\n#if (-9223372036854775807 - 1) / -1\n#endif\n";
     },
     "the shader compiler crashed (SIGFPE) on this source"},
    {"without read permission",
     [](const fs::path& f) {
         std::ofstream(f / kShaderFileName) << shippedShaderSource();
         fs::permissions(f / kShaderFileName, fs::perms::owner_write);
     },
     "Permission denied", true},
};

std::string readText(const fs::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

// The program finds its shader beside itself, so each case runs a copy of
// it from a folder that holds the bad resource.
TEST(ShaderResourceTest, TheProgramSaysWhyOnStandardErrorAndExitsOne) {
    runProgramsWithoutSanitizerHandlers();
    const bool root = ::geteuid() == 0;
    for (const ProgramCase& c : kProgramCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Open to `nobody` for the case that runs as nobody.
        fs::permissions(folder.path(),
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const fs::path program = folder.path() / "orvane";
        fs::copy_file(ORVANE_PROGRAM, program);
        fs::permissions(program,
                        fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        const fs::path out = folder.path() / "out";
        fs::create_directory(out);
        fs::permissions(out, fs::perms::all);
        c.plant(folder.path());

        std::string prefix;
        if (c.asNobody && root) {
            prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        }
        const fs::path image = out / "failure.png";
        const fs::path errors = out / "stderr.txt";
        const std::string command = "timeout -s KILL 90 " + prefix + "'" + program.string() +
                                    "' --headless --size 320x120 --frames 5 --output '" +
                                    image.string() + "' 2>'" + errors.string() + "'";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 1) << "status 137 is the 90 s guard's kill";
        // An edited source's trial may take up to 30 s (ShaderProbe.h), and
        // the start around it a few more on a loaded machine.
        EXPECT_LT(seconds, 60.0);

        const std::string text = readText(errors);
        if (text.find("No Metal device is available.") != std::string::npos) {
            GTEST_SKIP() << "no headless OpenGL 4.3 device on this machine";
        }
        EXPECT_TRUE(text.starts_with(std::string("orvane: ") + kLoadMessage)) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << "one line: " << text;

        cairo_surface_t* png = cairo_image_surface_create_from_png(image.c_str());
        EXPECT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << "no failure image";
        cairo_surface_destroy(png);
    }
}

} // namespace
} // namespace orvane::testing
