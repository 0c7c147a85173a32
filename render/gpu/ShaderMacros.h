// Private to the GPU layer: macro definitions and their expansion, done the
// way Mesa's GLSL preprocessor (glcpp) does them, step for step, so that the
// bounds check (ShaderBounds.h) sees the very tokens the compiler will get.
//
// glcpp expands recursively and keeps every token it ever made until the end;
// its costs grow with what it copies and with some linear searches (the list
// of macros being expanded, a macro's parameters). Expansion here works on
// explicit stacks, keeps only the line at hand, and charges glcpp's time and
// memory to a budget as it goes, stopping at once when the budget runs out:
// its own time and memory stay within a fixed multiple of that budget.
#pragma once

#include "render/gpu/ShaderTokens.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::gpu::detail {

// What glcpp may spend: its steps (a comparison, a token looked at or
// copied) and the bytes it allocates, none of which it frees before it is
// done. The first limit passed is reported.
class PreprocessorBudget {
  public:
    PreprocessorBudget(std::uint64_t steps, std::uint64_t bytes) : steps_(steps), bytes_(bytes) {}

    void spendSteps(std::uint64_t n) { stepsSpent_ += n; }
    // Mesa's allocator, hash tables and buffers add about a quarter to what
    // is charged here (measured against Mesa 22.3).
    void spendBytes(std::uint64_t n) { bytesSpent_ += n + n / 4; }
    // A string of `length` characters in glcpp's allocator.
    void spendString(std::uint64_t length) {
        spendBytes(((length + 1 + 7) & ~std::uint64_t{7}) + 8);
    }
    bool exhausted() const { return stepsSpent_ > steps_ || bytesSpent_ > bytes_; }
    bool stepsExhausted() const { return stepsSpent_ > steps_; }
    std::uint64_t stepsSpent() const { return stepsSpent_; }
    std::uint64_t bytesSpent() const { return bytesSpent_; }

  private:
    std::uint64_t steps_, bytes_;
    std::uint64_t stepsSpent_ = 0, bytesSpent_ = 0;
};

// Sizes of glcpp's allocations on x86-64, header and alignment included.
inline constexpr std::uint64_t kTokenBytes = 48, kNodeBytes = 24, kListBytes = 32,
                               kActiveBytes = 32, kMacroBytes = 48;

struct Macro {
    bool functionLike = false;
    std::vector<std::string_view> parameters;
    // Where each name first appears among the parameters.
    std::unordered_map<std::string_view, std::uint32_t> parameterIndex;
    // glcpp keeps an empty replacement list as none at all.
    std::vector<PpToken> body;
};

// The macros as the preprocessor knows them. Some names the driver may or
// may not predefine (its extensions' GL_* names); the owner says which to
// take as defined for this pass, and learns which were asked about.
class MacroTable {
  public:
    // The macro `name` stands for, or null.
    const Macro* find(std::string_view name);
    void define(std::string_view name, Macro macro);
    void undefine(std::string_view name);
    // The built-in macros of "#version 430 core", each worth `value`.
    void defineBuiltIn(std::string_view name, std::int64_t value);

    // Names of the driver's own whose fate is open: each is defined (as 1)
    // when its bit in `assumedDefined` is set, in the order first asked.
    std::vector<std::string>& openNames() { return openNames_; }
    void setAssumptions(std::uint64_t assumedDefined) { assumed_ = assumedDefined; }

  private:
    // nullopt: undefined by the source.
    std::unordered_map<std::string_view, std::optional<Macro>> macros_;
    std::vector<std::string> openNames_;
    std::uint64_t assumed_ = 0;
    Macro assumedMacro_;
};

enum class ExpansionMode { IgnoreDefined, EvaluateDefined };

// A singly linked list of tokens in the expander's arena, as glcpp's
// token_list_t.
struct TokenList {
    std::int32_t head = -1, tail = -1, nonSpaceTail = -1;
};

class MacroExpander {
  public:
    MacroExpander(MacroTable& macros, PreprocessorBudget& budget)
        : macros_(macros), budget_(budget) {}

