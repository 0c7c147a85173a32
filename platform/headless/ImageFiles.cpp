#include "platform/headless/ImageFiles.h"

#include "base/Report.h"
#include "platform/common/ProgramEnd.h"

#include <cairo.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {

std::string named(const fs::path& path) {
    std::string quoted = "\"";
    quoted += printable(path.string());
    quoted += '"';
    return quoted;
}

bool endsWithPng(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
}

fs::path folderOf(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The temporary file's name for the signal handler, which may not allocate.
char writing[PATH_MAX + 1];
std::atomic<bool> writingSet{false};

// The mode a new file gets from open(..., 0666): what mkstemp's 0600 is
// widened to, so that an image is as readable as any file the user makes.
mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Where an image is written before it is renamed into place: hidden, beside
// it (the rename stays on one file system) and named after it,
// ".NAME.XXXXXX". A NAME that nearly reaches the folder's limit on a name's
// length is shortened (at a whole UTF-8 character), so that the temporary
// name always fits where the image's own name does.
std::string temporaryNameFor(const fs::path& path) {
    const fs::path folder = folderOf(path);
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t room =
        static_cast<std::size_t>(limit > 0 ? limit : NAME_MAX) - std::strlen("..XXXXXX");
    std::string name = path.filename().string();
    if (name.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return (folder / ("." + name + ".XXXXXX")).string();
}

// A temporary file for an image at `path` (see temporaryNameFor): made at
// once, removed when it goes unless it was renamed into place, and removed
// by a forced end (see ProgramEnd.h) meanwhile.
class TemporaryFile {
  public:
    explicit TemporaryFile(const fs::path& path) : name_(temporaryNameFor(path)) {
        if (name_.size() > PATH_MAX) {
            error_ = ENAMETOOLONG;
            return;
        }
        fd_ = mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        std::memcpy(writing, name_.c_str(), name_.size() + 1);
        writingSet.store(true);
        removeOnForcedEnd(writing);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (error_ == 0 && !renamed_) {
            unlink(name_.c_str());
        }
        if (error_ == 0) {
            removeOnForcedEnd(nullptr);
            writingSet.store(false);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // The system's error when it could not be made, or 0.
    int error() const { return error_; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    // 0, or the error that close() reports: some file systems (NFS) report
    // a failed write only there.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }

    // 0, or the error that kept it from replacing whatever is at `path`.
    int renameTo(const fs::path& path) {
        if (rename(name_.c_str(), path.c_str()) != 0) {
            return errno;
        }
        renamed_ = true;
        return 0;
    }

  private:
    std::string name_;
    int fd_ = -1;
    int error_ = 0;
    bool renamed_ = false;
};

// Whether the rename that puts an image in place will be allowed to replace
// what is at `path` now: a sticky folder (as /tmp) lets only a file's owner
// replace it, and an immutable file, or a mount point, cannot be replaced
// at all. Asked by doing it: `temporary` and the earlier file trade places
// in one step and trade back, so the earlier file is never missing, and the
// signals that end the run wait until it is back. 0 when allowed (or when
// the file system cannot trade, which leaves the question to the write
// itself), else the system's error.
int replaceError(const TemporaryFile& temporary, const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return 0; // nothing to replace
    }
    const StopsHeld held;
    int error = 0;
    if (renameat2(AT_FDCWD, temporary.name().c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) !=
        0) {
        error = errno == EINVAL || errno == ENOSYS ? 0 : errno;
    } else if (renameat2(AT_FDCWD, temporary.name().c_str(), AT_FDCWD, path.c_str(),
                         RENAME_EXCHANGE) != 0) {
        // Allowed one way, refused back (the folder changed meanwhile): the
        // earlier file goes back by a plain rename over the empty one.
        error = errno;
        rename(temporary.name().c_str(), path.c_str());
    }
    return error;
}

// Makes a temporary file for an image at `path`, as writing it will, and
// checks that it may replace what is there. The reason it may not, or "".
std::string whyNotWritable(const fs::path& path) {
    const TemporaryFile temporary(path);
    if (temporary.error() != 0) {
        return std::strerror(temporary.error());
    }
    const int error = replaceError(temporary, path);
    return error != 0 ? std::strerror(error) : "";
}

// The frame a name in the folder is written for (frame-00001.png is 1), or 0.
long frameNamed(const std::string& name) {
    constexpr std::string_view prefix = "frame-";
    constexpr std::string_view suffix = ".png";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) {
        return 0;
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return 0;
    }
    return std::strtol(digits.c_str(), nullptr, 10);
}

} // namespace

std::optional<ImageDestination> ImageDestination::check(const std::string& output, long frames,
                                                        std::string& error) {
    ImageDestination destination;
    destination.everyFrame_ = !endsWithPng(output);
    destination.path_ = output;
    if (destination.everyFrame_) {
        std::error_code made;
        fs::create_directories(output, made);
        struct stat info {};
        if (stat(output.c_str(), &info) != 0) {
            error = "cannot create folder " + named(output) + ": " +
                    (made ? made.message() : std::strerror(errno));
            return std::nullopt;
        }
        if (!S_ISDIR(info.st_mode)) {
            error = "cannot create folder " + named(output) + ": " + std::strerror(ENOTDIR);
            return std::nullopt;
        }
        // The longest name of the run, where no image is yet.
        const TemporaryFile temporary(destination.pathFor(frames));
        if (temporary.error() != 0) {
            error =
                "cannot write in folder " + named(output) + ": " + std::strerror(temporary.error());
            return std::nullopt;
        }
        // Every earlier image that one of this run's will replace.
        std::error_code listed;
        for (const auto& entry : fs::directory_iterator(output, listed)) {
            const long frame = frameNamed(entry.path().filename().string());
            if (frame == 0 || frame > frames ||
                destination.pathFor(frame).filename() != entry.path().filename()) {
                continue;
            }
            const int refused = fs::is_directory(entry.symlink_status())
                                    ? EISDIR
                                    : replaceError(temporary, entry.path());
            if (refused != 0) {
                error = "cannot write " + named(entry.path()) + ": " + std::strerror(refused);
                return std::nullopt;
            }
        }
        return destination;
    }

    struct stat info {};
    if (stat(output.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error = "cannot write " + named(output) + ": " + std::strerror(EISDIR);
            return std::nullopt;
        }
        if (!S_ISREG(info.st_mode)) {
            error = "cannot write " + named(output) + ": it is not a regular file";
            return std::nullopt;
        }
        // A link to an image: the image is replaced, the link stays.
        struct stat link {};
        std::error_code resolved;
        if (lstat(output.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            const fs::path target = fs::canonical(output, resolved);
            if (!resolved) {
                destination.path_ = target;
            }
        }
    } else if (errno != ENOENT) {
        error = "cannot write " + named(output) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const fs::path folder = folderOf(destination.path_);
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) {
        error = "cannot write " + named(output) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(folderInfo.st_mode)) {
        error = "cannot write " + named(output) + ": " + std::strerror(ENOTDIR);
        return std::nullopt;
    }
    const std::string why = whyNotWritable(destination.path_);
    if (!why.empty()) {
        error = "cannot write " + named(output) + ": " + why;
        return std::nullopt;
    }
    return destination;
}

fs::path ImageDestination::pathFor(long frame) const {
    if (!everyFrame_) {
        return path_;
    }
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05ld.png", frame);
    return path_ / name;
}

bool writePngFile(const PixelRows& rows, const fs::path& path, PngEncoder& encoder,
                  std::string& error, ImagePlacing* placing) {
    const auto fail = [&](int code) {
        error = "cannot write " + named(path) + ": " + std::strerror(code);
        return false;
    };
    TemporaryFile temporary(path);
    if (temporary.error() != 0) {
        return fail(temporary.error());
    }
    int failure = encoder.encode(rows, temporary.fd());
    if (failure == 0 && fchmod(temporary.fd(), newFileMode()) != 0) {
        failure = errno;
    }
    if (const int closed = temporary.close(); closed != 0 && failure == 0) {
        failure = closed;
    }
    if (failure == 0) {
        if (placing != nullptr) {
            placing->renaming();
        }
        failure = temporary.renameTo(path);
        if (placing != nullptr) {
            placing->renamed(failure == 0);
        }
    }
    return failure == 0 || fail(failure);
}

bool writePngFile(cairo_surface_t* image, const fs::path& path, std::string& error) {
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_data(image) == nullptr) {
        error = "cannot write " + named(path) + ": " +
                cairo_status_to_string(cairo_surface_status(image));
        return false;
    }
    cairo_surface_flush(image);
    PixelRows rows;
    rows.data = cairo_image_surface_get_data(image);
    rows.width = cairo_image_surface_get_width(image);
    rows.height = cairo_image_surface_get_height(image);
    rows.stride = static_cast<std::size_t>(cairo_image_surface_get_stride(image));
    rows.layout = PixelRows::Layout::CairoRgb24;
    PngEncoder encoder;
    return writePngFile(rows, path, encoder, error);
}

const char* imageBeingWritten() {
    return writingSet.load() ? writing : nullptr;
}

} // namespace orvane
