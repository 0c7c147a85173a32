/*
 * Wraps probeShaderSource in a cached check: each source is hashed with SHA-256, the shipped
 * source's digest passes without a trial, and any other runs a trial only when its digest has no
 * stored verdict. Copies of the returned function share one map through the shared pointer.
 */
#include "program/ShaderTrust.h"

#include "render/ShaderDigest.h"

#include <map>
#include <memory>
#include <string>

namespace orvane {

ShaderCheck makeShaderCheck(std::filesystem::path program, ShaderTrialLimits limits) {
    // By digest: the verdicts on sources of up to 4 MiB take 64 bytes each.
    auto verdicts = std::make_shared<std::map<std::string, Result<void>>>();
    return
        [program = std::move(program), limits, verdicts](std::string_view source) -> Result<void> {
            const std::string digest = sha256Hex(source);
            if (digest == shippedShaderSha256()) {
                return {};
            }
            if (const auto known = verdicts->find(digest); known != verdicts->end()) {
                return known->second;
            }
            Result<void> tried = probeShaderSource(program, source, limits);
            // Failures are stored too, so a source whose trial crashed or timed out is never tried
            // again in this process.
            verdicts->emplace(digest, tried);
            return tried;
        };
}

} // namespace orvane
