// Where headless images may go, checked before any frame is rendered, and
// writing them whole or not at all.
#include "platform/headless/ImageFiles.h"

#include "HostTestSupport.h"

#include <cairo.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Describes one destination case: how to prepare the folder, the output path to check, and the
// exact outcome expected.
struct DestinationCase {
    const char* name;
    std::function<void(const fs::path& root)> setUp;
    // A path that starts with "/" is used unchanged; any other path is joined onto the test's
    // temporary folder.
    std::string output; // under the test's folder; "/..." as it is
    std::string error;  // the whole message, with ROOT for the folder; empty: accepted
    // This flag only matters for accepted cases. It is true where the output names a folder, which
    // is given by a trailing slash or an existing folder.
    bool everyFrame = false;
};

// Gives googletest a readable name to print for a failed case, in place of the struct's bytes.
void PrintTo(const DestinationCase& c, std::ostream* out) {
    *out << c.name;
}

class Destination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destination, IsCheckedBeforeAnyFrame) {
    const DestinationCase& c = GetParam();
    TempFolder root;
    if (c.setUp) {
        c.setUp(root.path());
    }
    // Absolute paths such as the one under /proc are passed through without the temporary folder.
    const std::string output =
        c.output.starts_with("/") ? c.output : (root.path() / c.output).string();
    std::string error;
    const auto destination = ImageDestination::check(output, error);
    std::string expected = c.error;
    // Only the first ROOT is replaced, and each message holds at most one.
    if (const auto at = expected.find("ROOT"); at != std::string::npos) {
        expected.replace(at, 4, root.path().string());
    }
    if (expected.empty()) {
        ASSERT_TRUE(destination.has_value()) << error;
        EXPECT_EQ(destination->everyFrame(), c.everyFrame);
        // The check leaves nothing behind.
        const fs::path folder = c.everyFrame ? fs::path(output) : fs::path(output).parent_path();
        for (const auto& entry : fs::directory_iterator(folder)) {
            EXPECT_FALSE(entry.path().filename().string().starts_with(".orvane-")) << entry.path();
        }
    } else {
        EXPECT_FALSE(destination.has_value());
        // The whole message must match, including the path written with a newline escaped as \n.
        EXPECT_EQ(error, expected);
    }
}

void makeFolder(const fs::path& path) {
    fs::create_directories(path);
}
// The file holds "earlier" so that tests can tell whether it was later replaced.
void makeFile(const fs::path& path) {
    std::ofstream(path) << "earlier";
}

