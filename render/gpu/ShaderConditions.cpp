/*
 * Evaluates the tokens of an expanded #if or #elif condition to a 64-bit value the way glcpp does,
 * by operator precedence over two heap stacks: operands go on a value stack, pending operators and
 * open parentheses on an operator stack. An operator is reduced by apply or applyPrefix once an
 * operator of equal or lower precedence, a ')' or the end arrives, so each level associates to the
 * left. Arithmetic wraps in two's complement as on x86-64, and the one division that faults there
 * is flagged instead of performed.
 */
#include "render/gpu/ShaderConditions.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

namespace orvane::gpu::detail {

namespace {

using std::int64_t;
using std::uint64_t;

// glcpp's operators, tightest last, each level left-associative.
enum class Op : std::uint8_t {
    Or,
    And,
    BitOr,
    BitXor,
    BitAnd,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessOrEqual,
    GreaterOrEqual,
    LeftShift,
    RightShift,
    Add,
    Subtract,
    Multiply,
    Divide,
    Modulo,
    // prefix
    Not,
    Complement,
    Negate,
    Plus,
    Open, // '(' waiting for its ')'
};

// Higher binds tighter: in 1+2*3, '*' (10) outranks '+' (9), so nothing is reduced until the end.
// Open's 0 is never compared, since the reducing loops stop at '(' before asking.
int precedence(Op op) {
    switch (op) {
    case Op::Or:
        return 1;
    case Op::And:
        return 2;
    case Op::BitOr:
        return 3;
    case Op::BitXor:
        return 4;
    case Op::BitAnd:
        return 5;
    case Op::Equal:
    case Op::NotEqual:
        return 6;
    case Op::Less:
    case Op::Greater:
    case Op::LessOrEqual:
    case Op::GreaterOrEqual:
        return 7;
    case Op::LeftShift:
    case Op::RightShift:
        return 8;
    case Op::Add:
    case Op::Subtract:
        return 9;
    case Op::Multiply:
    case Op::Divide:
    case Op::Modulo:
        return 10;
    case Op::Open:
        return 0;
    default:
        return 11; // prefix operators bind tightest
    }
}

bool isPrefix(Op op) {
    return op == Op::Not || op == Op::Complement || op == Op::Negate || op == Op::Plus;
}

// The binary operator a token spells, if any.
bool binaryOperator(const PpToken& t, Op& op) {
    // Two-character operators arrive as token kinds of their own; single-character ones come as a
    // Punctuator and are told apart by their first character.
    switch (t.kind) {
    case PpKind::Or:
        op = Op::Or;
        return true;
    case PpKind::And:
        op = Op::And;
        return true;
    case PpKind::Equal:
        op = Op::Equal;
        return true;
    case PpKind::NotEqual:
        op = Op::NotEqual;
        return true;
    case PpKind::LessOrEqual:
        op = Op::LessOrEqual;
        return true;
    case PpKind::GreaterOrEqual:
        op = Op::GreaterOrEqual;
        return true;
    case PpKind::LeftShift:
        op = Op::LeftShift;
        return true;
    case PpKind::RightShift:
        op = Op::RightShift;
        return true;
    case PpKind::Punctuator:
        break;
    default:
        return false;
    }
    switch (t.text[0]) {
    case '|':
        op = Op::BitOr;
        return true;
    case '^':
        op = Op::BitXor;
        return true;
    case '&':
        op = Op::BitAnd;
        return true;
    case '<':
        op = Op::Less;
        return true;
    case '>':
        op = Op::Greater;
        return true;
    case '+':
        op = Op::Add;
        return true;
    case '-':
        op = Op::Subtract;
        return true;
    case '*':
        op = Op::Multiply;
        return true;
    case '/':
        op = Op::Divide;
        return true;
    case '%':
        op = Op::Modulo;
        return true;
    default:
        return false;
    }
}

bool prefixOperator(const PpToken& t, Op& op) {
    if (t.kind != PpKind::Punctuator) {
        return false;
    }
    switch (t.text[0]) {
    case '!':
        op = Op::Not;
        return true;
    case '~':
        op = Op::Complement;
        return true;
    case '-':
        op = Op::Negate;
        return true;
    case '+':
        op = Op::Plus;
        return true;
    default:
        return false;
    }
}

bool isPunctuator(const PpToken& t, char c) {
    return t.kind == PpKind::Punctuator && t.text[0] == c;
}

// strtoll(text, NULL, 0), as glcpp reads an integer: the base from the
// prefix, a 'u' suffix ignored, out-of-range values clamped.
int64_t integerValue(std::string_view text) {
    // strtoll needs a terminated string, which a string_view need not be. Base 0 reads 0x10 as 16
    // and 010 as 8, and reading stops at a 'u' suffix.
    const std::string copy(text);
    errno = 0;
    return std::strtoll(copy.c_str(), nullptr, 0);
}

// The operations as the driver's compiled C code performs them on x86-64:
// two's complement wrap-around, shift counts taken modulo 64.
int64_t apply(Op op, int64_t a, int64_t b, bool& trapped) {
    const uint64_t ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
    switch (op) {
    case Op::Or:
        // Both operands are already values, so || and && give 0 or 1 with no short-circuit; a trap
        // in the right operand has already been flagged.
        return a || b;
    case Op::And:
        return a && b;
    case Op::BitOr:
        return a | b;
    case Op::BitXor:
        return a ^ b;
    case Op::BitAnd:
        return a & b;
    case Op::Equal:
        return a == b;
    case Op::NotEqual:
        return a != b;
    case Op::Less:
        return a < b;
    case Op::Greater:
        return a > b;
    case Op::LessOrEqual:
        return a <= b;
    case Op::GreaterOrEqual:
        return a >= b;
    case Op::LeftShift:
        // Shifting in unsigned with the count masked keeps it defined: 1 << 65 gives 2, as the
        // hardware's shift does.
        return static_cast<int64_t>(ua << (ub & 63));
    case Op::RightShift:
        return a >> (ub & 63);
    case Op::Add:
        // Add, subtract and multiply run in unsigned, so overflow wraps instead of being
        // undefined: INT64_MAX + 1 gives INT64_MIN.
        return static_cast<int64_t>(ua + ub);
    case Op::Subtract:
        return static_cast<int64_t>(ua - ub);
    case Op::Multiply:
        return static_cast<int64_t>(ua * ub);
    case Op::Divide:
    case Op::Modulo:
        if (b == 0) {
            return a; // reported, and the rule's value stays its first operand
        }
        // Both INT64_MIN / -1 and INT64_MIN % -1 fault on x86-64, so the result is not computed
        // and only the flag is raised.
        if (a == std::numeric_limits<int64_t>::min() && b == -1) {
            trapped = true;
            return 0;
        }
        return op == Op::Divide ? a / b : a % b;
    default:
        return a;
    }
}

int64_t applyPrefix(Op op, int64_t a) {
    switch (op) {
    case Op::Not:
        return !a;
    case Op::Complement:
        return ~a;
    case Op::Negate:
        // Negation through unsigned: -INT64_MIN wraps back to INT64_MIN instead of overflowing.
        return static_cast<int64_t>(0 - static_cast<uint64_t>(a));
    default:
        return a;
    }
}

} // namespace

ConditionValue evaluateCondition(const std::vector<PpToken>& tokens) {
    // Operator precedence with explicit stacks, so that a condition nested
    // thousands deep costs heap, not stack.
    std::vector<int64_t> values;
    std::vector<Op> ops;
    ConditionValue result;
    // True while the next token must start an operand: a number, a name, a prefix operator or '('.
    bool expectOperand = true;

    // Applies the operator on top of the stack to its operands.
    auto reduce = [&] {
        const Op op = ops.back();
        ops.pop_back();
        if (isPrefix(op)) {
            values.back() = applyPrefix(op, values.back());
        } else {
            const int64_t b = values.back();
            values.pop_back();
            values.back() = apply(op, values.back(), b, result.trapped);
        }
    };
    // At a syntax error the parser has already reduced what it could: every
    // complete operation (so a trap there has already happened).
    auto fail = [&] {
        // Only when an operand has just been read are the operations before it complete; after an
        // operator the last one still lacks its right side.
        if (!expectOperand) {
            while (!ops.empty() && ops.back() != Op::Open) {
                reduce();
            }
        }
        result.parsed = false;
        return result;
    };

    for (const PpToken& t : tokens) {
        Op op;
        if (expectOperand) {
            if (t.kind == PpKind::IntegerString || t.kind == PpKind::Integer ||
                t.kind == PpKind::Identifier) {
                // A name still present after expansion counts as 0; Integer tokens carry their
                // value already, IntegerString ones are read from their text.
                values.push_back(t.kind == PpKind::IntegerString ? integerValue(t.text)
                                 : t.kind == PpKind::Integer     ? t.value
                                                                 : 0);
                expectOperand = false;
                // Prefix operators bind tighter than anything that follows.
                while (!ops.empty() && isPrefix(ops.back())) {
                    reduce();
                }
            } else if (prefixOperator(t, op)) {
                ops.push_back(op);
            } else if (isPunctuator(t, '(')) {
                ops.push_back(Op::Open);
            } else {
                return fail();
            }
        } else if (binaryOperator(t, op)) {
            // Reducing on equal precedence too makes each level left-associative: in 8-3-2 the
            // first '-' is reduced when the second arrives, giving 5-2 = 3.
            while (!ops.empty() && ops.back() != Op::Open &&
                   precedence(ops.back()) >= precedence(op)) {
                reduce();
            }
            ops.push_back(op);
            expectOperand = true;
        } else if (isPunctuator(t, ')')) {
            while (!ops.empty() && ops.back() != Op::Open) {
                reduce();
            }
            // No '(' left to match means a stray ')'.
            if (ops.empty()) {
                return fail();
            }
            ops.pop_back();
            // A prefix before the group applies to its whole value, as in -(1+2).
            while (!ops.empty() && isPrefix(ops.back())) {
                reduce();
            }
        } else {
            return fail();
        }
    }
    // An empty condition, or one ending in an operator.
    if (expectOperand) {
        return fail();
    }
    while (!ops.empty() && ops.back() != Op::Open) {
        reduce();
    }
    // A '(' still on the stack was never closed.
    if (!ops.empty()) {
        return fail();
    }
    result.parsed = true;
    // One value remains: every operand after the first came with a binary operator, and each
    // binary reduction merged two values.
    result.value = values.back();
    return result;
}

} // namespace orvane::gpu::detail
