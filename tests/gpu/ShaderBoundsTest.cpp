// The shader bounds check on its own, no device needed: every way found for a
// source to cost the driver's compiler too much, each in the forms that a
// check reading the text more simply than the driver's preprocessor would
// miss, beside near misses that must pass. And the check itself: it works in
// a small fixed stack whatever the source.
#include "GpuTestSupport.h"
#include "HostileShaders.h"

#include "render/gpu/ShaderBounds.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace orvane::gpu::detail {
namespace {

using namespace testing;

struct Case {
    const char* name;
    std::string source;
    const char* refusal; // a piece of the message; null: passes
};

void expectOutcome(const Case& c, const Result<void>& checked) {
    if (c.refusal == nullptr) {
        EXPECT_TRUE(checked) << c.name << ": " << checked.error();
        return;
    }
    ASSERT_FALSE(checked) << c.name;
    EXPECT_NE(checked.error().find(c.refusal), std::string::npos)
        << c.name << ": " << checked.error();
}

const char* const kTooMany = "more than 131072 tokens after macro expansion";

TEST(ShaderBoundsTest, SeesDirectivesAsTheDriverDoes) {
    const std::string use = useOf(20);
    const Case cases[] = {
        {"a comment between '#' and define", doublingDefines(20, "# /**/ define ") + use, kTooMany},
        {"a line continuation after '#'", doublingDefines(20, "#\\\ndefine ") + use, kTooMany},
        {"a line continuation inside define", doublingDefines(20, "#def\\\nine ") + use, kTooMany},
        {"the name run into define", doublingDefines(20, "#define") + use, kTooMany},
        {"lines ended by carriage returns", doublingDefines(20, "#define ", "\r") + use, kTooMany},
        {"a comment spanning lines before '#'",
         doublingDefines(20, "/* one\ntwo */ #define ") + use, kTooMany},
        // A '#' after other text on a skipped line still starts a directive:
        // this #else opens the group.
        {"defines after a mid-line #else",
         "#if 0\nskipped #else\n" + doublingDefines(20) + "#endif\n" + use, kTooMany},
        {"defines after a mid-line #endif",
         "#if 0\n# x endif\n" + doublingDefines(20) + "#endif\n" + use, kTooMany},
        // Near misses.
        {"the shipped source", testing::shaderSource(), nullptr},
        {"twenty doubling lines behind comments, never used", doublingDefines(20, "# /**/ define "),
         nullptr},
        {"doubling #defines in a group that stays skipped",
         "#if 0\n" + doublingDefines(20) + use + "#endif\n", nullptr},
        {"a commented-out define", "// c \\\n" + doublingDefines(20) + use, kTooMany},
        {"a define hidden by a continued comment",
         doublingDefines(19) + "// \\\n#define A20 A19+A19\n" + use, nullptr},
    };
    for (const Case& c : cases) {
        expectOutcome(c, checkShaderBounds(c.source));
    }
}

TEST(ShaderBoundsTest, CountsWhatTheCompilerReadsAfterExpansion) {
    std::string members = "#define X0 x.x\n";
    for (int i = 1; i <= 17; ++i) {
        members += "#define X" + std::to_string(i) + " X" + std::to_string(i - 1) + ".X" +
                   std::to_string(i - 1) + "\n";
    }
    const Case cases[] = {
        // Each '.' and each name is a token to the compiler.
        {"a member chain 70,000 long",
         "float f(vec4 x) { return x" + repeated(".x", 70000, "") + "; }\n", kTooMany},
        {"a member chain made by macros", members + "float f(vec4 x) { return X17; }\n", kTooMany},
        // One preprocessing number, tens of thousands of compiler tokens.
        {"a member chain inside a number",
         "float f() { return 1." + repeated(".x", 30000, "") + "; }\n",
         "nests more than 24576 operations deep"},
        {"parentheses made by macros", macroParentheses(300), "brackets nest more than 256 deep"},
        {"parentheses from a macro that wraps its argument",
         "#define W(a) (((a)))\nfloat f(float x) { return " + repeated("W(", 90, "") + "x" +
             repeated(")", 90, "") + "; }\n",
         "brackets nest more than 256 deep"},
        {"names glued into a keyword",
         "#define F(a) a\nvoid f(bool b) { " + repeated("F(wh)ile (b) { ", 20, "") + "b = !b; " +
             repeated("} ", 20, "") + "}\n",
         "its loops, nested"},
        {"an expression 30,000 operations deep",
         "float f(float x) { return " + repeated("x", 30001, "+") + "; }\n",
         "nests more than 24576 operations deep"},
        {"loops nested 20 deep", nestedLoops(20), "its loops, nested"},
        {"calls that double 20 times", doublingCalls(20),
         "function \"f13\" (line 14) comes to more than 131072 tokens"},
        {"a call doubled by the loops around it",
         nestedLoops(10) + "float g(bool b) { float s = 0.0; " + repeated("for (;;) { ", 10, "") +
             "s += loops(b); " + repeated("} ", 10, "") + "return s; }\n",
         "function \"g\""},
        // Near misses.
        {"a member chain 20,000 long",
         "float f(vec4 x) { return x" + repeated(".x", 20000, "") + "; }\n", nullptr},
        {"a table of 8,000 negative numbers",
         "const float t[8000] = float[8000](" + repeated("-0.5", 8000, ", ") + ");\n", nullptr},
        {"loops nested 8 deep", nestedLoops(8), nullptr},
        {"calls that double 10 times", doublingCalls(10), nullptr},
        {"overloads that call one another",
         "float f(float x) { return x; }\nvec2 f(vec2 v) { return vec2(f(v.x), f(v.y)); }\n"
         "vec4 f(vec4 v) { return vec4(f(v.xy), f(v.zw)); }\n",
         nullptr},
        {"parentheses 200 deep made by macros", macroParentheses(200), nullptr},
    };
    for (const Case& c : cases) {
        expectOutcome(c, checkShaderBounds(c.source));
    }
}

TEST(ShaderBoundsTest, BoundsWhatThePreprocessorSpends) {
    const Case cases[] = {
        // glcpp searches the macros being expanded one by one, and compares
        // every pair of a macro's parameters.
        {"40,000 #defines each naming the one before",
         defineChain(40000) + "float f(float x) { return C39999; }\n", "steps"},
        {"a macro with 100,000 parameters", wideMacro(100000), "steps"},
        // Each level copies its whole argument.
        {"a macro nested 1,000 deep in its own argument",
         "#define F(a) a\nfloat f() { return " + repeated("F(", 1000, "") + "1.0" +
             repeated(")", 1000, "") + "; }\n",
         "MiB in the driver's preprocessor"},
        {"#if dividing the smallest integer by -1", "#if (-9223372036854775807 - 1) / -1\n#endif\n",
         "would crash the driver's compiler"},
        {"the same division reached before a syntax error",
         "#if ((-9223372036854775807 - 1) % -1) 2\n#endif\n", "would crash the driver's compiler"},
        {"four of the driver's own names tested",
         "#ifdef GL_ARB_a\n#endif\n#ifdef GL_ARB_b\n#endif\n#if GL_ARB_c\n#endif\n"
         "#if defined(GL_ARB_d)\n#endif\n",
         "names the driver may or may not predefine"},
        // Near misses.
        {"40,000 #defines each naming the one before, never used", defineChain(40000), nullptr},
        {"a chain of 5,000 #defines, used",
         defineChain(5000) + "float f(float x) { return C4999; }\n", nullptr},
        {"a macro with 1,000 parameters", wideMacro(1000), nullptr},
        {"the division in a skipped group",
         "#if 0\n#if (-9223372036854775807 - 1) / -1\n#endif\n#endif\n", nullptr},
        {"a division by zero", "#if 1 / 0\n#endif\n", nullptr},
        {"three of the driver's own names tested",
         "#ifdef GL_ARB_a\n#endif\n#ifdef GL_ARB_b\n#endif\n#if GL_ARB_c\n#endif\n", nullptr},
    };
    for (const Case& c : cases) {
        expectOutcome(c, checkShaderBounds(c.source));
    }
}

// A name the driver may predefine can hide a bomb either way: both are
// checked.
TEST(ShaderBoundsTest, ChecksBothWaysOfTheDriversOwnNames) {
    const std::string bomb = doublingDefines(20) + useOf(20);
    for (const std::string& source : {"#ifdef GL_ARB_gpu_shader5\n" + bomb + "#endif\n",
                                      "#ifndef GL_ARB_gpu_shader5\n" + bomb + "#endif\n",
                                      "#if GL_ARB_gpu_shader5 == 1\n" + bomb + "#endif\n"}) {
        const Result<void> checked = checkShaderBounds(source);
        ASSERT_FALSE(checked) << source.substr(0, 40);
        EXPECT_NE(checked.error().find(kTooMany), std::string::npos) << checked.error();
    }
}

// Run on a thread with a 256 KiB stack, the check meets sources nested tens
// of thousands deep in every way it reads them: a recursion on the depth
// would overflow that stack and end the test.
TEST(ShaderBoundsTest, WorksInAFixedSmallStack) {
    struct Job {
        std::string source;
        bool done = false;
    };
    const std::string sources[] = {
        defineChain(40000) + "float f(float x) { return C39999; }\n",
        "#define F(a) a\nfloat f() { return " + repeated("F(", 1000, "") + "1.0" +
            repeated(")", 1000, "") + "; }\n",
        "#if " + repeated("(", 100000, "") + "1" + repeated(")", 100000, "") + "\n#endif\n",
        "#if " + repeated("-", 100000, "") + "1\n#endif\n",
        "void f(bool b) { " + repeated("if (b) ", 50000, "") + "b = !b; }\n",
        "void f(bool b) { " + repeated("while (b) ", 50000, "") + "b = !b; }\n",
        "float f(float x) { return " + repeated("-", 100000, "") + "x; }\n",
        "float f(float x) { return " + repeated("(", 100000, "") + "x" + repeated(")", 100000, "") +
            "; }\n",
        doublingCalls(20000),
    };
    for (const std::string& source : sources) {
        Job job{source};
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, 256 << 10);
        pthread_t thread;
        ASSERT_EQ(pthread_create(
                      &thread, &attributes,
                      [](void* p) -> void* {
                          Job& j = *static_cast<Job*>(p);
                          // Refused or not, it must come back.
                          (void)checkShaderBounds(j.source);
                          j.done = true;
                          return nullptr;
                      },
                      &job),
                  0);
        pthread_attr_destroy(&attributes);
        pthread_join(thread, nullptr);
        EXPECT_TRUE(job.done) << source.substr(0, 60);
    }
}

} // namespace
} // namespace orvane::gpu::detail
