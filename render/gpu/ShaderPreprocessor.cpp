/*
 * Replays glcpp over one shader's text: lex() takes each token from the lexer, charges a step and
 * any spelled string to the budget, and keeps the lexer-side state glcpp's parser keeps (whether
 * the version is settled, whether a control line is open, whether newlines fall inside a
 * function-like macro call). run() handles one line at a time: a '#' at its start goes to
 * directive(), which defines macros, opens and closes conditional groups and reads #version and
 * #line, and any other line is built into the expander's list for textLine() to expand, print and
 * pass to the PreprocessedCode sink. spent() is checked before each line and after each expansion,
 * so the first limit passed, or a trap, ends the run. Conditional groups are a stack whose top
 * alone decides whether the lexer skips.
 */
#include "render/gpu/ShaderPreprocessor.h"

#include "render/gpu/ShaderBounds.h"
#include "render/gpu/ShaderConditions.h"

#include <cstdio>
#include <cstdlib>

namespace orvane::gpu::detail {

namespace {

// Matches only a one-character punctuator, so a two-character one such as "((" or "->" never
// equals '(' here.
bool isPunctuator(const PpToken& t, char c) {
    return t.kind == PpKind::Punctuator && t.text.size() == 1 && t.text[0] == c;
}

// The kinds whose text lex() charges as a string in glcpp's allocator; spaces, newlines,
// punctuators and directive words cost only their step.
bool hasSpelling(PpKind kind) {
    return kind == PpKind::Identifier || kind == PpKind::IntegerString || kind == PpKind::Other ||
           kind == PpKind::Path || kind == PpKind::Pragma || kind == PpKind::Error ||
           kind == PpKind::Include || kind == PpKind::Version || kind == PpKind::FunctionName ||
           kind == PpKind::ObjectName;
}

} // namespace

// text_ is declared before lexer_, so the continuation-free copy exists before the lexer is built
// over it; macros_ and budget_ likewise come before expander_, which holds references to both.
ShaderPreprocessor::ShaderPreprocessor(std::string_view text, PreprocessorLimits limits,
                                       const std::vector<std::string>& openNames,
                                       std::uint64_t assumedDefined)
    : text_(removeLineContinuations(text)), lexer_(text_), limits_(limits),
      budget_(limits.steps, limits.bytes), expander_(macros_, budget_) {
    // Copied into the table, which openNames() later hands back with any names the run adds.
    macros_.openNames() = openNames;
    macros_.setAssumptions(assumedDefined);
    // glcpp's own copy of the text, and the output it fills (at least as
    // long as the text).
    budget_.spendBytes(2 * text_.size());
}

// pushIf() turns every group opened inside a skipped one into ToEndif, so the innermost group
// alone decides; outside any group nothing is skipped.
bool ShaderPreprocessor::groupSkipped() const {
    return !groups_.empty() && groups_.back().type != Skip::None;
}

PpToken ShaderPreprocessor::lex() {
    PpToken t = lexer_.next(groupSkipped());
    // Every token the lexer returns costs one step, whether or not it is kept.
    budget_.spendSteps(1);
    // Without a #version first, glcpp settles on 110 at the first token that
    // is not a space, a newline, a '#' or part of a #version line.
    if (t.kind == PpKind::Version) {
        // While a #version line is being read its own tokens must not settle the version at 110.
        lexingVersion_ = true;
    } else if (t.kind == PpKind::Newline || t.kind == PpKind::End) {
        lexingVersion_ = false;
    } else if (t.kind != PpKind::Space && t.kind != PpKind::Hash && !lexingVersion_ &&
               !versionSet_) {
        // Once versionSet_ is true a later #version is ignored (directive() checks it), so code
        // before #version fixes the version at 110.
        resolveVersion(110, {});
    }
    if (hasSpelling(t.kind)) {
        budget_.spendString(t.text.size());
    }
    // After the name of a function-like macro, newlines become spaces until the parentheses
    // balance, or until a token other than a space or '(' comes first. For "F\n(a,\nb)" both
    // newlines become spaces and the final ')' brings the count to 0 and ends the mode; for "F x"
    // the x ends it.
    if (newlineAsSpace_) {
        if (isPunctuator(t, '(')) {
            ++parenCount_;
        } else if (isPunctuator(t, ')')) {
            if (--parenCount_ == 0) {
                newlineAsSpace_ = false;
            }
        } else if (t.kind == PpKind::Newline) {
            t.kind = PpKind::Space;
            t.text = " ";
        } else if (t.kind != PpKind::Space && parenCount_ == 0) {
            newlineAsSpace_ = false;
        }
    } else if (inControlLine_) {
        if (t.kind == PpKind::Newline) {
            inControlLine_ = false;
        }
    } else if (t.kind == PpKind::Define || t.kind == PpKind::Undef || t.kind == PpKind::If ||
               t.kind == PpKind::Ifdef || t.kind == PpKind::Ifndef || t.kind == PpKind::Elif ||
               t.kind == PpKind::Else || t.kind == PpKind::Endif || t.kind == PpKind::Hash) {
        inControlLine_ = true;
    } else if (t.kind == PpKind::Identifier) {
        const Macro* macro = macros_.find(t.text);
        if (macro != nullptr && macro->functionLike) {
            newlineAsSpace_ = true;
            parenCount_ = 0;
        }
    }
    return t;
}

std::vector<PpToken> ShaderPreprocessor::restOfLine(bool tokenList) {
    std::vector<PpToken> tokens;
    for (PpToken t = lex(); t.kind != PpKind::Newline && t.kind != PpKind::End; t = lex()) {
        // Past the budget nothing more is kept (the caller reports it).
        if (budget_.exhausted()) {
            continue;
        }
        // glcpp's parser turns on spaces between tokens once a list begins.
        if (tokenList && tokens.empty()) {
            // Called once, at the first token kept, so spaces after it are returned as tokens
            // while any before it are not.
            lexer_.startTokenList();
        }
        tokens.push_back(t);
    }
    return tokens;
}

// For example, version 150 with no profile defines GL_core_profile and GL_FRAGMENT_PRECISION_HIGH;
// 100 defines GL_ES and GL_FRAGMENT_PRECISION_HIGH; 110 defines only __VERSION__.
void ShaderPreprocessor::resolveVersion(std::int64_t version, std::string_view profile) {
    versionSet_ = true;
    macros_.defineBuiltIn("__VERSION__", version);
    // Of the profile names, those not defined are known not to be.
    macros_.undefine("GL_ES");
    macros_.undefine("GL_compatibility_profile");
    macros_.undefine("GL_core_profile");
    macros_.undefine("GL_FRAGMENT_PRECISION_HIGH");
    const bool es = version == 100 || profile == "es";
    if (es) {
        macros_.defineBuiltIn("GL_ES", 1);
    } else if (version >= 150 && profile == "compatibility") {
        macros_.defineBuiltIn("GL_compatibility_profile", 1);
    } else if (version >= 150) {
        macros_.defineBuiltIn("GL_core_profile", 1);
    }
    if (version >= 130 || es) {
        macros_.defineBuiltIn("GL_FRAGMENT_PRECISION_HIGH", 1);
    }
}

// Checked in a fixed order: the compiler token count, then an unknown __LINE__, then steps, then
// bytes; since exhausted() also covers steps, reaching the last check means bytes passed their
// limit. The byte limit is printed in whole MiB, so 1.5 MiB reads "1".
Result<void> ShaderPreprocessor::spent() {
    if (expander_.tooManyTokens()) {
        return Failure{tooComplex("more than " + std::to_string(limits_.codeTokens) +
                                  " tokens after macro expansion")};
    }
    if (expander_.lineUnknown()) {
        return Failure{"the source cannot be checked: __LINE__ is expanded where the driver "
                       "leaves its value undefined"};
    }
    if (budget_.stepsExhausted()) {
        return Failure{tooComplex("its macros would take the driver's preprocessor more than " +
                                  std::to_string(limits_.steps) + " steps")};
    }
    if (budget_.exhausted()) {
        return Failure{tooComplex("it would need more than " + std::to_string(limits_.bytes >> 20) +
                                  " MiB in the driver's preprocessor")};
    }
    return {};
}

Result<void> ShaderPreprocessor::run(PreprocessedCode& out) {
    for (;;) {
        if (Result<void> within = spent(); !within) {
            return within;
        }
        PpToken t = lex();
        // End of text with every limit held is success.
        if (t.kind == PpKind::End) {
            return {};
        }
        if (t.kind == PpKind::Newline) {
            continue;
        }
        // A leading space is held back until the next token shows whether the line is a directive
        // or code.
        PpToken space;
        if (t.kind == PpKind::Space) {
            // A space is a token of the line that follows it, unless that line
            // is a directive.
            lexer_.startTokenList();
            space = t;
            t = lex();
        }
        if (t.kind == PpKind::Hash) {
            if (Result<void> done = directive(); !done) {
                return done;
            }
            continue;
        }
        // A line of spaces alone gives no code line.
        if (t.kind == PpKind::End || t.kind == PpKind::Newline) {
            continue;
        }
        lexer_.startTokenList();
        // The line goes straight into the expander's list. A '#' that does
        // not begin a line, or any other token glcpp's grammar refuses here,
        // ends glcpp's parse; it is kept as a token.
        expander_.clear();
        TokenList list = expander_.newList();
        if (space.kind == PpKind::Space) {
            expander_.add(list, space);
        }
        // The code line is numbered by its first token after any leading space.
        const std::int32_t line = t.line;
        // Past the budget the rest of the line is not added; spent() reports it after textLine().
        for (; t.kind != PpKind::Newline && t.kind != PpKind::End && !budget_.exhausted();
             t = lex()) {
            // A '#' in the middle of a line is passed on as an ordinary token, never treated as a
            // directive or operator.
            if (t.kind == PpKind::Hash) {
                t.kind = PpKind::Other;
            }
            expander_.add(list, t);
        }
        bool stop = false;
        if (Result<void> done = textLine(list, line, out, stop); !done) {
            return done;
        }
        // The sink asked to stop; the run ends without failure.
        if (stop) {
            return {};
        }
    }
}

// The printed line reuses printed_, so its storage carries over from line to line.
Result<void> ShaderPreprocessor::textLine(TokenList list, std::int32_t line, PreprocessedCode& out,
                                          bool& stop) {
    if (!expander_.expandCode(list, limits_.codeTokens)) {
        return spent();
    }
    const std::vector<PpToken> expanded = expander_.tokens(list, true);
    std::size_t end = expanded.size();
    // Trailing spaces are neither printed nor charged.
    while (end > 0 && expanded[end - 1].kind == PpKind::Space) {
        --end;
    }
    printed_.clear();
    for (std::size_t i = 0; i < end; ++i) {
        const PpToken& t = expanded[i];
        if (t.kind == PpKind::Integer) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(t.value));
            printed_ += digits;
        } else if (t.kind == PpKind::Space) {
            printed_ += ' ';
        } else if (t.kind != PpKind::Placeholder) {
            printed_ += t.text;
        }
    }
    // One step per printed token and the printed line's bytes plus a terminator, checked before
    // the sink sees the line.
    budget_.spendSteps(end);
    budget_.spendBytes(printed_.size() + 1);
    if (Result<void> within = spent(); !within) {
        return within;
    }
    stop = !out.codeLine(printed_, line);
    return {};
}

