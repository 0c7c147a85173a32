/*
 * Hashes text with nettle's SHA-256 into lower-case hex and returns the digest recorded at build
 * time in the same form, so the two compare as plain strings.
 */
#include "render/ShaderDigest.h"

#include "ShippedShaderDigest.h"

#include <nettle/sha2.h>

#include <cstdint>

namespace orvane {

std::string sha256Hex(std::string_view text) {
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context, sizeof digest, digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * sizeof digest);
    // High nibble first: the byte 0x3C gives "3c".
    for (const std::uint8_t byte : digest) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

std::string_view shippedShaderSha256() {
    return kShippedShaderSha256;
}

} // namespace orvane
