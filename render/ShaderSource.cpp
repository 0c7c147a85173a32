/*
 * Reads a whole file into a string after checking, on the open descriptor, that it is a regular
 * file no larger than kMaxShaderSourceBytes, then rejects text that is not well-formed UTF-8 or
 * that holds a NUL byte. Each failure is a single Failure that names the path and the reason, and
 * FileDescriptor closes the descriptor on every return.
 */
#include "render/ShaderSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

Failure describe(const std::filesystem::path& path, const char* what) {
    return Failure{"The file \"" + path.string() + "\" couldn't be read: " + what + "."};
}

// Owns one descriptor and closes it on destruction unless it is negative, so a failed open needs
// no close; copying is deleted so that it is closed only once.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

} // namespace

Result<std::string> readShaderSource(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO planted at the path must not hang the saver.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return describe(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return describe(path, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return describe(path, std::strerror(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return describe(path, "it is not a regular file");
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxShaderSourceBytes) {
        return describe(path, "it is larger than 4 MiB");
    }

    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // Fills the buffer to the size fstat reported: a partial read continues from done, and an
    // interrupted read is retried without moving done.
    while (done < text.size()) {
        const ssize_t n = ::read(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return describe(path, std::strerror(errno));
        }
        if (n == 0) {
            text.resize(done); // the file shrank while we read it
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // NUL is a valid one-byte UTF-8 character, so this check lets it through and the NUL test
    // below is still needed.
    if (!isValidUtf8(text)) {
        return describe(path, "it is not valid UTF-8 text");
    }
    // Mesa's GLSL compiler stops at the first NUL byte, even when handed the
    // length: whatever follows it would be silently left out of the build.
    if (text.find('\0') != std::string::npos) {
        return describe(path, "it holds a NUL byte, so it is not text");
    }
    return text;
}

// The lead byte gives the number of continuation bytes (0 to 3) and its own payload bits, and each
// continuation adds six more bits: E2 82 AC has extra 2 and codePoint 0x2, then 0x82, then 0x20AC.
bool isValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        std::size_t extra;
        unsigned long codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            // A continuation byte (10xxxxxx) where a lead byte belongs, or a lead of 0xF8 or
            // above, ends the check.
            return false;
        }
        if (i + extra >= n) { // truncated sequence
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
            codePoint = (codePoint << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
        // kLeast is indexed by extra: C0 80 decodes to 0, below the 0x80 that two bytes need, so
        // it is rejected as overlong.
        if (codePoint < kLeast[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace orvane
