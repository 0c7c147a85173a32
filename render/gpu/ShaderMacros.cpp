/*
 * Expands GLSL preprocessor macros the way glcpp does, charging each step, byte and string copy to
 * budget_ so that an expansion that costs too much stops and fails. MacroTable holds the
 * definitions; an unseen name the driver might predefine is recorded in openNames_ and counts as
 * defined only when its bit in assumed_ is set. Token lists are singly linked through node indices
 * into blocks, so splicing a replacement in or cutting a range out only relinks nodes. expand()
 * walks a stack of frames instead of recursing: a function-like call turns its frame into a
 * substituting one that pushes a child frame per argument, and each finished child list joins the
 * parent's substituted tokens before the whole replacement is spliced over the call and rescanned.
 * Under expandCode() the top frame also counts the tokens the compiler's lexer will see in the
 * final text.
 */
#include "render/gpu/ShaderMacros.h"

#include <cctype>
#include <cstdio>

namespace orvane::gpu::detail {

namespace {

// The driver predefines a GL_* name for each extension it offers, and a few
// __have_builtin_* names: which, this check cannot know.
bool mayBePredefined(std::string_view name) {
    return name.starts_with("GL_") || name.starts_with("__have_builtin_");
}

// True only for a one-character punctuator equal to c, so '(' matches but a two-character operator
// such as "<=" never does.
bool isPunctuator(const PpToken& t, char c) {
    return t.kind == PpKind::Punctuator && t.text.size() == 1 && t.text[0] == c;
}

// Sets only kind, text and value; an Integer token carries its number in value and leaves text
// empty, which spelling() relies on.
PpToken made(PpKind kind, std::string_view text = {}, std::int64_t value = 0) {
    PpToken t;
    t.kind = kind;
    t.text = text;
    t.value = value;
    return t;
}

} // namespace

// --- the table ---------------------------------------------------------------

const Macro* MacroTable::find(std::string_view name) {
    // A name with an entry is settled by it: a defined macro, or the nullopt left by undefine(),
    // which keeps an #undef'd driver-style name from being assumed below.
    if (const auto it = macros_.find(name); it != macros_.end()) {
        return it->second ? &*it->second : nullptr;
    }
    if (!mayBePredefined(name)) {
        return nullptr;
    }
    // Each driver-style name with no entry gets a fixed index, in the order first asked about; a
    // name is added at most once.
    std::size_t i = 0;
    while (i < openNames_.size() && openNames_[i] != name) {
        ++i;
    }
    if (i == openNames_.size()) {
        openNames_.emplace_back(name);
    }
    // Bit i of assumed_ says whether the i-th such name counts as defined; from the 65th name on
    // there is no bit, so it never does. Example: assumed_ = 0b10 treats only the second name met
    // as defined.
    if (i >= 64 || (assumed_ >> i & 1) == 0) {
        return nullptr;
    }
    // Every assumed name shares assumedMacro_, an object-like macro whose body is the integer 1,
    // rewritten on each call.
    assumedMacro_.body = {made(PpKind::Integer, {}, 1)};
    return &assumedMacro_;
}

void MacroTable::define(std::string_view name, Macro macro) {
    macros_[name] = std::move(macro);
}

void MacroTable::undefine(std::string_view name) {
    // Stores nullopt rather than erasing, so find() sees the name as undefined and does not fall
    // back to assuming it.
    macros_[name] = std::nullopt;
}

void MacroTable::defineBuiltIn(std::string_view name, std::int64_t value) {
    Macro macro;
    macro.body = {made(PpKind::Integer, {}, value)};
    macros_[name] = std::move(macro);
}

// --- lists -------------------------------------------------------------------

void MacroExpander::clear() {
    // Empties each block but keeps the blocks and their reserved room for the next expansion; node
    // indices and views from keep() made before are no longer usable.
    for (std::vector<Node>& block : blocks_) {
        block.clear();
    }
    nodeCount_ = 0;
    strings_.clear();
}

std::int32_t MacroExpander::newNode(const PpToken& token) {
    // Node n lives in blocks_[n >> kBlockBits]; each block is reserved to its full size when made
    // and takes at most that many nodes, so adding a node never moves earlier ones.
    const std::size_t block = static_cast<std::size_t>(nodeCount_ >> kBlockBits);
    if (block == blocks_.size()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::size_t{1} << kBlockBits);
    }
    blocks_[block].push_back(Node{token, -1});
    return nodeCount_++;
}

