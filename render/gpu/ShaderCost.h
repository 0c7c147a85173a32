// Private to the GPU layer: what the preprocessed code will cost Mesa's GLSL
// compiler, measured on the code as its lexer reads it, for the bounds check
// (ShaderBounds.h). The compiler's time, memory and stack grow with:
// - its tokens;
// - how deep brackets nest, and how long a chain of operations an expression
//   holds (each link is a level of recursion in the compiler: about half a
//   kilobyte of stack);
// - loops nested in loops: each level about doubles the work on what it
//   holds (20 levels take over a gigabyte);
// - calls: every call is inlined, so a function costs all it calls, at the
//   loop depth of the call.
// A function's weight is its tokens, each counted 2^n times when n loops
// enclose it, plus the weight of each function it calls, counted likewise.
#pragma once

#include "base/Result.h"
#include "render/gpu/ShaderPreprocessor.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvane::gpu::detail {

struct CompilerLimits {
    std::uint64_t tokens;          // tokens in the whole text
    std::uint64_t weight;          // the text's weight, and any function's with its calls
    std::uint32_t nesting;         // brackets
    std::uint32_t expressionDepth; // operations within one another in an expression
};

class CompilerCost final : public PreprocessedCode {
  public:
    explicit CompilerCost(CompilerLimits limits) : limits_(limits) {}

    bool codeLine(std::string_view text, std::int32_t line) override;
    // After the last line: the weights of the functions with their calls
    // inlined. Fails with the first bound that the code passed.
    Result<void> finish();

    std::uint64_t tokens() const { return tokens_; }
    // The weight of the text so far, each token counted 2^n times when n
    // loops enclose it.
    std::uint64_t weight() const { return weight_; }

  private:
    enum class Kind : std::uint8_t { Name, Number, Punctuator };
    struct Token {
        Kind kind;
        std::string text;
        std::int32_t line;
    };
    // An open brace, or the single statement a loop, if or else controls.
    struct Frame {
        enum Type : std::uint8_t { Block, Body, Initializer, TypeBody } type;
        bool loop = false, ifThen = false, doBody = false;
        int parentheses = 0;
    };
    struct Function {
        std::string name;
        std::int32_t line = 0;
        std::uint64_t weight = 0;
        struct Call {
            std::uint32_t callee; // a name
            std::uint64_t multiplier;
        };
        std::vector<Call> calls;
    };
    // One level of brackets within an expression: the operations met at this
    // level since the last comma, and the deepest of the groups inside.
    struct Level {
        std::uint32_t operations = 0, deepestGroup = 0, deepestPart = 0;
    };

    void take(Token token);
    void handle(const Token& t, const Token* next);
    void structure(const Token& t, const Token* next);
    void expression(const Token& t);
    void checkDepth(const Level& level, std::int32_t line);
    std::uint32_t closeLevel(std::int32_t line);
    void endExpression(std::int32_t line);
    void completeStatement(const Frame* closed, const Token* next);
    void popFrame();
    std::uint32_t nameId(const std::string& name);
    bool fail(const std::string& why);

    CompilerLimits limits_;
    std::string failure_;
    bool pendingToken_ = false;
    Token pending_;
    std::string previous_;
    Kind previousKind_ = Kind::Punctuator;

    std::uint64_t tokens_ = 0, weight_ = 0;
    std::uint32_t brackets_ = 0;
    std::vector<Level> levels_{Level{}};

    std::vector<Frame> frames_;
    int loops_ = 0, deepestLoops_ = 0;
    std::int32_t deepestLoopsLine_ = 0;
    enum class Header : std::uint8_t { None, Loop, If, Switch } header_ = Header::None;
    int headerParentheses_ = 0;
    bool bodyPending_ = false;
    Frame pendingBody_{};
    bool expectDoWhile_ = false, inDoTail_ = false;

    // Outside functions: parentheses and the name before each.
    std::vector<std::string> globalOwners_;
    std::string lastClosedOwner_;
    bool inFunction_ = false, globalInitializer_ = false;
    Function current_;
    Function global_;
    std::vector<Function> functions_;
    std::unordered_map<std::string, std::uint32_t> names_;
};

} // namespace orvane::gpu::detail
