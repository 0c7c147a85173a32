// Shader sources made to cost the driver's compiler too much: the tests try
// them through the program's trial of an edited source (a child process with
// limits), where each must end in a verdict without harm.
#pragma once

#include <string>

namespace orvane::gpu::testing {

inline std::string repeated(const std::string& piece, int times, const std::string& separator) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += (i == 0 ? "" : separator) + piece;
    }
    return out;
}

// A0 is x and each A<i> is A<i-1>+A<i-1>: a few hundred bytes that A<levels>
// expands to 2^levels names. `directive` is how each line starts ("#define ",
// or a spelling the driver's preprocessor reads the same way) and `newline`
// how it ends.
inline std::string doublingDefines(int levels, const std::string& directive = "#define ",
                                   const std::string& newline = "\n") {
    std::string text = "#define A0 x" + newline;
    for (int i = 1; i <= levels; ++i) {
        text += directive + "A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" +
                std::to_string(i - 1) + newline;
    }
    return text;
}

// A function that uses the largest of the doubling macros.
inline std::string useOf(int levels) {
    return "float bomb(float x) { return A" + std::to_string(levels) + "; }\n";
}

// `depth` object-like macros, each naming the one before.
inline std::string defineChain(int depth) {
    std::string text = "#define C0 x\n";
    for (int i = 1; i < depth; ++i) {
        text += "#define C" + std::to_string(i) + " C" + std::to_string(i - 1) + "\n";
    }
    return text;
}

// A chain whose last name, once used, takes the preprocessor longer than
// any trial's CPU time: it searches the chain once per link, so the time
// grows with the square of the length. 40,000 links took 7 s on a recent
// desktop processor, under the program's 10 s; 120,000 are nine times the
// work, beyond any limit on a machine several times as fast, and 2.7 MB,
// within the largest source the program reads.
inline constexpr int kSlowDefineChain = 120000;

// A use of the chain's last name.
inline std::string useOfChain(int depth) {
    return "float f(float x) { return C" + std::to_string(depth - 1) + "; }\n";
}

// One function-like macro with `count` parameters.
inline std::string wideMacro(int count) {
    std::string text = "#define WIDE(p0";
    for (int i = 1; i < count; ++i) {
        text += ",p" + std::to_string(i);
    }
    return text + ") p0\n";
}

// Parentheses `depth` deep that only macros make.
inline std::string macroParentheses(int depth) {
    return "#define O (\n#define C )\nfloat deep(float x) { return " + repeated("O", depth, " ") +
           " x " + repeated("C", depth, " ") + "; }\n";
}

// Loops nested `depth` deep around a statement.
inline std::string nestedLoops(int depth) {
    return "float loops(bool b) { float x = 0.0; " + repeated("while (b) { ", depth, "") +
           "x += 1.0; " + repeated("} ", depth, "") + "return x; }\n";
}

// f1 ... f<levels>, each calling the one before twice: inlined, f<levels>
// holds 2^levels calls of f0.
inline std::string doublingCalls(int levels) {
    std::string text = "float f0(float x) { return x * 2.0; }\n";
    for (int i = 1; i <= levels; ++i) {
        text += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) +
                "(x) + f" + std::to_string(i - 1) + "(x + 1.0); }\n";
    }
    return text;
}

} // namespace orvane::gpu::testing
