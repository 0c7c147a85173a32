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

// The name of link `i` of a chain: C and `i` in base 62, so that the
// longest chain the tests use stays well inside the largest source the
// program reads.
inline std::string chainName(int i) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string digits;
    do {
        digits.insert(digits.begin(), kDigits[i % 62]);
        i /= 62;
    } while (i > 0);
    return "C" + digits;
}

// `depth` object-like macros, each naming the one before.
inline std::string defineChain(int depth) {
    std::string text = "#define " + chainName(0) + " x\n";
    for (int i = 1; i < depth; ++i) {
        text += "#define " + chainName(i) + " " + chainName(i - 1) + "\n";
    }
    return text;
}

// A chain that costs the driver's preprocessor far more than the trial's
// CPU time: more than 225 s on an AMD EPYC (Zen 3) core, where 40,000 links
// took 7 to 10 s. Its source is 3 MB, inside the 4 MiB the program reads;
// never used, the same chain costs 0.3 s.
inline constexpr int kLongChain = 170000;

// A function that uses the last link of such a chain. The preprocessor
// searches the chain once per link: the cost grows with the square of the
// depth, in time and hardly in memory.
inline std::string useOfChain(int depth) {
    return "float f(float x) { return " + chainName(depth - 1) + "; }\n";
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

// `source` (the shipped one) with its swarmFragment replaced by one that
// passes the body's colour through `lines` sines in a row. Its pipelines
// build in a moment; llvmpipe generates its machine code only when it first
// draws with it, and that takes minutes for a thousand lines.
inline std::string sineChainFragment(std::string source, int lines) {
    const std::string entry = "void swarmFragment() {";
    if (const std::size_t at = source.find(entry); at != std::string::npos) {
        source.replace(at, entry.size(), "void swarmFragmentAsShipped() {");
    }
    return source + "#ifdef ORVANE_FRAGMENT\nvoid swarmFragment() {\n    vec4 v = vColor;\n" +
           repeated("    v = sin(v * 1.7 + vec4(0.3));\n", lines, "") +
           "    fragColor = vec4(v.rgb, 1.0);\n}\n#endif\n";
}

} // namespace orvane::gpu::testing