void MacroExpander::append(TokenList& list, const PpToken& token) {
    // Every node costs kNodeBytes and one step, on top of whatever the caller charged for the
    // token.
    budget_.spendBytes(kNodeBytes);
    budget_.spendSteps(1);
    const bool space = token.kind == PpKind::Space;
    const std::int32_t n = newNode(token);
    if (list.head < 0) {
        list.head = n;
    } else {
        at(list.tail).next = n;
    }
    list.tail = n;
    // nonSpaceTail tracks the last non-space node, so trailing spaces can later be cut off in one
    // step.
    if (!space) {
        list.nonSpaceTail = n;
    }
}

void MacroExpander::appendList(TokenList& list, const TokenList& tail) {
    // Links tail's nodes onto list without copying, so both lists then share them; an empty tail
    // changes nothing.
    if (tail.head < 0) {
        return;
    }
    if (list.head < 0) {
        list.head = tail.head;
    } else {
        at(list.tail).next = tail.head;
    }
    list.tail = tail.tail;
    list.nonSpaceTail = tail.nonSpaceTail;
}

TokenList MacroExpander::copy(const Argument& argument) {
    budget_.spendBytes(kListBytes);
    TokenList out;
    // The argument is a run inside another list whose last node points on into that list, so its
    // nodes are copied rather than linked. The caller ensures first is set; the loop stops at
    // last.
    for (std::int32_t n = argument.first;; n = at(n).next) {
        budget_.spendBytes(kTokenBytes);
        append(out, at(n).token);
        if (n == argument.last) {
            break;
        }
    }
    return out;
}

void MacroExpander::trimTrailingSpace(TokenList& list) {
    // Cuts the list after its last non-space node; a list with no non-space node stays as it is.
    if (list.nonSpaceTail >= 0) {
        at(list.nonSpaceTail).next = -1;
        list.tail = list.nonSpaceTail;
    }
}

TokenList MacroExpander::single(const PpToken& token) {
    budget_.spendBytes(kListBytes + kTokenBytes);
    TokenList list;
    append(list, token);
    return list;
}

TokenList MacroExpander::newList() {
    budget_.spendBytes(kListBytes);
    return TokenList{};
}

void MacroExpander::add(TokenList& list, const PpToken& token) {
    budget_.spendBytes(kTokenBytes);
    append(list, token);
}

TokenList MacroExpander::makeList(const std::vector<PpToken>& tokens) {
    TokenList list = newList();
    for (const PpToken& t : tokens) {
        add(list, t);
    }
    return list;
}

std::vector<PpToken> MacroExpander::tokens(const TokenList& list, bool withSpaces) const {
    std::vector<PpToken> out;
    for (std::int32_t n = list.head; n >= 0; n = at(n).next) {
        if (withSpaces || at(n).token.kind != PpKind::Space) {
            out.push_back(at(n).token);
        }
    }
    return out;
}

std::string_view MacroExpander::keep(std::string text) {
    strings_.push_back(std::move(text));
    return strings_.back();
}

std::string_view MacroExpander::spelling(const PpToken& t) {
    // Integer tokens have no text, so their value is printed in decimal, e.g. 42 becomes "42", and
    // kept through keep().
    if (t.kind != PpKind::Integer) {
        return t.text;
    }
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(t.value));
    return keep(digits);
}

// --- defined(), pasting -------------------------------------------------------

