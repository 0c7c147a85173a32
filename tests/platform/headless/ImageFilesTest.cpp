// Where headless images may go, checked before any frame is rendered, and
// writing them whole or not at all.
#include "platform/headless/ImageFiles.h"

#include "tests/support/SaverTestSupport.h"

#include <cairo.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <grp.h>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// One parameter set: setUp prepares the test's folder, output is relative to that folder unless it
// starts with "/", error is the exact refusal expected (empty when the check must accept),
// everyFrame says whether the destination must turn out to be a folder taking one image per frame,
// and frames is the count the check is told about.
struct DestinationCase {
    const char* name;
    std::function<void(const fs::path& root)> setUp;
    std::string output; // under the test's folder; "/..." as it is
    std::string error;  // the whole message, with ROOT for the folder; empty: accepted
    bool everyFrame = false;
    long frames = 3;
};

// gtest calls this to print a parameter in failure messages, so a failing case shows by its name
// instead of as raw bytes.
void PrintTo(const DestinationCase& c, std::ostream* out) {
    *out << c.name;
}

// What a folder holds, entry by entry: a file's contents, a link's target,
// "folder" or "special" (a FIFO, which is not opened). What the check must leave as it found it.
std::map<std::string, std::string> holdings(const fs::path& folder) {
    std::map<std::string, std::string> found;
    // The error_code form makes a folder that does not exist yield an empty map rather than throw,
    // so a snapshot taken before the check creates a folder compares equal to the new, empty
    // folder afterwards.
    std::error_code missing;
    for (const auto& entry : fs::directory_iterator(folder, missing)) {
        const std::string name = entry.path().filename().string();
        // Links are tested first and recorded by their target, so a link is never followed and a
        // change of target shows as a difference.
        if (entry.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[name] = "folder";
        } else if (entry.is_regular_file()) {
            // A regular file is read whole, so a rewrite with other bytes is caught even when the
            // name stays.
            std::ifstream in(entry.path(), std::ios::binary);
            found[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            found[name] = "special";
        }
    }
    return found;
}

// Only the first "ROOT" is replaced, which is enough because each expected message names one path.
std::string withRoot(std::string text, const fs::path& root) {
    if (const auto at = text.find("ROOT"); at != std::string::npos) {
        text.replace(at, 4, root.string());
    }
    return text;
}

class Destination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(Destination, IsCheckedBeforeAnyFrame) {
    const DestinationCase& c = GetParam();
    TempFolder root;
    if (c.setUp) {
        c.setUp(root.path());
    }
    // An absolute output such as "/proc/orvane-frames/" is used as written, outside the temporary
    // folder.
    const std::string output =
        c.output.starts_with("/") ? c.output : (root.path() / c.output).string();
    // Where the images go: the check may make that folder, and change
    // nothing in it.
    const fs::path folder = c.everyFrame ? fs::path(output) : fs::path(output).parent_path();
    const auto before = holdings(folder);
    std::string error;
    // The check returns a destination on success, and on refusal returns nothing and sets error to
    // the message.
    const auto destination = ImageDestination::check(output, c.frames, error);
    const std::string expected = withRoot(c.error, root.path());
    if (expected.empty()) {
        ASSERT_TRUE(destination.has_value()) << error;
        EXPECT_EQ(destination->everyFrame(), c.everyFrame);
    } else {
        EXPECT_FALSE(destination.has_value());
        EXPECT_EQ(error, expected);
    }
    // Whether accepted or refused, the folder must end as it began: no probe file, temporary name
    // or replaced image may remain.
    EXPECT_EQ(holdings(folder), before);
}

void makeFolder(const fs::path& path) {
    fs::create_directories(path);
}
void makeFile(const fs::path& path) {
    // Every file made here holds "earlier", so holdings can tell an untouched earlier file from
    // one that was rewritten.
    std::ofstream(path) << "earlier";
}

// Names of `bytes` bytes ending in ".png": 255 is the longest a Linux file
// system takes, and the temporary name made from it must fit too.
std::string pngNamed(std::size_t bytes) {
    // The name is exactly `bytes` long: pngNamed(255) is 251 letters followed by ".png", and
    // pngNamed(256) is one byte too many.
    return std::string(bytes - 4, 'n') + ".png";
}

// Frames are named frame-00001.png upward, so with the default three frames a folder named
// frame-00002.png is in the way while frame-00004.png is not; each case is named for gtest by its
// name field.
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
                            // A link to a regular file is accepted and, per holdings, left
                            // pointing where it did.
                            makeFile(r / "real.png");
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
                            // A link to a folder is refused with the folder's own error, as if the
                            // path were the folder itself.
                            makeFolder(r / "dir");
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
        DestinationCase{"NameWithANewline", nullptr, "two\nlines/missing.png",
                        "cannot write \"ROOT/two\\nlines/missing.png\": No such file or directory"},
        DestinationCase{"LongestName", nullptr, pngNamed(255), ""},
        DestinationCase{"LongestNameOfAnEarlierImage", [](auto& r) { makeFile(r / pngNamed(255)); },
                        pngNamed(255), ""},
        DestinationCase{"NameTooLong", nullptr, pngNamed(256),
                        "cannot write \"ROOT/" + pngNamed(256) + "\": File name too long"},
        DestinationCase{"EarlierFramesAreReplaced",
                        [](auto& r) {
                            // Earlier frames 1 and 3 are ones this run would overwrite; the check
                            // must accept them without touching their contents.
                            makeFolder(r / "frames");
                            makeFile(r / "frames" / "frame-00001.png");
                            makeFile(r / "frames" / "frame-00003.png");
                        },
                        "frames", "", true},
        DestinationCase{"EarlierFrameThatIsAFolder",
                        [](auto& r) { makeFolder(r / "frames" / "frame-00002.png"); }, "frames",
                        "cannot write \"ROOT/frames/frame-00002.png\": Is a directory", true},
        DestinationCase{"FolderBeyondTheLastFrame",
                        [](auto& r) { makeFolder(r / "frames" / "frame-00004.png"); }, "frames", "",
                        true}),
    [](const auto& info) { return std::string(info.param.name); });

