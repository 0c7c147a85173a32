#include "render/gpu/ShaderBounds.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::gpu::detail {

namespace {

using Count = std::uint64_t;
// Far above any bound, far below overflow: counts saturate here.
constexpr Count kSaturated = Count{1} << 40;

Count add(Count a, Count b) {
    return std::min(a + b, kSaturated);
}
Count multiply(Count a, Count b) {
    return a != 0 && b > kSaturated / a ? kSaturated : std::min(a * b, kSaturated);
}

struct Token {
    std::string_view text;
    int line;
};

struct Macro {
    bool functionLike = false;
    std::vector<std::string_view> parameters;
    std::vector<Token> body;
    // Filled in when first needed: the expansion's size without the
    // parameters, and how often the body uses a parameter.
    bool measured = false, measuring = false;
    Count size = 1, parameterUses = 0;
};

bool isIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentifierPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    // Splits the text into tokens, taking #define and #undef lines out into
    // the macro table; every other line, directives included, stays.
    void scan() {
        bool lineStart = true;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\n') {
                ++line_, ++at_, lineStart = true;
            } else if (skipBlank()) {
                continue; // it moved past a blank or a comment
            } else if (c == '#' && lineStart) {
                ++at_;
                directive();
                lineStart = true;
            } else {
                lineStart = false;
                tokens_.push_back(next());
            }
        }
    }

    const std::vector<Token>& tokens() const { return tokens_; }
    std::unordered_map<std::string_view, Macro>& macros() { return macros_; }

  private:
    // Steps over what separates tokens within a logical line: a line
    // continuation, a space or tab, or a comment. False, without moving, at
    // anything else (a newline included).
    bool skipBlank() {
        const char c = text_[at_];
        if (c == '\\' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') {
            at_ += 2, ++line_;
        } else if (c != '\n' && std::isspace(static_cast<unsigned char>(c))) {
            ++at_;
        } else if (text_.substr(at_, 2) == "//") {
            while (at_ < text_.size() && text_[at_] != '\n') {
                ++at_;
            }
        } else if (text_.substr(at_, 2) == "/*") {
            const std::size_t end = text_.find("*/", at_ + 2);
            const std::size_t stop = end == std::string_view::npos ? text_.size() : end + 2;
            line_ += static_cast<int>(std::count(text_.begin() + at_, text_.begin() + stop, '\n'));
            at_ = stop;
        } else {
            return false;
        }
        return true;
    }

    Token next() {
        const std::size_t start = at_;
        const char c = text_[at_];
        if (isIdentifierStart(c) || std::isdigit(static_cast<unsigned char>(c))) {
            while (at_ < text_.size() && (isIdentifierPart(text_[at_]) || text_[at_] == '.')) {
                ++at_;
            }
        } else if (text_.substr(at_, 2) == "##") {
            at_ += 2;
        } else {
            ++at_;
        }
        return {text_.substr(start, at_ - start), line_};
    }

    // The tokens up to the end of the logical line.
    std::vector<Token> restOfLine() {
        std::vector<Token> out;
        while (at_ < text_.size() && text_[at_] != '\n') {
            if (!skipBlank()) {
                out.push_back(next());
            }
        }
        return out;
    }

    void directive() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && isIdentifierPart(text_[at_])) {
            ++at_;
        }
        const std::string_view name = text_.substr(start, at_ - start);
        if (name == "define") {
            define();
        } else if (name == "undef") {
            const std::vector<Token> rest = restOfLine();
            if (!rest.empty()) {
                macros_.erase(rest.front().text);
            }
        } else {
            // #if and #elif expand macros too; the other directives' words
            // are few. All count as ordinary tokens.
            for (const Token& t : restOfLine()) {
                tokens_.push_back(t);
            }
        }
    }

    void define() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) {
            ++at_;
        }
        if (at_ >= text_.size() || !isIdentifierStart(text_[at_])) {
            restOfLine();
            return;
        }
        const Token name = next();
        Macro macro;
        // A parenthesis right after the name makes a function-like macro.
        if (at_ < text_.size() && text_[at_] == '(') {
            macro.functionLike = true;
            ++at_;
            std::vector<Token> rest = restOfLine();
            std::size_t i = 0;
            for (; i < rest.size() && rest[i].text != ")"; ++i) {
                if (rest[i].text != ",") {
                    macro.parameters.push_back(rest[i].text);
                }
            }
            macro.body.assign(rest.begin() + std::min(i + 1, rest.size()), rest.end());
        } else {
            macro.body = restOfLine();
        }
        macros_[name.text] = std::move(macro);
    }

    std::string_view text_;
    std::size_t at_ = 0;
    int line_ = 1;
    std::vector<Token> tokens_;
    std::unordered_map<std::string_view, Macro> macros_;
};