// A dangling link is accepted as a file, while a link to a device or a folder is refused. Each
// case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, Destination,
    ::testing::Values(
        DestinationCase{"NewFolder", nullptr, "frames", "", true},
        DestinationCase{"NewNestedFolders", nullptr, "a/b/c/", "", true},
        DestinationCase{"ExistingFolder", [](auto& r) { makeFolder(r / "frames"); }, "frames", "",
                        true},
        DestinationCase{"FolderNamedLikeAnImage", [](auto& r) { makeFolder(r / "x.png"); },
                        "x.png/", "", true},
        DestinationCase{"NewFile", nullptr, "last.png", ""},
        DestinationCase{"ExistingFile", [](auto& r) { makeFile(r / "last.png"); }, "last.png", ""},
        DestinationCase{"LinkToAFile",
                        [](auto& r) {
                            makeFile(r / "real.png");
                            // A link to a regular file is accepted like the file itself.
                            fs::create_symlink(r / "real.png", r / "link.png");
                        },
                        "link.png", ""},
        DestinationCase{"FileInAMissingFolder", nullptr, "missing/last.png",
                        "cannot write \"ROOT/missing/last.png\": No such file or directory"},
        DestinationCase{"FileUnderAFile", [](auto& r) { makeFile(r / "plain"); }, "plain/last.png",
                        "cannot write \"ROOT/plain/last.png\": Not a directory"},
        DestinationCase{"FileThatIsAFolder", [](auto& r) { makeFolder(r / "last.png"); },
                        "last.png", "cannot write \"ROOT/last.png\": Is a directory"},
        DestinationCase{"FileThatIsAFifo",
                        [](auto& r) { ASSERT_EQ(mkfifo((r / "last.png").c_str(), 0644), 0); },
                        "last.png", "cannot write \"ROOT/last.png\": it is not a regular file"},
        DestinationCase{"LinkToADevice",
                        [](auto& r) { fs::create_symlink("/dev/null", r / "null.png"); },
                        "null.png", "cannot write \"ROOT/null.png\": it is not a regular file"},
        DestinationCase{"LinkToAFolder",
                        [](auto& r) {
                            makeFolder(r / "dir");
                            // The link's name ends in .png, but it resolves to a folder and is
                            // refused as one.
                            fs::create_directory_symlink(r / "dir", r / "link.png");
                        },
                        "link.png", "cannot write \"ROOT/link.png\": Is a directory"},
        DestinationCase{"DanglingLink",
                        [](auto& r) { fs::create_symlink(r / "nowhere/x", r / "link.png"); },
                        "link.png", ""},
        DestinationCase{"FolderThatIsAFile", [](auto& r) { makeFile(r / "frames"); }, "frames",
                        "cannot create folder \"ROOT/frames\": Not a directory"},
        DestinationCase{"FolderUnderAFile", [](auto& r) { makeFile(r / "plain"); }, "plain/sub/",
                        "cannot create folder \"ROOT/plain/sub/\": Not a directory"},
        DestinationCase{"FolderInProc", nullptr, "/proc/orvane-frames/",
                        "cannot create folder \"/proc/orvane-frames/\": No such file or directory"},
        DestinationCase{
            "NameWithANewline", nullptr, "two\nlines/missing.png",
            "cannot write \"ROOT/two\\nlines/missing.png\": No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// A small image to write.
struct Surface {
    // A 64 by 64 RGB24 surface, freed when the holder goes out of scope.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    ~Surface() { cairo_surface_destroy(surface); }
};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Names are sorted so that comparisons do not depend on the order the directory lists them in.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WritePngFile, WritesAWholeImageReadableByOthers) {
    TempFolder root;
    Surface image;
    std::string error;
    ASSERT_TRUE(writePngFile(image.surface, root.path() / "a.png", error)) << error;
    // Bytes 1 to 3 of a PNG signature spell "PNG", so the file begins as a PNG.
    EXPECT_EQ(contents(root.path() / "a.png").substr(1, 3), "PNG");
    // Only a.png may remain, with no temporary file beside it.
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"a.png"});
    struct stat info {};
    ASSERT_EQ(stat((root.path() / "a.png").c_str(), &info), 0);
    // The umask can only be read by setting it, so it is put back at once. For example, a umask of
    // 022 expects mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A write that fails part way (here the file size limit; a full disk is the
// same to the writer) leaves the earlier image as it was and no partial file.
TEST(WritePngFile, AFailedWriteKeepsTheEarlierImage) {
    TempFolder root;
    const fs::path path = root.path() / "a.png";
    makeFile(path);
    // The 256 by 256 by 4 bytes, 262144 in all, vary with their index, so the compressed PNG stays
    // far above the 1024-byte limit and the write must fail part way.
    std::vector<unsigned char> noise(256 * 256 * 4);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    }
    cairo_surface_t* large =
        cairo_image_surface_create_for_data(noise.data(), CAIRO_FORMAT_RGB24, 256, 256, 256 * 4);

    // With SIGXFSZ ignored, a write past the size limit fails with EFBIG instead of ending the
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool written = writePngFile(large, path, error);
    // The limit and the signal are restored before any assertion, so later writes in the process
    // are unaffected.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    cairo_surface_destroy(large);

    EXPECT_FALSE(written);
    // "File too large" is the system's text for EFBIG.
    EXPECT_EQ(error, "cannot write \"" + path.string() + "\": File too large");
    EXPECT_TRUE(contents(path) == "earlier") << "the earlier file was changed";
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"a.png"});
    // After the failure, no image may still be recorded as being written.
    EXPECT_EQ(imageBeingWritten(), nullptr);
}

TEST(WritePngFile, ReplacesAFifoWithoutOpeningIt) {
    TempFolder root;
    const fs::path path = root.path() / "a.png";
    // Opening a FIFO for writing blocks until a reader appears, so the write only returns if the
    // FIFO is replaced rather than opened.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    Surface image;
    std::string error;
    ASSERT_TRUE(writePngFile(image.surface, path, error)) << error;
    EXPECT_TRUE(fs::is_regular_file(path));
}

} // namespace
} // namespace orvane::testing