// The check, as the user `nobody`, in a child process: the error, or "" when
// the destination is accepted.
std::string checkAsNobody(const std::string& output, long frames) {
    // The pipe carries the child's error text back; the parent reads until the child's end closes.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "no pipe";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        constexpr uid_t kNobody = 65534;
        // Groups and the group id are dropped before the user id, because after setresuid the
        // process no longer has the right to change them; any failure exits 2 so the parent can
        // tell that the check never ran as nobody.
        if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
            setresuid(kNobody, kNobody, kNobody) != 0) {
            _exit(2);
        }
        std::string error;
        // On acceptance the error is cleared, so an empty reply always means accepted.
        if (ImageDestination::check(output, frames, error)) {
            error.clear();
        }
        [[maybe_unused]] const ssize_t written = write(pipeFds[1], error.data(), error.size());
        _exit(0);
    }
    // The parent closes its copy of the write end; otherwise read would never see end of file and
    // the loop below would block.
    close(pipeFds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Only an exit status of 0 means the child ran the check; any other end, including the exit 2
    // above, returns a message no test expects.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? said : "the check did not run as nobody";
}

// In a sticky folder (as /tmp) anyone may make a file, but only a file's
// owner may replace it: another user's earlier image would be found only by
// the rename after the last frame. The check tries that rename.
TEST(StickyFolder, AnotherUsersEarlierImageIsRefusedAndOnesOwnAccepted) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give files to two users and check as one of them";
    }
    TempFolder root;
    // The root folder lets others pass through but neither list nor write it, so nobody reaches
    // shared only by its full path.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path shared = root.path() / "shared";
    makeFolder(shared / "frames");
    // Both folders are writable by all and sticky, like /tmp.
    for (const fs::path& folder : {shared, shared / "frames"}) {
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    }
    // The test runs as root, so root.png and frame-00002.png belong to root; only nobody.png is
    // given to nobody.
    makeFile(shared / "root.png");
    makeFile(shared / "frames" / "frame-00002.png");
    makeFile(shared / "nobody.png");
    ASSERT_EQ(chown((shared / "nobody.png").c_str(), 65534, 65534), 0);
    const auto before = holdings(shared);

    // Writing a new file in the folder is allowed, but replacing root's file is not, and the check
    // reports the rename's error.
    EXPECT_EQ(checkAsNobody((shared / "root.png").string(), 1),
              "cannot write \"" + (shared / "root.png").string() + "\": Operation not permitted");
    // With three frames the check meets frame-00002.png, owned by root, and refuses on that file
    // rather than on the folder.
    EXPECT_EQ(checkAsNobody((shared / "frames").string(), 3),
              "cannot write \"" + (shared / "frames" / "frame-00002.png").string() +
                  "\": Operation not permitted");
    // Not refused for the folder as such: its own image, and new ones.
    EXPECT_EQ(checkAsNobody((shared / "nobody.png").string(), 1), "");
    // With one frame only frame-00001.png would be written, which does not exist, so root's
    // frame-00002.png does not matter.
    EXPECT_EQ(checkAsNobody((shared / "frames").string(), 1), "");
    EXPECT_EQ(holdings(shared), before);
    EXPECT_EQ(holdings(shared / "frames"),
              (std::map<std::string, std::string>{{"frame-00002.png", "earlier"}}));
}