void MacroExpander::evaluateDefined(TokenList& list) {
    // previous trails n so the replaced run can be unlinked from the node before it.
    std::int32_t previous = -1;
    for (std::int32_t n = list.head; n >= 0; previous = n, n = at(n).next) {
        budget_.spendSteps(1);
        if (at(n).token.kind != PpKind::Defined) {
            continue;
        }
        auto skipSpace = [&](std::int32_t m) {
            while (m >= 0 && at(m).token.kind == PpKind::Space) {
                m = at(m).next;
            }
            return m;
        };
        // Other covers painted names, so defined still reads a macro name that was blocked from
        // expanding.
        auto isName = [&](std::int32_t m) {
            return m >= 0 &&
                   (at(m).token.kind == PpKind::Identifier || at(m).token.kind == PpKind::Other);
        };
        // Accepts both "defined NAME" and "defined ( NAME )"; last ends at the final token of the
        // form that matched, or stays -1.
        std::int32_t m = skipSpace(at(n).next), name = -1, last = -1;
        if (isName(m)) {
            name = last = m;
        } else if (m >= 0 && isPunctuator(at(m).token, '(')) {
            m = skipSpace(at(m).next);
            if (isName(m)) {
                name = m;
                m = skipSpace(at(m).next);
                if (m >= 0 && isPunctuator(at(m).token, ')')) {
                    last = m;
                }
            }
        }
        if (last < 0) {
            continue; // reported; the parse then fails on "defined"
        }
        // The run from "defined" through last becomes one Integer node, 1 or 0, and the walk
        // resumes from it, so the removed tokens are never visited.
        const bool isDefined = macros_.find(at(name).token.text) != nullptr;
        budget_.spendBytes(kNodeBytes + kTokenBytes);
        const std::int32_t replacement = newNode(made(PpKind::Integer, {}, isDefined ? 1 : 0));
        if (previous >= 0) {
            at(previous).next = replacement;
        } else {
            list.head = replacement;
        }
        at(replacement).next = at(last).next;
        if (last == list.tail) {
            list.tail = replacement;
        }
        n = replacement;
    }
}

PpToken MacroExpander::paste(const PpToken& left, const PpToken& right) {
    // A Placeholder stands for an empty argument, so pasting onto it yields the other operand
    // unchanged.
    if (right.kind == PpKind::Placeholder) {
        return left;
    }
    if (left.kind == PpKind::Placeholder) {
        return right;
    }
    auto combined = [&](PpKind kind, std::string_view text) {
        budget_.spendBytes(kTokenBytes);
        PpToken t = made(kind, text);
        t.line = left.line;
        t.source = left.source;
        return t;
    };
    // Only these eight pairs of one-character marks form operators, e.g. '<' with '=' gives
    // LessOrEqual "<="; any other pair of marks falls through to the end and loses its right side.
    if (left.kind == PpKind::Punctuator && right.kind == PpKind::Punctuator) {
        const char a = left.text[0], b = right.text[0];
        if (a == '<' && b == '<') {
            return combined(PpKind::LeftShift, "<<");
        }
        if (a == '<' && b == '=') {
            return combined(PpKind::LessOrEqual, "<=");
        }
        if (a == '>' && b == '>') {
            return combined(PpKind::RightShift, ">>");
        }
        if (a == '>' && b == '=') {
            return combined(PpKind::GreaterOrEqual, ">=");
        }
        if (a == '=' && b == '=') {
            return combined(PpKind::Equal, "==");
        }
        if (a == '!' && b == '=') {
            return combined(PpKind::NotEqual, "!=");
        }
        if (a == '&' && b == '&') {
            return combined(PpKind::And, "&&");
        }
        if (a == '|' && b == '|') {
            return combined(PpKind::Or, "||");
        }
    }
    auto stringy = [](const PpToken& t) {
        return t.kind == PpKind::Identifier || t.kind == PpKind::Other ||
               t.kind == PpKind::IntegerString || t.kind == PpKind::Integer;
    };
    if (stringy(left) && stringy(right)) {
        // Onto an integer only digits may be pasted.
        const bool leftInteger = left.kind == PpKind::IntegerString || left.kind == PpKind::Integer;
        // Examples: x ## 5 gives Identifier "x5"; 12 ## 3 gives IntegerString "123"; 12 ## x is
        // refused. A negative Integer on the right is refused, its spelling starting with '-'.
        const bool rightDigits = (right.kind == PpKind::IntegerString && !right.text.empty() &&
                                  right.text[0] >= '0' && right.text[0] <= '9') ||
                                 (right.kind == PpKind::Integer && right.value >= 0);
        if (!leftInteger || rightDigits) {
            const std::string_view a = spelling(left), b = spelling(right);
            // glcpp copies the first spelling, then grows it by the second.
            budget_.spendString(a.size());
            budget_.spendString(a.size() + b.size());
            budget_.spendSteps(1 + (a.size() + b.size()) / 8);
            std::string text;
            text.reserve(a.size() + b.size());
            text.append(a).append(b);
            // The result keeps the left operand's kind unless that was a number, when it becomes
            // IntegerString text.
            return combined(leftInteger ? PpKind::IntegerString : left.kind, keep(std::move(text)));
        }
    }
    // Reported; the left token stays and the right one is lost.
    return left;
}

