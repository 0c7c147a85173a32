#include "render/gpu/ShaderTokens.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvane::gpu::detail {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentifierStart(char c) {
    return isLetter(c) || c == '_';
}
bool isIdentifierPart(char c) {
    return isIdentifierStart(c) || isDigit(c);
}
bool isHorizontalSpace(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}
bool isNewline(char c) {
    return c == '\r' || c == '\n';
}
bool isSpace(char c) {
    return isHorizontalSpace(c) || isNewline(c);
}
bool isPunctuator(char c) {
    return c != '\0' && std::strchr("[](){}.&*~!/%<>^|;,=+-", c) != nullptr;
}
// glcpp's OTHER class: what no other rule starts with.
bool isOtherCharacter(char c) {
    return !isSpace(c) && !isIdentifierPart(c) && c != '#' && !isPunctuator(c);
}
// The characters glcpp allows between the quotes of a PATH.
bool isPathCharacter(char c) {
    return isIdentifierPart(c) || (c != '\0' && std::strchr("]^./ +*%[(){}|&~=!:;,?-", c));
}

} // namespace

std::string removeLineContinuations(std::string_view text) {
    // A port of glcpp's remove_line_continuations(), quirks included: the
    // newlines it takes out go back, in the flavour of the text's first
    // newline, right after the next newline it meets.
    const std::size_t npos = std::string_view::npos;
    std::size_t backslash = text.find('\\');
    if (backslash == npos) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    const char* separator = "\n";
    const std::size_t cr = text.find('\r'), lf = text.find('\n');
    if (cr == npos) {
        // only line feeds
    } else if (lf == npos) {
        separator = "\r";
    } else if (lf == cr + 1) {
        separator = "\r\n";
    } else if (cr == lf + 1) {
        separator = "\n\r";
    }
    auto skipNewline = [&](std::size_t at) {
        if (at < text.size() && text[at] == '\r') {
            ++at;
            if (at < text.size() && text[at] == '\n') {
                ++at;
            }
        } else if (at < text.size() && text[at] == '\n') {
            ++at;
            if (at < text.size() && text[at] == '\r') {
                ++at;
            }
        }
        return at;
    };
    std::size_t shader = 0, searchStart = 0;
    int collapsed = 0;
    for (;;) {
        if (collapsed > 0) {
            const std::size_t newline = text.find_first_of("\r\n", searchStart);
            if (newline != npos && (backslash == npos || newline < backslash)) {
                out.append(text.substr(shader, newline - shader + 1));
                for (; collapsed > 0; --collapsed) {
                    out += separator;
                }
                shader = skipNewline(newline);
                searchStart = shader;
            }
        }
        if (backslash == npos) {
            break;
        }
        searchStart = backslash + 1;
        if (backslash + 1 < text.size() && isNewline(text[backslash + 1])) {
            ++collapsed;
            out.append(text.substr(shader, backslash - shader));
            shader = skipNewline(backslash + 1);
            searchStart = shader;
        }
        backslash = text.find('\\', searchStart);
    }
    out.append(text.substr(std::min(shader, text.size())));
    return out;
}

void PpLexer::restartNumbering(std::int32_t line, bool setSource, std::int32_t source) {
    pendingLine_ = true;
    newLine_ = line;
    if (setSource) {
        pendingSource_ = true;
        newSource_ = source;
    }
}

PpToken PpLexer::make(PpKind kind, std::size_t start) const {
    PpToken t;
    t.kind = kind;
    t.text = text_.substr(start, at_ - start);
    t.line = tokenLine_;
    t.source = tokenSource_;
    return t;
}

bool PpLexer::returnedNeverSkip(PpKind kind) {
    if (kind == PpKind::Newline) {
        firstNonSpaceTokenThisLine_ = true;
    } else if (kind != PpKind::Space) {
        firstNonSpaceTokenThisLine_ = false;
    }
    lastTokenWasNewline_ = kind == PpKind::Newline;
    if (kind == PpKind::Space) {
        const bool first = !lastTokenWasSpace_;
        lastTokenWasSpace_ = true;
        return first;
    }
    lastTokenWasSpace_ = false;
    return true;
}

bool PpLexer::returned(PpKind kind, bool skipping) {
    return !skipping && returnedNeverSkip(kind);
}

std::size_t PpLexer::newlineLength(std::size_t at) const {
    const char c = text_[at];
    const char d = at + 1 < text_.size() ? text_[at + 1] : '\0';
    return (c == '\r' && d == '\n') || (c == '\n' && d == '\r') ? 2 : 1;
}