// Inside a skipped group the new group is ToEndif whatever its condition, so neither its branches
// nor its #else can turn it on.
void ShaderPreprocessor::pushIf(bool condition) {
    const bool outerSkipped = groupSkipped();
    groups_.push_back(Group{outerSkipped ? Skip::ToEndif
                            : condition  ? Skip::None
                                         : Skip::ToElse,
                            false});
}

// ToElse with a true condition becomes None; a group already taking a branch (None) becomes
// ToEndif, so later branches are skipped; ToEndif stays as it is.
void ShaderPreprocessor::changeIf(bool condition) {
    if (groups_.empty()) {
        return; // "#elif without #if", reported
    }
    Group& group = groups_.back();
    if (group.type == Skip::ToElse) {
        if (condition) {
            group.type = Skip::None;
        }
    } else {
        group.type = Skip::ToEndif;
    }
}

// Callers pass a non-empty line, whose first token gives the line number in the crash message.
Result<void> ShaderPreprocessor::condition(std::vector<PpToken> tokens, bool& value) {
    expander_.clear();
    TokenList list = expander_.makeList(tokens);
    if (!expander_.expand(list, ExpansionMode::EvaluateDefined)) {
        return spent();
    }
    const std::vector<PpToken> expanded = expander_.tokens(list, false);
    // Charges the token list glcpp builds from the expanded condition: a list header plus one node
    // per token.
    budget_.spendBytes(kListBytes + expanded.size() * kNodeBytes);
    const ConditionValue result = evaluateCondition(expanded);
    if (result.trapped) {
        return Failure{"the source would crash the driver's compiler: the #if at line " +
                       std::to_string(tokens.front().line) + " divides the smallest integer by -1"};
    }
    // After a syntax error glcpp goes no further; which way this goes then
    // does not matter.
    value = result.parsed && result.value != 0;
    return {};
}