void MacroExpander::applyPastes(TokenList& list) {
    // node stays on the left operand after a paste, so a chain folds from the left: a ## b ## c
    // becomes (a ## b) ## c. Spaces around ## are skipped and dropped.
    std::int32_t node = list.head;
    while (node >= 0) {
        budget_.spendSteps(1);
        std::int32_t next = at(node).next;
        while (next >= 0 && at(next).token.kind == PpKind::Space) {
            next = at(next).next;
        }
        if (next < 0) {
            break;
        }
        if (at(next).token.kind != PpKind::Paste) {
            node = next;
            continue;
        }
        next = at(next).next;
        while (next >= 0 && at(next).token.kind == PpKind::Space) {
            next = at(next).next;
        }
        if (next < 0) {
            return; // "'##' cannot appear at either end", and no more pasting
        }
        at(node).token = paste(at(node).token, at(next).token);
        // Unlinks the ##, the spaces and the right operand in one step.
        at(node).next = at(next).next;
        if (next == list.tail) {
            list.tail = node;
        }
    }
    // Pasting can remove the old nonSpaceTail node, so it is reset to tail.
    list.nonSpaceTail = list.tail;
}

// --- the macros being expanded --------------------------------------------------

void MacroExpander::pushActive(std::string_view name, std::int32_t marker) {
    // marker is the node after the expansion: when the walk reaches it, the macro stops being
    // active.
    budget_.spendBytes(kActiveBytes);
    budget_.spendString(name.size());
    active_.push_back(Active{name, marker});
    // activeCount_ counts each name on active_, so isActive() answers without searching; a name
    // can be on the stack more than once, e.g. after a painted occurrence is spliced.
    ++activeCount_[name];
}

void MacroExpander::popActive() {
    const auto it = activeCount_.find(active_.back().name);
    if (--it->second == 0) {
        activeCount_.erase(it);
    }
    active_.pop_back();
}

bool MacroExpander::isActive(std::string_view name) {
    // glcpp searches its list of active macros from the newest.
    budget_.spendSteps(active_.size() + 1);
    return activeCount_.contains(name);
}

// --- expansion -------------------------------------------------------------------

bool MacroExpander::expandCode(TokenList& list, std::uint64_t limit) {
    // lastRun_ restarts so the first token cannot join a run left from an earlier call; both flags
    // hold only for this call.
    countingCode_ = true;
    codeLimit_ = limit;
    lastRun_ = Run::None;
    const bool expanded = expand(list, ExpansionMode::IgnoreDefined);
    countingCode_ = false;
    return expanded;
}

