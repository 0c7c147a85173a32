/*
 * Measures what preprocessed shader code would cost the GLSL compiler and records the first bound
 * it crosses. codeLine splits each line into names, numbers and punctuators; take holds one token
 * back so handle sees the next; handle counts tokens and bracket nesting, then expression measures
 * how deep operations nest within bracketed groups while structure follows functions, blocks,
 * loops, if/else and do/while, weighing each token by 2 to the power of the loops around it and
 * recording calls. After the last codeLine, finish is called once: it flushes the held token,
 * inlines callees' weights into each function and checks the totals.
 */
#include "render/gpu/ShaderCost.h"

#include "render/gpu/ShaderBounds.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvane::gpu::detail {

namespace {

using Weight = std::uint64_t;
// Far above any bound, far below overflow: weights saturate here.
constexpr Weight kSaturated = Weight{1} << 62;

Weight add(Weight a, Weight b) {
    // The sum cannot wrap, since both operands are at most 2^62, and it is then clamped.
    return std::min(a + b, kSaturated);
}
Weight multiply(Weight a, Weight b) {
    // Tests against kSaturated / a before multiplying, so the product never wraps: 2^40 times 2^30
    // comes out as kSaturated.
    return a != 0 && b > kSaturated / a ? kSaturated : std::min(a * b, kSaturated);
}
Weight doubled(int levels) {
    // Capped at 62 levels so the shift stays defined and the result never exceeds kSaturated.
    return Weight{1} << std::min(levels, 62);
}

bool isIdentifierStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentifierPart(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The length of the number at the start of `s`, as the GLSL lexer reads it.
std::size_t numberLength(std::string_view s) {
    std::size_t i = 0;
    auto digits = [&] {
        while (i < s.size() && isDigit(s[i])) {
            ++i;
        }
    };
    // Hex needs a hex digit after 0x: 0x1Fu is 5 characters, while 0xg reads only the 0.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(s[2]))) {
        i = 2;
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        return i < s.size() && (s[i] == 'u' || s[i] == 'U') ? i + 1 : i;
    }
    digits();
    bool real = false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        real = true;
        digits();
    }
    // An exponent counts only with a digit after its optional sign: in 1e+5 all four characters
    // are taken, in 1e+ only the 1.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        if (j < s.size() && isDigit(s[j])) {
            i = j;
            digits();
            real = true;
        }
    }
    if (real) {
        // A real may end in lf or f (2.0lf is 5 characters, 1.5f is 4); an integer may end in u
        // instead.
        if (s.substr(i, 2) == "lf" || s.substr(i, 2) == "LF") {
            return i + 2;
        }
        return i < s.size() && (s[i] == 'f' || s[i] == 'F') ? i + 1 : i;
    }
    return i < s.size() && (s[i] == 'u' || s[i] == 'U') ? i + 1 : i;
}

std::size_t punctuatorLength(std::string_view s) {
    static constexpr const char* kLong[] = {
        "<<=", ">>=", "++", "--", "<=", ">=", "==", "!=", "&&", "||", "^^",
        "<<",  ">>",  "*=", "/=", "%=", "+=", "-=", "&=", "^=", "|="};
    // Longer spellings come first, so <<= is not cut to <<.
    for (const char* op : kLong) {
        if (s.starts_with(op)) {
            return std::strlen(op);
        }
    }
    return 1;
}

bool is(const std::string& text, const char* word) {
    return text == word;
}

} // namespace

bool CompilerCost::fail(const std::string& why) {
    // Only the first reason is kept; later failures return false without replacing it.
    if (failure_.empty()) {
        failure_ = tooComplex(why);
    }
    return false;
}

std::uint32_t CompilerCost::nameId(const std::string& name) {
    // A name gets the next free id the first time it is seen and keeps it: main, f, main give 0,
    // 1, 0.
    return names_.try_emplace(name, static_cast<std::uint32_t>(names_.size())).first->second;
}

bool CompilerCost::codeLine(std::string_view text, std::int32_t line) {
    std::size_t i = 0;
    // Stops as soon as any failure is recorded, including one from an earlier line; this line's
    // last token is only handled when the next token or finish arrives.
    while (i < text.size() && failure_.empty()) {
        const char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        std::size_t n = 1;
        Kind kind = Kind::Punctuator;
        if (isIdentifierStart(c)) {
            kind = Kind::Name;
            while (i + n < text.size() && isIdentifierPart(text[i + n])) {
                ++n;
            }
        } else if (isDigit(c) || (c == '.' && i + 1 < text.size() && isDigit(text[i + 1]))) {
            kind = Kind::Number;
            // At least one character, so the loop always advances.
            n = std::max<std::size_t>(1, numberLength(text.substr(i)));
        } else {
            n = punctuatorLength(text.substr(i));
        }
        take(Token{kind, std::string(text.substr(i, n)), line});
        i += n;
    }
    return failure_.empty();
}