    // Starts a new line: forgets every list made for the last one.
    void clear();
    // A list of copies of `tokens`, as the parser builds one.
    TokenList makeList(const std::vector<PpToken>& tokens);
    TokenList newList();
    // Appends a copy of `token`, as the parser does.
    void add(TokenList& list, const PpToken& token);
    std::vector<PpToken> tokens(const TokenList& list, bool withSpaces) const;

    // glcpp's _glcpp_parser_expand_token_list: expands `list` in place.
    // False when the budget ran out or __LINE__ had no line to give.
    bool expand(TokenList& list, ExpansionMode mode);
    // Like expand(), for a line of code: also counts the tokens the compiler
    // will get from it, at the least (neighbours that may run together count
    // as one), and stops once the count for the whole text passes `limit`.
    bool expandCode(TokenList& list, std::uint64_t limit);
    bool tooManyTokens() const { return codeTokens_ > codeLimit_; }

    // Set when __LINE__ was expanded where glcpp reads a line number it never
    // set (a token of its own making ended the list): the value is whatever
    // its memory held.
    bool lineUnknown() const { return lineUnknown_; }

  private:
    struct Node {
        PpToken token;
        std::int32_t next = -1;
    };
    struct Active {
        std::string_view name;
        std::int32_t marker;
    };
    // A macro argument: a run of nodes of the list being walked, or none.
    struct Argument {
        std::int32_t first = -1, last = -1, lastNonSpace = -1;
    };
    // One glcpp expand_token_list in progress, with the function-like macro
    // call it is substituting, if any.
    struct Frame {
        TokenList list;
        std::int32_t prev = -1, node = -1;
        std::size_t activeAtStart = 0;
        ExpansionMode mode = ExpansionMode::IgnoreDefined;
        std::int32_t line = kUnknownLine;
        bool substituting = false;
        const Macro* macro = nullptr;
        std::int32_t callLast = -1;
        std::vector<Argument> arguments;
        std::size_t bodyAt = 0;
        TokenList substituted;
    };

    Node& at(std::int32_t index) { return blocks_[index >> kBlockBits][index & kBlockMask]; }
    const Node& at(std::int32_t index) const {
        return blocks_[index >> kBlockBits][index & kBlockMask];
    }
    std::int32_t newNode(const PpToken& token);
    void append(TokenList& list, const PpToken& token);
    void appendList(TokenList& list, const TokenList& tail);
    TokenList copy(const Argument& argument);
    void trimTrailingSpace(TokenList& list);
    TokenList single(const PpToken& token);
    void evaluateDefined(TokenList& list);
    void applyPastes(TokenList& list);
    PpToken paste(const PpToken& left, const PpToken& right);
    std::string_view spelling(const PpToken& t);
    std::string_view keep(std::string text);

    void pushActive(std::string_view name, std::int32_t marker);
    void popActive();
    bool isActive(std::string_view name);

    void countCode(const PpToken& token);
    void startFrame(Frame& frame);
    // One step of the walk over frame.list; may push a frame for an argument.
    void stepFrame(std::size_t index);
    bool continueSubstitution(std::size_t index);
    void splice(Frame& frame, TokenList expansion, std::int32_t last, std::string_view name);

    MacroTable& macros_;
    PreprocessorBudget& budget_;
    // Nodes live in blocks that never move; a new line reuses them.
    static constexpr int kBlockBits = 14;
    static constexpr std::int32_t kBlockMask = (1 << kBlockBits) - 1;
    std::vector<std::vector<Node>> blocks_;
    std::int32_t nodeCount_ = 0;
    std::deque<std::string> strings_;
    std::vector<Active> active_;
    std::unordered_map<std::string_view, std::uint32_t> activeCount_;
    std::vector<Frame> frames_;
    bool lineUnknown_ = false;
    bool countingCode_ = false;
    enum class Run : std::uint8_t { None, Word, Mark } lastRun_ = Run::None;
    std::uint32_t marksInRun_ = 0;
    std::uint64_t codeTokens_ = 0, codeLimit_ = ~std::uint64_t{0};
};

} // namespace orvane::gpu::detail