void PpLexer::skipBlockComment() {
    at_ += 2;
    while (at_ < text_.size()) {
        if (text_[at_] == '*' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
            at_ += 2;
            return;
        }
        if (isNewline(text_[at_])) {
            at_ += newlineLength(at_);
            ++line_;
        } else {
            ++at_;
        }
    }
}

PpToken PpLexer::next(bool groupSkipped) {
    for (;;) {
        // glcpp decides whether it skips before each token it reads.
        const bool skipping = groupSkipped && !lexingDirective_;
        if (state_ == State::Done) {
            return PpToken{};
        }
        // #line takes effect at the next rule matched, whatever it is.
        if (pendingLine_) {
            line_ = newLine_;
            pendingLine_ = false;
        }
        if (pendingSource_) {
            source_ = newSource_;
            pendingSource_ = false;
        }
        tokenLine_ = line_;
        tokenSource_ = source_;
        if (at_ >= text_.size()) {
            state_ = State::Done;
            lexingDirective_ = false;
            if (!lastTokenWasNewline_ && returned(PpKind::Newline, skipping)) {
                return make(PpKind::Newline, at_);
            }
            continue;
        }
        const std::size_t start = at_;
        const char c = text_[at_];
        const char d = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
        if (c == '/' && d == '/') {
            while (at_ < text_.size() && !isNewline(text_[at_])) {
                ++at_;
            }
            continue;
        }
        if (c == '/' && d == '*') {
            skipBlockComment();
            if (spaceTokens_ && state_ != State::Hash && returned(PpKind::Space, skipping)) {
                return make(PpKind::Space, start);
            }
            continue;
        }
        if (isNewline(c)) {
            at_ += newlineLength(at_);
            if (state_ == State::Hash) {
                state_ = State::Initial;
                spaceTokens_ = false;
            } else {
                state_ = State::Initial;
                spaceTokens_ = true;
                lexingDirective_ = false;
            }
            ++line_;
            returnedNeverSkip(PpKind::Newline);
            return make(PpKind::Newline, start);
        }
        PpToken out;
        bool got = false;
        switch (state_) {
        case State::Hash:
            got = hashRule(skipping, out);
            break;
        case State::Define:
            got = defineRule(skipping, out);
            break;
        default:
            got = initialRule(skipping, out);
            break;
        }
        if (got) {
            return out;
        }
    }
}