void CompilerCost::take(Token token) {
    // Each token is handled knowing the next: an `else` decides whether an
    // `if` is over.
    if (pendingToken_) {
        handle(pending_, &token);
    }
    pending_ = std::move(token);
    pendingToken_ = true;
}

void CompilerCost::handle(const Token& t, const Token* next) {
    // Every token counts toward the token limit before any other check.
    if (++tokens_ > limits_.tokens) {
        fail("more than " + std::to_string(limits_.tokens) + " tokens after macro expansion");
        return;
    }
    const bool opening =
        t.kind == Kind::Punctuator && (t.text == "(" || t.text == "[" || t.text == "{");
    const bool closing =
        t.kind == Kind::Punctuator && (t.text == ")" || t.text == "]" || t.text == "}");
    if (opening && ++brackets_ > limits_.nesting) {
        fail("brackets nest more than " + std::to_string(limits_.nesting) + " deep at line " +
             std::to_string(t.line));
        return;
    }
    // An unmatched closer does not take the count below zero.
    if (closing && brackets_ > 0) {
        --brackets_;
    }
    expression(t);
    structure(t, next);
    // Set after both passes, so they see the token before this one in previous_.
    previous_ = t.text;
    previousKind_ = t.kind;
}

// --- expressions --------------------------------------------------------------

void CompilerCost::expression(const Token& t) {
    if (t.kind != Kind::Punctuator) {
        return;
    }
    const std::string& p = t.text;
    // A statement or block boundary closes every group and starts counting afresh.
    if (p == ";" || p == "{" || p == "}") {
        endExpression(t.line);
        return;
    }
    Level& level = levels_.back();
    if (p == ",") {
        // Each comma-separated part is measured on its own, and the group keeps the deepest.
        level.deepestPart = std::max(level.deepestPart, level.operations + level.deepestGroup);
        level.operations = level.deepestGroup = 0;
        return;
    }
    if (p == ")" || p == "]") {
        // A closer with no group open is ignored instead of popping the outermost level.
        if (levels_.size() > 1) {
            closeLevel(t.line);
        }
        return;
    }
    if (p == ":") {
        return;
    }
    // Any other punctuator can add a level above what it joins: a binary or
    // unary operation, a field, an index or a call (whose '(' is counted).
    ++level.operations;
    // In (a+b)*c, for example, '(' and '*' count 2 on the outer level and the closed group adds
    // its own 1 from '+', so the outer level reaches 3.
    checkDepth(level, t.line);
    if (p == "(" || p == "[") {
        levels_.emplace_back();
    }
}

void CompilerCost::checkDepth(const Level& level, std::int32_t line) {
    if (level.operations + level.deepestGroup > limits_.expressionDepth) {
        fail("an expression at line " + std::to_string(line) + " nests more than " +
             std::to_string(limits_.expressionDepth) + " operations deep");
    }
}

std::uint32_t CompilerCost::closeLevel(std::int32_t line) {
    const Level& level = levels_.back();
    // A group's depth is the deeper of its earlier comma parts and its last part, and it rises
    // into the enclosing level as deepestGroup.
    const std::uint32_t depth = std::max(level.deepestPart, level.operations + level.deepestGroup);
    levels_.pop_back();
    Level& outer = levels_.back();
    outer.deepestGroup = std::max(outer.deepestGroup, depth);
    checkDepth(outer, line);
    return depth;
}

void CompilerCost::endExpression(std::int32_t line) {
    // Groups left open (a syntax error) still hold what they held.
    while (levels_.size() > 1) {
        closeLevel(line);
    }
    // Leaves one empty level, so expression always finds a levels_.back().
    levels_.assign(1, Level{});
}

// --- statements, loops and functions --------------------------------------------

void CompilerCost::popFrame() {
    // loops_ counts the open loop frames, so it drops with each one popped.
    if (frames_.back().loop) {
        --loops_;
    }
    frames_.pop_back();
}