// Three shapes take effect after expansion: "N" sets the line, "N S" sets the line and source
// number, "N path" sets only the line; any other shape changes nothing. With base 0 in strtoll,
// "0x10" reads as 16 and "010" as 8.
void ShaderPreprocessor::lineDirective(std::vector<PpToken> tokens) {
    expander_.clear();
    TokenList list = expander_.makeList(tokens);
    if (!expander_.expand(list, ExpansionMode::IgnoreDefined)) {
        return;
    }
    const std::vector<PpToken> expanded = expander_.tokens(list, false);
    auto integer = [](const PpToken& t, std::int64_t& value) {
        if (t.kind == PpKind::Integer) {
            value = t.value;
            return true;
        }
        if (t.kind != PpKind::IntegerString) {
            return false;
        }
        value = std::strtoll(std::string(t.text).c_str(), nullptr, 0);
        return true;
    };
    std::int64_t line = 0, source = 0;
    if (expanded.empty() || !integer(expanded[0], line)) {
        return;
    }
    if (expanded.size() == 1) {
        lexer_.restartNumbering(static_cast<std::int32_t>(line), false, 0);
    } else if (expanded.size() == 2 && integer(expanded[1], source)) {
        lexer_.restartNumbering(static_cast<std::int32_t>(line), true,
                                static_cast<std::int32_t>(source));
    } else if (expanded.size() == 2 && expanded[1].kind == PpKind::Path) {
        lexer_.restartNumbering(static_cast<std::int32_t>(line), false, 0);
    }
}

