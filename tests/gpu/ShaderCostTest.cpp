// How deep in loops the compiler-cost measure finds code, in the statement
// forms that end a loop's body somewhere other than at a '}': bodies without
// braces, if and else, do-while, and braces that open no block (an
// initializer, a struct). Found too shallow, a nest of loops would be
// weighed at a fraction of its cost.
#include "HostileShaders.h"

#include "render/gpu/ShaderCost.h"

#include <gtest/gtest.h>

namespace orvane::gpu::detail {
namespace {

using testing::repeated;

TEST(ShaderCostTest, FindsEachStatementAtItsLoopDepth) {
    struct Case {
        const char* name;
        const char* body; // PAYLOAD marks the expression weighed
        int depth;
    };
    const Case cases[] = {
        {"no loop", "x = PAYLOAD;", 0},
        {"a body without braces", "while (b) x = PAYLOAD;", 1},
        {"a body in braces", "while (b) { x = PAYLOAD; }", 1},
        {"two bodies without braces", "while (b) while (b) x = PAYLOAD;", 2},
        {"after loops without braces", "while (b) x = 1.0; while (b) x = 1.0; x = PAYLOAD;", 0},
        {"the else of an if in a loop", "while (b) if (b) x = 1.0; else x = PAYLOAD;", 1},
        {"else-loops chained", "while (b) if (b) ; else while (b) if (b) ; else x = PAYLOAD;", 2},
        {"the else of a braced if in a loop", "while (b) if (b) { } else { x = PAYLOAD; }", 1},
        {"after a do-while", "do x = 1.0; while (b); x = PAYLOAD;", 0},
        {"in a do-while", "do { x = PAYLOAD; } while (b);", 1},
        {"in for loops", "for (int i = 0; i < 4; i++) for (int j = 0; j < 4; j++) x = PAYLOAD;", 2},
        {"after a for loop", "for (int i = 0; i < 4; i++) x = 1.0; x = PAYLOAD;", 0},
        {"after an initializer list in a loop",
         "while (b) while (b) float a[1] = {1.0}, c = PAYLOAD;", 2},
        {"after a struct in a loop", "while (b) while (b) struct S { float m; } s, t = S(PAYLOAD);",
         2},
        {"in a switch", "switch (1) { case 1: x = PAYLOAD; break; }", 0},
    };
    // The weight of the source with a payload of 201 tokens, less its weight
    // with one token there, is 200 tokens at the payload's depth.
    auto weight = [](const char* body, const std::string& payload) {
        std::string source = std::string("void f(bool b, float x) { ") + body + " }";
        source.replace(source.find("PAYLOAD"), 7, payload);
        CompilerCost cost({1u << 20, 1u << 30, 256, 1u << 20});
        EXPECT_TRUE(cost.codeLine(source, 1));
        EXPECT_TRUE(cost.finish());
        return cost.weight();
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weight(c.body, repeated("x", 101, " + ")) - weight(c.body, "x"),
                  std::uint64_t{200} << c.depth)
            << c.name;
    }
}

} // namespace
} // namespace orvane::gpu::detail