void MacroExpander::countCode(const PpToken& token) {
    // A token the walk has passed is final. Printed next to each other, two
    // names or numbers make one word, and two marks may make one operator.
    // The compiler's longest operator has three characters.
    if (token.kind == PpKind::Space) {
        lastRun_ = Run::None;
        return;
    }
    if (token.kind == PpKind::Placeholder) {
        return;
    }
    // Other tokens count as words when they start like one: a letter, digit, '_' or '.'.
    const bool word = token.kind == PpKind::Integer || token.kind == PpKind::Identifier ||
                      token.kind == PpKind::IntegerString ||
                      (token.kind == PpKind::Other && !token.text.empty() &&
                       (std::isalnum(static_cast<unsigned char>(token.text[0])) ||
                        token.text[0] == '_' || token.text[0] == '.'));
    // Words printed with no space between read as one word, so a run counts once, on its first
    // word.
    if (word) {
        if (lastRun_ != Run::Word) {
            ++codeTokens_;
        }
        lastRun_ = Run::Word;
        return;
    }
    if (lastRun_ != Run::Mark) {
        marksInRun_ = 0;
    }
    // A run of marks counts one token per three marks, rounding up: 1 to 3 marks give 1, 4 give 2,
    // 7 give 3.
    if (marksInRun_++ % 3 == 0) {
        ++codeTokens_;
    }
    lastRun_ = Run::Mark;
}

bool MacroExpander::expand(TokenList& list, ExpansionMode mode) {
    // Each frame scans one list; a substituting frame is building a function-like macro's
    // replacement and has child frames for its arguments.
    frames_.clear();
    Frame top;
    top.list = list;
    top.mode = mode;
    frames_.push_back(std::move(top));
    startFrame(frames_.back());
    TokenList result;
    while (!frames_.empty()) {
        // Checked before every step, so a budget spent mid-step stops the walk on the next round.
        if (budget_.exhausted() || tooManyTokens()) {
            return false;
        }
        // The frame is found by index every round, since the step before may have pushed or popped
        // one.
        const std::size_t index = frames_.size() - 1;
        Frame& frame = frames_[index];
        if (frame.substituting) {
            continueSubstitution(index);
            continue;
        }
        if (frame.node >= 0) {
            stepFrame(index);
            continue;
        }
        // The walk is done: forget what it made active, and hand the list up.
        while (active_.size() > frame.activeAtStart) {
            popActive();
        }
        frame.list.nonSpaceTail = frame.list.tail;
        const TokenList done = frame.list;
        frames_.pop_back();
        if (frames_.empty()) {
            result = done;
        } else {
            // A finished child is an expanded argument; it joins the parent's substituted tokens,
            // and the parent goes on with the body.
            appendList(frames_.back().substituted, done);
        }
    }
    list = result;
    // An unknown __LINE__ fails only here, after the walk has run to its end.
    return !budget_.exhausted() && !lineUnknown_ && !tooManyTokens();
}

void MacroExpander::startFrame(Frame& frame) {
    // activeAtStart lets expand() pop exactly what this frame pushed when it ends.
    frame.activeAtStart = active_.size();
    trimTrailingSpace(frame.list);
    // __LINE__ in this frame gives the line of the list's last token after trimming; an empty list
    // has kUnknownLine.
    frame.line = frame.list.tail >= 0 ? at(frame.list.tail).token.line : kUnknownLine;
    if (frame.mode == ExpansionMode::EvaluateDefined) {
        evaluateDefined(frame.list);
    }
    frame.prev = -1;
    frame.node = frame.list.head;
}

void MacroExpander::splice(Frame& frame, TokenList expansion, std::int32_t last,
                           std::string_view name) {
    if (frame.mode == ExpansionMode::EvaluateDefined) {
        evaluateDefined(expansion);
    }
    // The nodes from frame.node through last disappear, so markers among them would never be
    // reached; those actives are popped first.
    const std::int32_t after = at(last).next;
    for (std::int32_t n = frame.node; n != after; n = at(n).next) {
        budget_.spendSteps(1);
        while (!active_.empty() && active_.back().marker == n) {
            popActive();
        }
    }
    // The macro stays active until the walk reaches the node after the call, which blocks its own
    // name while the replacement is rescanned.
    pushActive(name, after);
    if (expansion.head >= 0) {
        if (frame.prev >= 0) {
            at(frame.prev).next = expansion.head;
        } else {
            frame.list.head = expansion.head;
        }
        at(expansion.tail).next = after;
        if (last == frame.list.tail) {
            frame.list.tail = expansion.tail;
        }
    } else {
        if (frame.prev >= 0) {
            at(frame.prev).next = after;
        } else {
            frame.list.head = after;
        }
        if (last == frame.list.tail) {
            frame.list.tail = -1;
        }
    }
    // The walk resumes at the replacement's first node, or after the call if it was empty, so the
    // replacement is rescanned.
    frame.node = frame.prev >= 0 ? at(frame.prev).next : frame.list.head;
}