bool PpLexer::initialRule(bool skipping, PpToken& out) {
    const std::size_t start = at_;
    const std::string_view rest = text_.substr(at_);
    const char c = rest[0];
    const char d = rest.size() > 1 ? rest[1] : '\0';
    if (c == '#') {
        if (d == '#') { // "##" is longer than "#"
            at_ += 2;
            if (returned(PpKind::Paste, skipping)) {
                out = make(PpKind::Paste, start);
                return true;
            }
            return false;
        }
        ++at_;
        if (firstNonSpaceTokenThisLine_) {
            state_ = State::Hash;
            inDefine_ = false;
        }
        returnedNeverSkip(PpKind::Hash);
        out = make(PpKind::Hash, start);
        return true;
    }

    // The longest match among the rules, the earlier rule on a tie, as flex.
    auto run = [&](std::size_t from, auto&& in) {
        std::size_t n = from;
        while (n < rest.size() && in(rest[n])) {
            ++n;
        }
        return n;
    };
    auto unsignedSuffix = [&](std::size_t n) {
        return n < rest.size() && (rest[n] == 'u' || rest[n] == 'U') ? n + 1 : n;
    };
    std::size_t decimal = 0, octal = 0, hexadecimal = 0;
    if (c >= '1' && c <= '9') {
        decimal = unsignedSuffix(run(1, isDigit));
    }
    if (c == '0') {
        octal = unsignedSuffix(run(1, [](char x) { return x >= '0' && x <= '7'; }));
        if ((d == 'x' || d == 'X') && rest.size() > 2 &&
            std::isxdigit(static_cast<unsigned char>(rest[2]))) {
            hexadecimal = unsignedSuffix(
                run(2, [](char x) { return std::isxdigit(static_cast<unsigned char>(x)) != 0; }));
        }
    }
    PpKind twoCharacter = PpKind::End;
    static constexpr struct {
        const char* spelling;
        PpKind kind;
    } kOperators[] = {{"<<", PpKind::LeftShift},   {">>", PpKind::RightShift},
                      {"<=", PpKind::LessOrEqual}, {">=", PpKind::GreaterOrEqual},
                      {"==", PpKind::Equal},       {"!=", PpKind::NotEqual},
                      {"&&", PpKind::And},         {"||", PpKind::Or},
                      {"++", PpKind::PlusPlus},    {"--", PpKind::MinusMinus}};
    for (const auto& op : kOperators) {
        if (rest.starts_with(op.spelling)) {
            twoCharacter = op.kind;
        }
    }
    const std::size_t identifier = isIdentifierStart(c) ? run(1, isIdentifierPart) : 0;
    const std::size_t defined = rest.starts_with("defined") ? 7 : 0;
    std::size_t number = 0;
    {
        std::size_t n = c == '.' ? 1 : 0;
        if (n < rest.size() && isDigit(rest[n])) {
            ++n;
            while (n < rest.size()) {
                const char x = rest[n];
                if (isIdentifierPart(x) || x == '.') {
                    ++n;
                } else if ((x == '+' || x == '-') && std::strchr("eEpP", rest[n - 1])) {
                    ++n;
                } else {
                    break;
                }
            }
            number = n;
        }
    }
    const std::size_t punctuator = isPunctuator(c) ? 1 : 0;
    const std::size_t other = run(0, isOtherCharacter);
    const std::size_t space = isHorizontalSpace(c) ? 1 : 0;
    std::size_t path = 0;
    if (c == '"') {
        const std::size_t close = run(1, isPathCharacter);
        if (close < rest.size() && rest[close] == '"') {
            path = close + 1;
        }
    }

    struct Candidate {
        std::size_t length;
        PpKind kind;
    };
    const Candidate candidates[] = {
        {decimal, PpKind::IntegerString},
        {octal, PpKind::IntegerString},
        {hexadecimal, PpKind::IntegerString},
        {twoCharacter != PpKind::End ? 2u : 0u, twoCharacter},
        {defined, PpKind::Defined},
        {identifier, PpKind::Identifier},
        {number, PpKind::Other},
        {punctuator, PpKind::Punctuator},
        {other, PpKind::Other},
        {space, PpKind::Space},
        {path, PpKind::Path},
    };
    Candidate best{0, PpKind::End};
    for (const Candidate& candidate : candidates) {
        if (candidate.length > best.length) {
            best = candidate;
        }
    }
    if (best.length == 0) {
        // Nothing else reaches here: every character is in some class.
        ++at_;
        return false;
    }
    at_ += best.length;
    if (best.kind == PpKind::Space && !spaceTokens_) {
        return false;
    }
    if (!returned(best.kind, skipping)) {
        return false;
    }
    out = make(best.kind, start);
    return true;
}