void ShaderPreprocessor::define() {
    const PpToken name = lex();
    if (name.kind != PpKind::ObjectName && name.kind != PpKind::FunctionName) {
        // "#define" alone is reported and ignored; anything else after it
        // ends glcpp's parse.
        if (name.kind != PpKind::Newline && name.kind != PpKind::End) {
            restOfLine(false);
        }
        return;
    }
    Macro macro;
    macro.functionLike = name.kind == PpKind::FunctionName;
    if (macro.functionLike) {
        lex(); // the '('
        PpToken t = lex();
        bool wantName = true;
        while (!isPunctuator(t, ')')) {
            if (wantName ? t.kind != PpKind::Identifier : !isPunctuator(t, ',')) {
                // A parameter list glcpp's grammar refuses: its parse ends.
                if (t.kind != PpKind::Newline && t.kind != PpKind::End) {
                    restOfLine(false);
                }
                return;
            }
            if (wantName) {
                // emplace keeps the first index for a repeated name, as glcpp keeps its first
                // match.
                macro.parameterIndex.emplace(t.text,
                                             static_cast<std::uint32_t>(macro.parameters.size()));
                macro.parameters.push_back(t.text);
                budget_.spendBytes(kNodeBytes);
            }
            wantName = !wantName;
            t = lex();
        }
        if (wantName && !macro.parameters.empty()) {
            // "(a,)": refused likewise.
            restOfLine(false);
            return;
        }
        // glcpp checks for a repeated parameter by comparing every pair.
        const std::uint64_t n = macro.parameters.size();
        // One step per pair: 4 parameters cost 4*3/2 = 6 steps; the guard keeps n - 1 from
        // wrapping when there are none.
        budget_.spendSteps(n * (n - (n > 0 ? 1 : 0)) / 2);
    }
    macro.body = restOfLine(true);
    // A body of 3 tokens charges 48 + 32 + 3 * (48 + 24) = 296 bytes, which spendBytes raises to
    // 370.
    budget_.spendBytes(kMacroBytes + kListBytes + macro.body.size() * (kTokenBytes + kNodeBytes));
    // A redefinition is compared with the old one, then replaces it.
    budget_.spendSteps(macro.body.size());
    macros_.define(name.text, std::move(macro));
}