void CompilerCost::completeStatement(const Frame* closed, const Token* next) {
    // Whether the statement that just ended also ends the one that holds it.
    auto ends = [&](const Frame& f) {
        // An if's statement or block does not end the if when else follows.
        if (f.ifThen && next != nullptr && next->kind == Kind::Name && is(next->text, "else")) {
            return false;
        }
        // A do body ends only at its while, which the next token must be.
        if (f.doBody) {
            expectDoWhile_ = true;
            return false;
        }
        return true;
    };
    if (closed != nullptr && !ends(*closed)) {
        return;
    }
    // Single-statement bodies end with the statement they hold, in a chain: in for(;;) if(a) x;
    // the ';' pops the if's body and then the for's.
    while (!frames_.empty() && frames_.back().type == Frame::Body) {
        const Frame f = frames_.back();
        popFrame();
        if (!ends(f)) {
            return;
        }
    }
}

void CompilerCost::structure(const Token& t, const Token* next) {
    const bool name = t.kind == Kind::Name;
    const bool punctuator = t.kind == Kind::Punctuator;

    // The weight of this token: doubled for each loop around it, a loop's
    // own header included.
    const bool inLoopHeader = header_ == Header::Loop || inDoTail_;
    // A token in the bodies of two nested for loops weighs 4, for example, and one in the header
    // of a third loop inside them weighs 8.
    const int depth = loops_ + (inLoopHeader ? 1 : 0);
    if (depth > deepestLoops_) {
        deepestLoops_ = depth;
        deepestLoopsLine_ = t.line;
    }
    const Weight weight = doubled(depth);
    weight_ = add(weight_, weight);
    (inFunction_ ? current_ : global_).weight =
        add((inFunction_ ? current_ : global_).weight, weight);
    // This checks the sum over the whole source; finish checks each function with its calls
    // inlined.
    if (weight_ > limits_.weight) {
        fail("its loops, nested " + std::to_string(deepestLoops_) + " deep at line " +
             std::to_string(deepestLoopsLine_) + ", make it more than " +
             std::to_string(limits_.weight) + " tokens' worth (each level doubles the work)");
        return;
    }

    // A call: a name followed by '(', in a function or in the initializer
    // of a global variable (which the compiler moves into main()); outside
    // those, it names a function being declared.
    if (punctuator && t.text == "(" && previousKind_ == Kind::Name &&
        (inFunction_ || globalInitializer_ || !frames_.empty())) {
        (inFunction_ ? current_ : global_).calls.push_back({nameId(previous_), weight});
    }
    // An '=' outside any parentheses at global scope starts a global initializer, which lasts to
    // its ';'.
    if (!inFunction_ && frames_.empty() && punctuator) {
        if (t.text == "=" && globalOwners_.empty()) {
            globalInitializer_ = true;
        } else if (t.text == ";") {
            globalInitializer_ = false;
        }
    }

    if (!inFunction_ && frames_.empty()) {
        // Outside functions: find where one begins, "name(...) {".
        if (punctuator && t.text == "(") {
            // Parentheses at global scope stack the name before them, or an empty name, so that
            // nested ones inside a parameter list do not end the owner.
            globalOwners_.push_back(previousKind_ == Kind::Name ? previous_ : std::string());
        } else if (punctuator && t.text == ")" && !globalOwners_.empty()) {
            lastClosedOwner_ = std::move(globalOwners_.back());
            globalOwners_.pop_back();
        } else if (punctuator && t.text == "{" && previous_ == ")" && !lastClosedOwner_.empty() &&
                   globalOwners_.empty()) {
            // The function starts with the weight of its '{'; its Block frame is the outermost,
            // and emptying frames_ ends the function.
            inFunction_ = true;
            current_ = Function{lastClosedOwner_, t.line, weight, {}};
            frames_.push_back(Frame{Frame::Block});
            return;
        } else if (punctuator && t.text == "{") {
            // Any other brace at global scope holds an initializer after '=' or a type's members;
            // while it is open, the statement rules below apply.
            frames_.push_back(Frame{previous_ == "=" ? Frame::Initializer : Frame::TypeBody});
            return;
        }
        return;
    }

    if (bodyPending_ && !(punctuator && t.text == "{")) {
        // The single statement a loop, if or else controls.
        Frame body = pendingBody_;
        body.type = Frame::Body;
        frames_.push_back(body);
        if (body.loop) {
            ++loops_;
        }
        bodyPending_ = false;
    }
    if (expectDoWhile_) {
        expectDoWhile_ = false;
        // Only right after a do body has ended: this while opens the tail, whose tokens weigh as a
        // loop header's, instead of starting a new loop.
        if (name && is(t.text, "while")) {
            inDoTail_ = true;
            return;
        }
    }
    Frame& top = frames_.back();
    if (name) {
        if (is(t.text, "for") || is(t.text, "while")) {
            header_ = Header::Loop;
        } else if (is(t.text, "if")) {
            header_ = Header::If;
        } else if (is(t.text, "switch")) {
            header_ = Header::Switch;
        } else if (is(t.text, "else")) {
            bodyPending_ = true;
            pendingBody_ = Frame{Frame::Body};
            return;
        } else if (is(t.text, "do")) {
            bodyPending_ = true;
            // A do body counts as a loop from its first token.
            pendingBody_ = Frame{Frame::Body, true, false, true};
            return;
        } else {
            return;
        }
        // The header ends at the ')' that brings this frame's count back to this value.
        headerParentheses_ = top.parentheses;
        return;
    }
    if (!punctuator) {
        return;
    }
    const std::string& p = t.text;
    if (p == "(" || p == "[") {
        ++top.parentheses;
    } else if (p == ")" || p == "]") {
        if (top.parentheses > 0) {
            --top.parentheses;
        }
        if (p == ")" && header_ != Header::None && top.parentheses == headerParentheses_) {
            bodyPending_ = true;
            // A switch header gives a body that is neither a loop nor an if.
            pendingBody_ = Frame{Frame::Body, header_ == Header::Loop, header_ == Header::If};
            header_ = Header::None;
        }
    } else if (p == "{") {
        if (bodyPending_) {
            Frame block = pendingBody_;
            block.type = Frame::Block;
            bodyPending_ = false;
            if (block.loop) {
                ++loops_;
            }
            frames_.push_back(block);
            return;
        }
        // A brace after '=' (or inside such a brace) opens an initializer;
        // after the end of a statement, a block; after anything else (a
        // struct's name), a type's members, whose end ends no statement.
        Frame::Type type = Frame::TypeBody;
        if (previous_ == "=" ||
            ((previous_ == "," || previous_ == "{") && top.type == Frame::Initializer)) {
            type = Frame::Initializer;
        } else if (previous_ == ";" || previous_ == "{" || previous_ == "}" || previous_ == ":" ||
                   previous_ == ")") {
            type = Frame::Block;
        }
        frames_.push_back(Frame{type});
    } else if (p == "}") {
        // Single-statement bodies still open end with the enclosing block.
        while (!frames_.empty() && frames_.back().type == Frame::Body) {
            popFrame();
        }
        if (frames_.empty()) {
            return;
        }
        const Frame closed = frames_.back();
        popFrame();
        if (frames_.empty() && !inFunction_) {
            return; // a struct or block outside functions
        }
        if (frames_.empty()) {
            // The function's body is over.
            inFunction_ = false;
            functions_.push_back(std::move(current_));
            current_ = Function{};
            header_ = Header::None;
            // Header and loop-tail state is reset so nothing carries into the next global
            // declaration.
            bodyPending_ = expectDoWhile_ = inDoTail_ = false;
            return;
        }
        if (closed.type == Frame::Block) {
            completeStatement(&closed, next);
        }
    } else if (p == ";" && top.parentheses == 0 && header_ == Header::None) {
        // Semicolons inside parentheses, as in a for header, end no statement.
        inDoTail_ = false;
        completeStatement(nullptr, next);
    }
}

