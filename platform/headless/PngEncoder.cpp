#include "platform/headless/PngEncoder.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orvane {

namespace {

// Compressed bytes per IDAT chunk: few chunks, few writes.
constexpr std::size_t kChunkData = 256 * 1024;
// A chunk's length and type come before its data, its CRC after.
constexpr std::size_t kChunkHead = 8;
constexpr std::size_t kChunkTail = 4;

void putBigEndian(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Row `y` of `rows` as a PNG scanline: filter 0 (none), then R, G, B.
void scanline(const PixelRows& rows, int y, std::uint8_t* out) {
    *out++ = 0;
    const std::uint8_t* in = rows.data + static_cast<std::size_t>(y) * rows.stride;
    if (rows.layout == PixelRows::Layout::Rgba) {
        for (int x = 0; x < rows.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    }
    for (int x = 0; x < rows.width; ++x, in += 4, out += 3) {
        std::uint32_t word = 0;
        std::memcpy(&word, in, sizeof word);
        out[0] = static_cast<std::uint8_t>(word >> 16);
        out[1] = static_cast<std::uint8_t>(word >> 8);
        out[2] = static_cast<std::uint8_t>(word);
    }
}

} // namespace

PngEncoder::PngEncoder()
    : stream_(new z_stream{}), out_(kChunkHead + kChunkData + kChunkTail),
      pack_(kChunkHead + 13 + kChunkTail) {
    if (deflateInit2(stream_, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete stream_;
        stream_ = nullptr;
    }
}

PngEncoder::~PngEncoder() {
    if (stream_ != nullptr) {
        deflateEnd(stream_);
        delete stream_;
    }
}

int PngEncoder::put(const std::uint8_t* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd_, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return written < 0 ? errno : ENOSPC;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return 0;
}

// A small chunk (the header, the end), packed whole into one write.
int PngEncoder::putChunk(const char type[4], const std::uint8_t* data, std::size_t length) {
    std::uint8_t* chunk = pack_.data();
    putBigEndian(chunk, static_cast<std::uint32_t>(length));
    std::memcpy(chunk + 4, type, 4);
    if (length > 0) {
        std::memcpy(chunk + kChunkHead, data, length);
    }
    const uLong crc = crc32(0, chunk + 4, static_cast<uInt>(4 + length));
    putBigEndian(chunk + kChunkHead + length, static_cast<std::uint32_t>(crc));
    return put(chunk, kChunkHead + length + kChunkTail);
}

// Compresses what the stream holds; full IDAT chunks are written as they
// fill, and with `last` the stream's end and the chunk that holds it too.
int PngEncoder::flushCompressed(bool last) {
    for (;;) {
        const int status = deflate(stream_, last ? Z_FINISH : Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR) {
            return EINVAL;
        }
        const bool done =
            last ? status == Z_STREAM_END : stream_->avail_in == 0 && stream_->avail_out != 0;
        const std::size_t length = kChunkData - stream_->avail_out;
        if (length > 0 && (stream_->avail_out == 0 || (done && last))) {
            std::uint8_t* chunk = out_.data();
            putBigEndian(chunk, static_cast<std::uint32_t>(length));
            std::memcpy(chunk + 4, "IDAT", 4);
            const uLong crc = crc32(0, chunk + 4, static_cast<uInt>(4 + length));
            putBigEndian(chunk + kChunkHead + length, static_cast<std::uint32_t>(crc));
            if (const int error = put(chunk, kChunkHead + length + kChunkTail); error != 0) {
                return error;
            }
            stream_->next_out = out_.data() + kChunkHead;
            stream_->avail_out = static_cast<uInt>(kChunkData);
        }
        if (done) {
            return 0;
        }
    }
}

int PngEncoder::encode(const PixelRows& rows, int fd) {
    if (stream_ == nullptr) {
        return ENOMEM;
    }
    fd_ = fd;
    deflateReset(stream_);
    stream_->next_out = out_.data() + kChunkHead;
    stream_->avail_out = static_cast<uInt>(kChunkData);

    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (const int error = put(kSignature, sizeof kSignature); error != 0) {
        return error;
    }
    std::uint8_t header[13] = {};
    putBigEndian(header, static_cast<std::uint32_t>(rows.width));
    putBigEndian(header + 4, static_cast<std::uint32_t>(rows.height));
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB; compression, filter method and interlace 0
    if (const int error = putChunk("IHDR", header, sizeof header); error != 0) {
        return error;
    }

    row_.resize(1 + static_cast<std::size_t>(rows.width) * 3);
    for (int y = 0; y < rows.height; ++y) {
        scanline(rows, y, row_.data());
        stream_->next_in = row_.data();
        stream_->avail_in = static_cast<uInt>(row_.size());
        if (const int error = flushCompressed(false); error != 0) {
            return error;
        }
    }
    if (const int error = flushCompressed(true); error != 0) {
        return error;
    }
    return putChunk("IEND", nullptr, 0);
}

} // namespace orvane