Result<void> ShaderPreprocessor::directive() {
    const PpToken word = lex();
    // Read before the directive changes the group stack, so it reflects the group the directive
    // sits in.
    const bool skipped = groupSkipped();
    switch (word.kind) {
    case PpKind::Define:
        define();
        return {};
    case PpKind::Undef: {
        const std::vector<PpToken> rest = restOfLine(false);
        if (!rest.empty() && rest.front().kind == PpKind::Identifier) {
            macros_.undefine(rest.front().text);
        }
        return {};
    }
    case PpKind::If: {
        std::vector<PpToken> tokens = restOfLine(true);
        bool value = false;
        // In a skipped group the condition is not evaluated; value stays false and pushIf() pushes
        // ToEndif anyway.
        if (!tokens.empty() && !skipped) {
            if (Result<void> done = condition(std::move(tokens), value); !done) {
                return done;
            }
        }
        pushIf(value);
        return {};
    }
    case PpKind::Ifdef:
    case PpKind::Ifndef: {
        // In a skipped group the answer does not matter (nor is a name of the
        // driver's own then worth asking about).
        const std::vector<PpToken> rest = restOfLine(true);
        const bool defined = !skipped && !rest.empty() && rest.front().kind == PpKind::Identifier &&
                             macros_.find(rest.front().text);
        pushIf(word.kind == PpKind::Ifdef ? defined : !defined);
        return {};
    }
    case PpKind::Elif: {
        std::vector<PpToken> tokens = restOfLine(true);
        // The condition is evaluated only while the group still waits for a branch; a group that
        // took one is set to ToEndif, and after #else the #elif changes nothing.
        if (!groups_.empty() && groups_.back().type == Skip::ToElse) {
            bool value = false;
            if (!tokens.empty()) {
                if (Result<void> done = condition(std::move(tokens), value); !done) {
                    return done;
                }
            }
            changeIf(value);
        } else if (groups_.empty() || !groups_.back().hasElse) {
            changeIf(false);
        }
        return {};
    }
    case PpKind::Else:
        lexer_.setLexingDirective();
        restOfLine(false);
        // Only the first #else of a group acts; a second one is read and ignored.
        if (groups_.empty() || !groups_.back().hasElse) {
            changeIf(true);
            if (!groups_.empty()) {
                groups_.back().hasElse = true;
            }
        }
        return {};
    case PpKind::Endif:
        // Popped before the rest of the line is read, so those tokens are lexed under the outer
        // group's skip state.
        if (!groups_.empty()) {
            groups_.pop_back();
        }
        restOfLine(false);
        return {};
    case PpKind::Version: {
        const std::vector<PpToken> rest = restOfLine(false);
        if (!versionSet_ && !rest.empty() && rest.front().kind == PpKind::IntegerString) {
            resolveVersion(std::strtoll(std::string(rest.front().text).c_str(), nullptr, 10),
                           rest.size() > 1 ? rest[1].text : std::string_view{});
        }
        return {};
    }
    case PpKind::Line: {
        std::vector<PpToken> tokens = restOfLine(true);
        if (!tokens.empty()) {
            lineDirective(std::move(tokens));
        }
        // Expanding the #line operands may have used up the budget, so it is checked here.
        return spent();
    }
    case PpKind::Newline:
    case PpKind::End:
        return {};
    // Reading to the newline keeps such a directive's tokens out of the code lines.
    default:
        // #pragma and #extension pass to the compiler; #error, #include and
        // anything else are reported (a named include is never set here).
        restOfLine(false);
        return {};
    }
}

} // namespace orvane::gpu::detail