void MacroExpander::stepFrame(std::size_t index) {
    Frame& frame = frames_[index];
    const std::int32_t node = frame.node;
    budget_.spendSteps(1);
    // Reaching a marker node ends the macros spliced in just before it.
    while (!active_.empty() && active_.back().marker == node) {
        popActive();
    }
    auto leave = [&] {
        // Only the top frame counts: the nodes it passes are final output, while child frames
        // build arguments that are rescanned in their parent.
        if (countingCode_ && index == 0) {
            countCode(at(node).token);
        }
        frame.prev = node;
        frame.node = at(node).next;
    };
    const PpToken token = at(node).token;
    if (token.kind != PpKind::Identifier) {
        return leave();
    }
    const std::string_view name = token.text;
    budget_.spendSteps(1 + name.size() / 16);

    // __FILE__ gives the token's source number; __LINE__ gives the frame's line, and an unknown
    // line makes the whole expansion fail.
    if (name == "__LINE__" || name == "__FILE__") {
        std::int64_t value = token.source;
        if (name == "__LINE__") {
            if (frame.line == kUnknownLine) {
                lineUnknown_ = true;
            }
            value = frame.line;
        }
        return splice(frame, single(made(PpKind::Integer, {}, value)), node, name);
    }
    const Macro* macro = macros_.find(name);
    if (macro == nullptr) {
        return leave();
    }
    if (isActive(name)) {
        // Painted: never expanded again.
        budget_.spendString(name.size());
        // An Other token of the same text, which no walk expands again but defined() still reads
        // as a name.
        PpToken painted = made(PpKind::Other, name);
        return splice(frame, single(painted), node, name);
    }
    if (!macro->functionLike) {
        // An empty body becomes a single space, so the tokens on either side are not printed
        // together.
        if (macro->body.empty()) {
            return splice(frame, single(made(PpKind::Space, " ")), node, name);
        }
        budget_.spendBytes(kListBytes);
        // The body is copied so pasting and splicing can relink nodes without touching the macro.
        TokenList replacement;
        for (const PpToken& t : macro->body) {
            budget_.spendBytes(kTokenBytes);
            append(replacement, t);
        }
        applyPastes(replacement);
        return splice(frame, replacement, node, name);
    }

    // A function-like macro: its arguments, if a '(' follows.
    std::int32_t n = at(node).next;
    while (n >= 0 && at(n).token.kind == PpKind::Space) {
        budget_.spendSteps(1);
        n = at(n).next;
    }
    // Without a following '(' a function-like name stays an ordinary identifier.
    if (n < 0 || !isPunctuator(at(n).token, '(')) {
        return leave();
    }
    // The arguments, as glcpp collects them into lists of their own; here
    // they stay where they are, each a run of the list's nodes.
    budget_.spendBytes(kListBytes + kListBytes + kNodeBytes);
    // arguments starts with one entry, so F() yields a single empty argument; depth is 1 inside
    // the call's own parentheses.
    std::vector<Argument> arguments(1);
    int depth = 1;
    for (n = at(n).next; n >= 0; n = at(n).next) {
        budget_.spendSteps(1);
        const PpToken& t = at(n).token;
        if (isPunctuator(t, '(')) {
            ++depth;
        } else if (isPunctuator(t, ')')) {
            if (--depth == 0) {
                break;
            }
        }
        Argument& argument = arguments.back();
        // Only commas at depth 1 split, e.g. F(a, (b, c)) has the two arguments a and (b, c); an
        // argument's run starts only at its first non-space token.
        if (isPunctuator(t, ',') && depth == 1) {
            argument.last = argument.lastNonSpace; // trailing spaces trimmed
            arguments.emplace_back();
            budget_.spendBytes(kListBytes + kNodeBytes);
        } else if (argument.first >= 0 || t.kind != PpKind::Space) {
            budget_.spendBytes(kNodeBytes);
            if (argument.first < 0) {
                argument.first = n;
            }
            argument.last = n;
            if (t.kind != PpKind::Space) {
                argument.lastNonSpace = n;
            }
        }
        // On an exhausted budget the frame is left unchanged; expand() fails on its next round.
        if (budget_.exhausted()) {
            return;
        }
    }
    if (n < 0) {
        return leave(); // unbalanced parentheses: reported, left as it is
    }
    const std::int32_t last = n;
    if (macro->body.empty()) {
        // An empty body replaces the whole call, arguments included, with a space, without
        // checking their count.
        return splice(frame, single(made(PpKind::Space, " ")), last, name);
    }
    budget_.spendSteps(arguments.size() + macro->parameters.size());
    // Besides an exact count, a macro with no parameters accepts the single empty argument of F().
    const bool countMatches =
        arguments.size() == macro->parameters.size() ||
        (macro->parameters.empty() && arguments.size() == 1 && arguments[0].first < 0);
    if (!countMatches) {
        return leave(); // reported, left as it is
    }
    budget_.spendBytes(kListBytes);
    // From here expand() calls continueSubstitution() on this frame each round until the
    // replacement is built.
    frame.substituting = true;
    frame.macro = macro;
    frame.callLast = last;
    frame.arguments = std::move(arguments);
    frame.bodyAt = 0;
    frame.substituted = TokenList{};
}