// A small image to write.
struct Surface {
    // The pixels are left as cairo creates them; these tests look only at the file's form, name
    // and mode.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 64);
    ~Surface() { cairo_surface_destroy(surface); }
};

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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
    // A PNG file begins with one byte followed by the letters "PNG", so bytes 1 to 3 show that an
    // image was written.
    EXPECT_EQ(contents(root.path() / "a.png").substr(1, 3), "PNG");
    // Only a.png remains, so no temporary file was left beside it.
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"a.png"});
    struct stat info {};
    ASSERT_EQ(stat((root.path() / "a.png").c_str(), &info), 0);
    // umask can be read only by setting it, so it is set to 0 and restored at once; with a mask of
    // 022 the file must be 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// What a PNG reader (cairo's, through libpng, which checks every chunk's CRC
// and the compressed stream's checksum) makes of the file, as 0xRRGGBB; empty
// when it does not read.
std::vector<std::uint32_t> decoded(const fs::path& path, int& width, int& height) {
    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    std::vector<std::uint32_t> pixels;
    if (cairo_surface_status(read) == CAIRO_STATUS_SUCCESS) {
        width = cairo_image_surface_get_width(read);
        height = cairo_image_surface_get_height(read);
        const int stride = cairo_image_surface_get_stride(read);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(
                cairo_image_surface_get_data(read) + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < width; ++x) {
                // The top byte of each cairo word is not part of the colour, so it is masked off
                // to compare 0xRRGGBB values.
                pixels.push_back(row[x] & 0xffffff);
            }
        }
    }
    cairo_surface_destroy(read);
    return pixels;
}