class Expansion {
  public:
    // A pasted name may be any macro, so its size is the largest expansion,
    // which may itself hold a paste: measured again until it settles.
    explicit Expansion(std::unordered_map<std::string_view, Macro>& macros) : macros_(macros) {
        for (int pass = 0; pass < 8; ++pass) {
            Count largest = 1, largestUses = 1;
            for (auto& [name, macro] : macros_) {
                macro.measured = false;
            }
            for (auto& [name, macro] : macros_) {
                measure(macro);
                largest = std::max(largest, add(macro.size, macro.parameterUses));
                largestUses = std::max(largestUses, std::max<Count>(macro.parameterUses, 1));
            }
            if (largest == largest_ && largestUses == largestUses_) {
                return;
            }
            largest_ = largest;
            largestUses_ = largestUses;
        }
        largest_ = largestUses_ = kSaturated;
    }

    // The most tokens [begin, end) can expand to; `parameters` are plain
    // tokens there (the body of a function-like macro).
    Count size(const Token* begin, const Token* end,
               const std::vector<std::string_view>& parameters = {}) {
        Count total = 0, factor = 1;
        for (const Token* t = begin; t < end; ++t) {
            if (t->text == "##") {
                // A pasted name may be any macro, called with what follows.
                total = add(total, largest_);
                factor = std::max(factor, largestUses_);
                continue;
            }
            const auto found = macros_.find(t->text);
            if (found == macros_.end() || found->second.measuring ||
                std::find(parameters.begin(), parameters.end(), t->text) != parameters.end()) {
                total = add(total, 1);
                continue;
            }
            Macro& m = found->second;
            measure(m);
            if (!m.functionLike) {
                total = add(total, m.size);
            } else if (t + 1 < end && t[1].text == "(") {
                const Token* close = matchingParenthesis(t + 1, end);
                const Count arguments = size(t + 2, close, parameters);
                total = add(total, add(m.size, multiply(m.parameterUses, arguments)));
                t = close < end ? close : end - 1;
            } else {
                // Named but not called: the call may be formed later from
                // what follows, so anything here may be repeated that often.
                total = add(total, 1);
                factor = std::max(factor, std::max<Count>(m.parameterUses, 1));
            }
        }
        return multiply(total, factor);
    }

  private:
    void measure(Macro& m) {
        if (m.measured || m.measuring) {
            return;
        }
        m.measuring = true;
        const Count whole = size(m.body.data(), m.body.data() + m.body.size(), m.parameters);
        Count uses = 0;
        for (const Token& t : m.body) {
            uses +=
                std::find(m.parameters.begin(), m.parameters.end(), t.text) != m.parameters.end();
        }
        m.parameterUses = uses;
        m.size = whole > uses ? whole - uses : 0;
        m.measuring = false;
        m.measured = true;
    }

    static const Token* matchingParenthesis(const Token* open, const Token* end) {
        int depth = 0;
        for (const Token* t = open; t < end; ++t) {
            depth += t->text == "(" ? 1 : t->text == ")" ? -1 : 0;
            if (depth == 0) {
                return t;
            }
        }
        return end;
    }

    std::unordered_map<std::string_view, Macro>& macros_;
    Count largest_ = 1, largestUses_ = 1;
};

} // namespace

Result<void> checkShaderBounds(std::string_view source) {
    Scanner scanner(source);
    scanner.scan();
    const std::vector<Token>& tokens = scanner.tokens();

    std::size_t depth = 0;
    for (const Token& t : tokens) {
        if (t.text == "(" || t.text == "[" || t.text == "{") {
            if (++depth > kMaxNesting) {
                return Failure{"the source is too complex to compile: brackets nest more than " +
                               std::to_string(kMaxNesting) + " deep at line " +
                               std::to_string(t.line)};
            }
        } else if ((t.text == ")" || t.text == "]" || t.text == "}") && depth > 0) {
            --depth;
        }
    }

    Expansion expansion(scanner.macros());
    if (expansion.size(tokens.data(), tokens.data() + tokens.size()) > kMaxExpandedTokens) {
        return Failure{"the source is too complex to compile: more than " +
                       std::to_string(kMaxExpandedTokens) + " tokens after macro expansion"};
    }
    return {};
}

} // namespace orvane::gpu::detail