Result<void> CompilerCost::finish() {
    // The held-back token is handled with no next, so an if at the very end takes no else.
    if (pendingToken_ && failure_.empty()) {
        handle(pending_, nullptr);
        pendingToken_ = false;
    }
    // A source that ends inside a function still counts that function.
    if (inFunction_) {
        functions_.push_back(std::move(current_));
        inFunction_ = false;
    }
    if (!failure_.empty()) {
        return Failure{failure_};
    }

    // Each function with the functions it calls, inlined. A call is to any
    // function of that name (overloads share it); a chain of calls never
    // meets the same function twice (the compiler refuses recursion), so
    // within a group of names that call one another the weights are carried
    // round once per function in the group.
    const std::size_t n = functions_.size();
    std::vector<std::uint32_t> ids(n);
    for (std::size_t f = 0; f < n; ++f) {
        // Function names may be new to names_, so byName is sized only after this.
        ids[f] = nameId(functions_[f].name);
    }
    std::vector<std::vector<std::uint32_t>> byName(names_.size());
    for (std::size_t f = 0; f < n; ++f) {
        // Overloads share a name id, so byName lists every function a call by that name may reach.
        byName[ids[f]].push_back(static_cast<std::uint32_t>(f));
    }

    // Strongly connected groups (Tarjan's algorithm on an explicit stack);
    // they come out callees first.
    std::vector<int> index(n, -1), low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<std::uint32_t> stack;
    std::vector<std::vector<std::uint32_t>> groups;
    int counter = 0;
    struct Visit {
        std::uint32_t function;
        // One frame of the explicit depth-first search: which call of the function and which
        // same-named target it has reached.
        std::size_t call, target;
    };
    auto targets = [&](std::uint32_t f, std::size_t call) -> const std::vector<std::uint32_t>& {
        return byName[functions_[f].calls[call].callee];
    };
    for (std::uint32_t root = 0; root < n; ++root) {
        if (index[root] >= 0) {
            continue;
        }
        std::vector<Visit> visits{{root, 0, 0}};
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!visits.empty()) {
            Visit& v = visits.back();
            const Function& f = functions_[v.function];
            if (v.call < f.calls.size()) {
                const std::vector<std::uint32_t>& to = targets(v.function, v.call);
                if (v.target >= to.size()) {
                    ++v.call;
                    v.target = 0;
                    continue;
                }
                const std::uint32_t w = to[v.target++];
                // A new target is descended into; one still on the stack belongs to the current
                // group and lowers low.
                if (index[w] < 0) {
                    index[w] = low[w] = counter++;
                    stack.push_back(w);
                    onStack[w] = true;
                    visits.push_back({w, 0, 0});
                } else if (onStack[w]) {
                    low[v.function] = std::min(low[v.function], index[w]);
                }
                continue;
            }
            const std::uint32_t done = v.function;
            visits.pop_back();
            if (!visits.empty()) {
                low[visits.back().function] = std::min(low[visits.back().function], low[done]);
            }
            // The function is the root of its group: it and everything above it on the stack form
            // one group, emitted after every group it calls.
            if (low[done] == index[done]) {
                groups.emplace_back();
                std::uint32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    groups.back().push_back(w);
                } while (w != done);
            }
        }
    }

    std::vector<Weight> inlined(n, 0);
    auto heaviest = [&](std::uint32_t callee) {
        Weight most = 0;
        // A call to a name with no function here, such as a built-in, adds nothing.
        for (std::uint32_t g : byName[callee]) {
            most = std::max(most, inlined[g]);
        }
        return most;
    };
    std::uint64_t work = 0;
    for (const std::vector<std::uint32_t>& members : groups) {
        // Within the group, each round may follow one more call.
        for (std::size_t round = 0; round < members.size(); ++round) {
            for (std::uint32_t f : members) {
                Weight total = functions_[f].weight;
                for (const Function::Call& call : functions_[f].calls) {
                    // A call inside one loop has multiplier 2, for example; if its callee comes to
                    // 100, the caller gains 200.
                    total = add(total, multiply(call.multiplier, heaviest(call.callee)));
                    work += byName[call.callee].size();
                }
                inlined[f] = total;
            }
            // Past the bound there is nothing more to learn.
            if (work > (std::uint64_t{1} << 24)) {
                for (std::uint32_t f : members) {
                    inlined[f] = kSaturated;
                }
            }
            // Once past it, every later group is saturated after its first round too, since work
            // only grows.
            if (work > (std::uint64_t{1} << 24)) {
                break;
            }
        }
    }
    // The global code, with its calls inlined, is added to every function's total.
    Weight global = global_.weight;
    for (const Function::Call& call : global_.calls) {
        global = add(global, multiply(call.multiplier, heaviest(call.callee)));
    }
    for (std::size_t f = 0; f < n; ++f) {
        // The first function over the limit, in source order, names the refusal.
        if (add(inlined[f], global) > limits_.weight) {
            return Failure{tooComplex("function \"" + functions_[f].name + "\" (line " +
                                      std::to_string(functions_[f].line) + ") comes to more than " +
                                      std::to_string(limits_.weight) +
                                      " tokens once the functions it calls are inlined, each "
                                      "loop around a call doubling it")};
        }
    }
    return {};
}

} // namespace orvane::gpu::detail