bool PpLexer::hashRule(bool skipping, PpToken& out) {
    const std::size_t start = at_;
    const std::string_view rest = text_.substr(at_);
    auto spaces = [&](std::size_t from) {
        std::size_t n = from;
        while (n < rest.size() && isHorizontalSpace(rest[n])) {
            ++n;
        }
        return n;
    };
    auto toLineEnd = [&](std::size_t from) {
        std::size_t n = from;
        while (n < rest.size() && !isNewline(rest[n])) {
            ++n;
        }
        return n;
    };
    auto word = [&](const char* w) { return rest.starts_with(w) ? std::strlen(w) : 0; };
    // A word that needs a following character that cannot continue a name;
    // flex counts that character in the match's length.
    auto boundedWord = [&](const char* w) -> std::size_t {
        const std::size_t n = std::strlen(w);
        return rest.starts_with(w) && n < rest.size() && !isIdentifierPart(rest[n]) ? n + 1 : 0;
    };

    std::size_t version = 0, emptyPragma = 0, pragma = 0, include = 0, line = 0;
    if (word("version")) {
        const std::size_t n = spaces(7);
        version = n > 7 ? n : 0;
    }
    if (word("pragma")) {
        const std::size_t n = spaces(6);
        emptyPragma = n < rest.size() && isNewline(rest[n]) ? n + 1 : 0;
    }
    if (word("pragma") || word("extension")) {
        pragma = toLineEnd(0);
    }
    if (word("include")) {
        std::size_t n = spaces(7);
        if (n > 7 && n < rest.size() && (rest[n] == '"' || rest[n] == '<')) {
            std::size_t m = n + 1;
            while (m < rest.size() && isPathCharacter(rest[m])) {
                ++m;
            }
            if (m > n + 1 && m < rest.size() && (rest[m] == '"' || rest[m] == '>')) {
                include = m + 1;
            }
        }
    }
    if (word("line")) {
        const std::size_t n = spaces(4);
        line = n > 4 ? n : 0;
    }
    const std::size_t error = word("error") ? toLineEnd(0) : 0;
    const std::size_t define = word("define") ? spaces(6) : 0;

    struct Candidate {
        std::size_t length;
        int rule;
    };
    enum Rule {
        kVersion,
        kEmptyPragma,
        kPragma,
        kInclude,
        kLine,
        kIfdef,
        kIfndef,
        kIf,
        kElif,
        kElse,
        kEndif,
        kError,
        kDefine,
        kUndef,
        kSpaces,
        kNonSpace
    };
    const Candidate candidates[] = {
        {version, kVersion},
        {emptyPragma, kEmptyPragma},
        {pragma, kPragma},
        {include, kInclude},
        {line, kLine},
        {word("ifdef"), kIfdef},
        {word("ifndef"), kIfndef},
        {boundedWord("if"), kIf},
        {boundedWord("elif"), kElif},
        {word("else"), kElse},
        {word("endif"), kEndif},
        {error, kError},
        {define, kDefine},
        {word("undef"), kUndef},
        {isHorizontalSpace(rest[0]) ? spaces(0) : 0, kSpaces},
        {1, kNonSpace},
    };
    Candidate best{0, kNonSpace};
    for (const Candidate& candidate : candidates) {
        if (candidate.length > best.length) {
            best = candidate;
        }
    }
    // Trailing context is matched but not consumed.
    const std::size_t consumed = best.rule == kIf || best.rule == kElif || best.rule == kEmptyPragma
                                     ? best.length - 1
                                     : best.length;
    at_ += consumed;

    auto give = [&](PpKind kind, bool neverSkip) {
        if (neverSkip ? returnedNeverSkip(kind) : returned(kind, skipping)) {
            out = make(kind, start);
            return true;
        }
        return false;
    };
    switch (best.rule) {
    case kVersion:
        state_ = State::Initial;
        spaceTokens_ = false;
        return give(PpKind::Version, false);
    case kEmptyPragma:
        state_ = State::Initial;
        return false;
    case kPragma:
        state_ = State::Initial;
        return give(PpKind::Pragma, false);
    case kInclude:
        state_ = State::Initial;
        return give(PpKind::Include, false);
    case kLine:
        state_ = State::Initial;
        return give(PpKind::Line, false);
    case kIfdef:
    case kIfndef:
    case kIf:
    case kElif:
        if (inDefine_) {
            return false;
        }
        state_ = State::Initial;
        lexingDirective_ = true;
        spaceTokens_ = false;
        return give(best.rule == kIfdef    ? PpKind::Ifdef
                    : best.rule == kIfndef ? PpKind::Ifndef
                    : best.rule == kIf     ? PpKind::If
                                           : PpKind::Elif,
                    true);
    case kElse:
    case kEndif:
        if (inDefine_) {
            return false;
        }
        state_ = State::Initial;
        spaceTokens_ = false;
        return give(best.rule == kElse ? PpKind::Else : PpKind::Endif, true);
    case kError:
        state_ = State::Initial;
        return give(PpKind::Error, false);
    case kDefine:
        inDefine_ = true;
        if (skipping) {
            return false;
        }
        state_ = State::Define;
        spaceTokens_ = false;
        return give(PpKind::Define, false);
    case kUndef:
        state_ = State::Initial;
        spaceTokens_ = false;
        return give(PpKind::Undef, false);
    case kSpaces:
        return false;
    default:
        if (skipping) {
            return false;
        }
        state_ = State::Initial;
        return give(PpKind::Garbage, false);
    }
}

bool PpLexer::defineRule(bool skipping, PpToken& out) {
    const std::size_t start = at_;
    const char c = text_[at_];
    if (isHorizontalSpace(c)) {
        while (at_ < text_.size() && isHorizontalSpace(text_[at_])) {
            ++at_;
        }
        return false;
    }
    state_ = State::Initial;
    if (isIdentifierStart(c)) {
        while (at_ < text_.size() && isIdentifierPart(text_[at_])) {
            ++at_;
        }
        const bool function = at_ < text_.size() && text_[at_] == '(';
        const PpKind kind = function ? PpKind::FunctionName : PpKind::ObjectName;
        if (!returned(kind, skipping)) {
            return false;
        }
        out = make(kind, start);
        return true;
    }
    // glcpp reports an error here and hands the parser a token it cannot
    // use; the parse stops there. ("[/][^*]" may swallow a newline.)
    at_ = std::min(at_ + (c == '/' ? 2 : 1), text_.size());
    while (at_ < text_.size() && !isSpace(text_[at_])) {
        ++at_;
    }
    if (!returned(PpKind::DefineNonName, skipping)) {
        return false;
    }
    out = make(PpKind::DefineNonName, start);
    return true;
}

} // namespace orvane::gpu::detail