// Every pixel comes back as it was, from either layout, through an image of
// noise that takes several compressed chunks, at an odd width with rows
// that are padded in memory.
TEST(WritePngFile, ReadsBackAsTheSamePixelsFromEitherLayout) {
    constexpr int kWidth = 333, kHeight = 517;
    // The stride is 336 × 4 = 1344 bytes, 12 more than the 1332 a 333-pixel row needs, so the
    // writer must step by the stride, not the width.
    constexpr std::size_t kStride = (kWidth + 3) * 4;
    std::vector<std::uint8_t> memory(kStride * kHeight);
    std::vector<std::uint32_t> expected;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint32_t rgb =
                (static_cast<std::uint32_t>(y * kWidth + x) * 2654435761u) >> 8;
            expected.push_back(rgb);
        }
    }
    for (const PixelRows::Layout layout :
         {PixelRows::Layout::Rgba, PixelRows::Layout::CairoRgb24}) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint32_t rgb = expected[static_cast<std::size_t>(y) * kWidth + x];
                std::uint8_t* at = memory.data() + y * kStride + static_cast<std::size_t>(x) * 4;
                // Rgba stores the bytes in the order red, green, blue, alpha; CairoRgb24 stores
                // one native-endian word with the colour in its low 24 bits.
                if (layout == PixelRows::Layout::Rgba) {
                    at[0] = static_cast<std::uint8_t>(rgb >> 16);
                    at[1] = static_cast<std::uint8_t>(rgb >> 8);
                    at[2] = static_cast<std::uint8_t>(rgb);
                    at[3] = 0xff;
                } else {
                    const std::uint32_t word = 0xff000000u | rgb;
                    std::memcpy(at, &word, sizeof word);
                }
            }
        }
        TempFolder root;
        const fs::path path = root.path() / "a.png";
        PngEncoder encoder;
        std::string error;
        ASSERT_TRUE(
            writePngFile({memory.data(), kWidth, kHeight, kStride, layout}, path, encoder, error))
            << error;
        // The size check makes sure the image really does span several compressed chunks, as this
        // test intends.
        ASSERT_GT(fs::file_size(path), 256u * 1024) << "fits one compressed chunk";
        int width = 0, height = 0;
        const std::vector<std::uint32_t> pixels = decoded(path, width, height);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(height, kHeight);
        // Comparing inside EXPECT_TRUE keeps a failure from printing about 172,000 pixels.
        EXPECT_TRUE(pixels == expected) << "the pixels differ";
    }
}

// A write that fails part way (here the file size limit; a full disk is the
// same to the writer) leaves the earlier image as it was and no partial file.
TEST(WritePngFile, AFailedWriteKeepsTheEarlierImage) {
    TempFolder root;
    const fs::path path = root.path() / "a.png";
    makeFile(path);
    // Noise compresses poorly, so the PNG of 256 × 256 pixels is far larger than the 1024-byte
    // limit set below.
    std::vector<unsigned char> noise(256 * 256 * 4);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    }
    cairo_surface_t* large =
        cairo_image_surface_create_for_data(noise.data(), CAIRO_FORMAT_RGB24, 256, 256, 256 * 4);

    // With SIGXFSZ ignored, writing past the limit fails with EFBIG, reported as "File too large",
    // instead of killing the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    const bool written = writePngFile(large, path, error);
    // The limit and the signal are restored before any assertion, so a failure here cannot cut
    // short the files of later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    cairo_surface_destroy(large);

    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write \"" + path.string() + "\": File too large");
    EXPECT_TRUE(contents(path) == "earlier") << "the earlier file was changed";
    // Only a.png is left: the partial temporary file was removed.
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{"a.png"});
    // After the failure no image is reported as still being written.
    EXPECT_EQ(imageBeingWritten(), nullptr);
}

// Its temporary name is made from the image's, which may already be as
// long as a name can be.
TEST(WritePngFile, WritesAnImageWhoseNameIsAsLongAsANameCanBe) {
    TempFolder root;
    Surface image;
    // The name already has the longest length a name can have, so a temporary name that simply
    // added to it would be refused.
    const fs::path path = root.path() / pngNamed(255);
    std::string error;
    ASSERT_TRUE(writePngFile(image.surface, path, error)) << error;
    EXPECT_EQ(contents(path).substr(1, 3), "PNG");
    EXPECT_EQ(entries(root.path()), std::vector<std::string>{pngNamed(255)});
}

TEST(WritePngFile, ReplacesAFifoWithoutOpeningIt) {
    TempFolder root;
    const fs::path path = root.path() / "a.png";
    // Opening a FIFO for writing waits for a reader, so a writer that opened this path would hang;
    // the test passes only if the FIFO is replaced by a regular file.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    Surface image;
    std::string error;
    ASSERT_TRUE(writePngFile(image.surface, path, error)) << error;
    EXPECT_TRUE(fs::is_regular_file(path));
}

} // namespace
} // namespace orvane::testing
