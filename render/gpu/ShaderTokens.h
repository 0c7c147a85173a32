// Private to the GPU layer: the shader text split into preprocessing tokens
// exactly as Mesa's GLSL preprocessor (glcpp) splits it, for the bounds check
// (ShaderBounds.h). What the check counts must be what the driver will see:
// a directive the driver obeys but a simpler scanner misses (a comment or a
// line continuation inside "# define") would let any source past the bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::gpu::detail {

enum class PpKind : std::uint8_t {
    End, // no more input
    Newline,
    Space,
    Identifier,
    IntegerString, // a decimal, octal or hexadecimal integer as written
    Integer,       // a number made by the preprocessor (__LINE__, defined(), built-ins)
    Other,         // numbers with a point or exponent, runs of other characters, painted names
    Path,          // "quoted"
    Punctuator,    // one character of [](){}.&*~!/%<>^|;,=+-
    LeftShift,
    RightShift,
    LessOrEqual,
    GreaterOrEqual,
    Equal,
    NotEqual,
    And,
    Or,
    PlusPlus,
    MinusMinus,
    Paste,       // ##
    Defined,     // the word "defined", never a macro name
    Placeholder, // an empty macro argument
    Hash,        // '#': a directive starts when it begins a line
    // The words of directives, seen only right after a directive's '#'.
    Define,
    Undef,
    If,
    Ifdef,
    Ifndef,
    Elif,
    Else,
    Endif,
    Version,
    Line,
    Pragma, // #pragma or #extension, with the rest of its line
    Include,
    Error,
    Garbage,       // anything else after '#'
    FunctionName,  // the name after #define, followed by '('
    ObjectName,    // the name after #define, not followed by '('
    DefineNonName, // something after #define that is not a name
};

// Tokens made by the preprocessor itself carry no line of their own; glcpp
// leaves that field unset.
inline constexpr std::int32_t kUnknownLine = -1;

struct PpToken {
    PpKind kind = PpKind::End;
    // The spelling, for every kind that has one (names, numbers, operators,
    // a pragma's text); empty for Integer, which has `value`.
    std::string_view text;
    std::int64_t value = 0;
    std::int32_t line = kUnknownLine;
    std::int32_t source = 0;
};

// The text with every backslash-newline removed and the lines it joined put
// back after the next newline, as glcpp does before it reads anything (so a
// continuation splits a word, a comment or a directive alike).
std::string removeLineContinuations(std::string_view text);

// glcpp's lexer (glcpp-lex.l): its start states, its longest-match rules in
// their order, and the state it shares with the parser. A token the lexer
// would not return (inside a skipped group, or a second space in a row) is
// never returned here either.
class PpLexer {
  public:
    explicit PpLexer(std::string_view text) : text_(text) {}

    // The next token. `groupSkipped` says whether the innermost conditional
    // group is being skipped.
    PpToken next(bool groupSkipped);

    // The line and source numbers that the next token gets (#line).
    void restartNumbering(std::int32_t line, bool setSource, std::int32_t source);

    // Set by the parser once a list of tokens has begun: spaces inside it are
    // tokens, spaces before it are not.
    void startTokenList() { spaceTokens_ = true; }
    // Set by the parser after "#else": what follows on its line is read even
    // in a skipped group.
    void setLexingDirective() { lexingDirective_ = true; }

    // Input characters read so far, for the caller's cost accounting.
    std::size_t position() const { return at_; }

  private:
    enum class State { Initial, Hash, Define, Done };

    PpToken make(PpKind kind, std::size_t start) const;
    // glcpp's RETURN_TOKEN and RETURN_TOKEN_NEVER_SKIP: whether `kind` is
    // handed to the parser, keeping the per-line state up to date.
    bool returned(PpKind kind, bool skipping);
    bool returnedNeverSkip(PpKind kind);
    std::size_t newlineLength(std::size_t at) const;
    void skipBlockComment();
    bool initialRule(bool skipping, PpToken& out);
    bool hashRule(bool skipping, PpToken& out);
    bool defineRule(bool skipping, PpToken& out);

    std::string_view text_;
    std::size_t at_ = 0;
    State state_ = State::Initial;
    std::int32_t line_ = 1;
    std::int32_t source_ = 0;
    bool pendingLine_ = false, pendingSource_ = false;
    std::int32_t newLine_ = 0, newSource_ = 0;
    bool spaceTokens_ = true;
    bool lexingDirective_ = false;
    bool inDefine_ = false;
    bool firstNonSpaceTokenThisLine_ = true;
    bool lastTokenWasNewline_ = false;
    bool lastTokenWasSpace_ = false;
    std::int32_t tokenLine_ = 1, tokenSource_ = 0;
};

} // namespace orvane::gpu::detail