bool MacroExpander::continueSubstitution(std::size_t index) {
    Frame& frame = frames_[index];
    const Macro& macro = *frame.macro;
    // bodyAt keeps the place in the body across rounds, since an argument's expansion interrupts
    // the walk.
    while (frame.bodyAt < macro.body.size()) {
        if (budget_.exhausted()) {
            return false;
        }
        const PpToken& t = macro.body[frame.bodyAt++];
        budget_.spendSteps(1);
        if (t.kind == PpKind::Identifier) {
            const auto found = macro.parameterIndex.find(t.text);
            // glcpp looks the name up among the parameters, then walks to the
            // argument of that number.
            budget_.spendSteps(found != macro.parameterIndex.end()
                                   ? 2 * std::uint64_t{found->second} + 2
                                   : macro.parameters.size());
            // Under the charge above, a parameter at index 2 costs 2*2+2 = 6 steps, and a name
            // that is no parameter costs one step per parameter.
            if (found != macro.parameterIndex.end()) {
                const Argument argument = frame.arguments[found->second];
                // An empty argument becomes a Placeholder, so a ## beside it pastes to the other
                // operand alone.
                if (argument.first < 0) {
                    budget_.spendBytes(kTokenBytes);
                    append(frame.substituted, made(PpKind::Placeholder));
                    continue;
                }
                Frame child;
                // The argument is copied into a list of its own and expanded in a child frame with
                // the same mode.
                child.list = copy(argument);
                child.mode = frame.mode;
                frames_.push_back(std::move(child));
                startFrame(frames_.back());
                return true; // the child's list is appended when it is done
            }
        }
        append(frame.substituted, t);
    }
    // With the body done, trailing spaces go and pastes are applied, then the result replaces the
    // call from its name through the closing parenthesis.
    trimTrailingSpace(frame.substituted);
    applyPastes(frame.substituted);
    frame.substituting = false;
    frame.arguments.clear();
    const std::int32_t node = frame.node;
    // frame.node did not move during substitution, so it still points at the macro's name, whose
    // text is marked active.
    splice(frame, frame.substituted, frame.callLast, at(node).token.text);
    // expand() ignores this result and checks the budget itself.
    return true;
}

} // namespace orvane::gpu::detail
