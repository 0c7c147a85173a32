#include "platform/headless/ImageFiles.h"

#include "base/Report.h"
#include "platform/common/StopSignals.h"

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
    return "\"" + printable(path.string()) + "\"";
}

bool endsWithPng(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".png") == 0;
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

// Makes, then removes, a file in `folder`: the one sure test that images can
// be written there (permissions, a read-only file system, no inodes left).
bool canCreateIn(const fs::path& folder, std::string& why) {
    std::string name = (folder / ".orvane-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(name.c_str());
    return true;
}

struct Sink {
    int fd;
    int error = 0;
};

cairo_status_t writeAll(void* closure, const unsigned char* data, unsigned int length) {
    auto* sink = static_cast<Sink*>(closure);
    while (length > 0) {
        const ssize_t written = write(sink->fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            sink->error = written < 0 ? errno : ENOSPC;
            return CAIRO_STATUS_WRITE_ERROR;
        }
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::optional<ImageDestination> ImageDestination::check(const std::string& output,
                                                        std::string& error) {
    ImageDestination destination;
    destination.everyFrame_ = !endsWithPng(output);
    destination.path_ = output;
    std::string why;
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
        if (!canCreateIn(output, why)) {
            error = "cannot write in folder " + named(output) + ": " + why;
            return std::nullopt;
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
    fs::path folder = destination.path_.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    struct stat folderInfo {};
    if (stat(folder.c_str(), &folderInfo) != 0) {
        error = "cannot write " + named(output) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISDIR(folderInfo.st_mode)) {
        error = "cannot write " + named(output) + ": " + std::strerror(ENOTDIR);
        return std::nullopt;
    }
    if (!canCreateIn(folder, why)) {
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

bool writePngFile(cairo_surface_t* image, const fs::path& path, std::string& error) {
    const auto fail = [&](int code) {
        error = "cannot write " + named(path) + ": " + std::strerror(code);
        return false;
    };
    fs::path folder = path.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    // Hidden, and beside the image: the rename stays on one file system.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    if (temporary.size() > PATH_MAX) {
        return fail(ENAMETOOLONG);
    }
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return fail(errno);
    }
    std::memcpy(writing, temporary.c_str(), temporary.size() + 1);
    writingSet.store(true);
    removeOnForcedEnd(writing);

    Sink sink{fd};
    cairo_surface_flush(image);
    const cairo_status_t status = cairo_surface_write_to_png_stream(image, writeAll, &sink);
    int failure = 0;
    if (status != CAIRO_STATUS_SUCCESS) {
        failure = sink.error != 0 ? sink.error : EIO;
    } else if (fchmod(fd, newFileMode()) != 0) {
        failure = errno;
    }
    // close() is where some file systems (NFS) report a failed write.
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(temporary.c_str());
    }
    removeOnForcedEnd(nullptr);
    writingSet.store(false);
    if (failure != 0) {
        if (status != CAIRO_STATUS_SUCCESS && sink.error == 0) {
            error = "cannot write " + named(path) + ": " + cairo_status_to_string(status);
            return false;
        }
        return fail(failure);
    }
    return true;
}

const char* imageBeingWritten() {
    return writingSet.load() ? writing : nullptr;
}

} // namespace orvane
