// Private to the GPU layer: Mesa's GLSL preprocessor (glcpp) replayed over a
// shader's text, for the bounds check (ShaderBounds.h): the same directives,
// the same conditional groups, the same macro expansion, and the lines of
// code it hands the compiler, with what glcpp itself spends on the way.
//
// Where glcpp's own parse would stop at a syntax error, this one carries on
// as best it can: everything up to that point is exact, and what follows it
// is counted although the driver would never reach it, which errs on the
// side of refusing.
#pragma once

#include "base/Result.h"
#include "render/gpu/ShaderMacros.h"
#include "render/gpu/ShaderTokens.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::gpu::detail {

// Where the preprocessed code goes, a line at a time.
class PreprocessedCode {
  public:
    virtual ~PreprocessedCode() = default;
    // A line of code as glcpp prints it (directives for the compiler, such
    // as #version and #pragma, are not passed on); `line` is the number of
    // the source line it comes from. False stops the preprocessor.
    virtual bool codeLine(std::string_view text, std::int32_t line) = 0;
};

struct PreprocessorLimits {
    std::uint64_t steps;
    std::uint64_t bytes;
    std::uint64_t codeTokens; // what the compiler may get, in the whole text
};

class ShaderPreprocessor {
  public:
    // `text` is everything the driver is given, in order. Of `openNames`,
    // the names the driver may predefine that are known so far, those whose
    // bit in `assumedDefined` is set are taken as defined (see MacroTable).
    ShaderPreprocessor(std::string_view text, PreprocessorLimits limits,
                       const std::vector<std::string>& openNames, std::uint64_t assumedDefined);

    // Preprocesses the whole text into `out`. Fails, saying why, when glcpp
    // would spend more than the limits allow or would crash.
    Result<void> run(PreprocessedCode& out);

    // The names of the driver's own that the text asked about.
    const std::vector<std::string>& openNames() { return macros_.openNames(); }
    const PreprocessorBudget& budget() const { return budget_; }

  private:
    enum class Skip { None, ToElse, ToEndif };
    struct Group {
        Skip type;
        bool hasElse;
    };

    bool groupSkipped() const;
    // glcpp_parser_lex: the lexer's token, with newlines inside a call of a
    // function-like macro turned into spaces.
    PpToken lex();
    // The tokens up to the end of the line (the newline itself is read).
    std::vector<PpToken> restOfLine(bool tokenList);
    void resolveVersion(std::int64_t version, std::string_view profile);

    Result<void> textLine(TokenList list, std::int32_t line, PreprocessedCode& out, bool& stop);
    Result<void> directive();
    void define();
    Result<void> condition(std::vector<PpToken> tokens, bool& value);
    void pushIf(bool condition);
    void changeIf(bool condition);
    void lineDirective(std::vector<PpToken> tokens);
    Result<void> spent();

    std::string text_;
    PpLexer lexer_;
    PreprocessorLimits limits_;
    PreprocessorBudget budget_;
    MacroTable macros_;
    MacroExpander expander_;
    std::vector<Group> groups_;
    bool versionSet_ = false, lexingVersion_ = false;
    bool newlineAsSpace_ = false, inControlLine_ = false;
    int parenCount_ = 0;
    std::string printed_;
};

} // namespace orvane::gpu::detail
