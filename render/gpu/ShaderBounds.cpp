#include "render/gpu/ShaderBounds.h"

#include "render/gpu/ShaderCost.h"
#include "render/gpu/ShaderPreprocessor.h"
#include "render/gpu/StagePrelude.h"

#include <vector>

namespace orvane::gpu::detail {

namespace {

// One replay of the driver's preprocessor and compiler over `text`, with the
// open names of `assumedDefined` taken as predefined.
Result<void> checkOnce(const std::string& text, std::vector<std::string>& openNames,
                       std::uint64_t assumedDefined) {
    ShaderPreprocessor preprocessor(
        text, {kMaxPreprocessorSteps, kMaxPreprocessorBytes, kMaxExpandedTokens}, openNames,
        assumedDefined);
    CompilerCost cost({kMaxExpandedTokens, kMaxExpandedTokens,
                       static_cast<std::uint32_t>(kMaxNesting), kMaxExpressionDepth});
    const Result<void> preprocessed = preprocessor.run(cost);
    openNames = preprocessor.openNames();
    if (!preprocessed) {
        return preprocessed;
    }
    return cost.finish();
}

} // namespace

Result<void> checkShaderBounds(std::string_view source) {
    for (std::string_view prelude : {kVertexPrelude, kFragmentPrelude}) {
        const std::string text = std::string(prelude) + std::string(source);
        // Each name the driver might predefine that the source asks about
        // doubles the cases: it may be defined or not. The names come to
        // light as the cases run.
        std::vector<std::string> openNames;
        for (std::uint64_t assumed = 0; assumed < (std::uint64_t{1} << openNames.size());
             ++assumed) {
            if (Result<void> checked = checkOnce(text, openNames, assumed); !checked) {
                return checked;
            }
            if (openNames.size() > kMaxOpenNames) {
                return Failure{tooComplex("it tests more than " + std::to_string(kMaxOpenNames) +
                                          " names the driver may or may not predefine, such as \"" +
                                          openNames.back() + "\"")};
            }
        }
    }
    return {};
}

} // namespace orvane::gpu::detail
