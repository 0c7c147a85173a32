// The one line a failure is reported in: values that would break it into two
// lines, forge a line of their own or move a terminal's cursor are escaped,
// and a compiler's log of several lines folds into one.
#include "base/Report.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

struct Escape {
    std::string value;
    std::string shown;
};

TEST(Printable, EscapesWhatCouldBreakOrForgeALineAndKeepsTheRest) {
    const Escape cases[] = {
        {"plain :0 /tmp/out.png", "plain :0 /tmp/out.png"},
        {"", ""},
        {"a\nb", "a\\nb"},
        {"a\r\nb", "a\\r\\nb"},
        {"\torvane: forged", "\\torvane: forged"},
        {"x\norvane: all is well", "x\\norvane: all is well"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"}, // so that an escape cannot be faked
        {"caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x90\x9d", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x90\x9d"},
        {"c1 \xc2\x9b"
         "2J",
         "c1 \\xc2\\x9b2J"}, // U+009B, the one-byte CSI
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"cut \xe2\x9c", "cut \\xe2\\x9c"},
        {"past \xf4\x90\x80\x80", "past \\xf4\\x90\\x80\\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.value), c.shown) << "'" << c.value << "'";
    }
}

TEST(OneLine, FoldsLinesAndEscapesWhatRemains) {
    const Escape cases[] = {
        {"No Metal device is available.", "No Metal device is available."},
        {"Cannot load Metal shaders: 0:3(1): error: a\n0:9(5): error: b\n",
         "Cannot load Metal shaders: 0:3(1): error: a; 0:9(5): error: b"},
        {"first\n\n   \n  second  \r\n", "first; second"},
        {"\n\nonly\n", "only"},
        {"tab\tinside", "tab\\tinside"},
        {"bell\a", "bell\\x07"},
        {"quoted 'a\\nb' stays", "quoted 'a\\nb' stays"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oneLine(c.value), c.shown) << "'" << c.value << "'";
    }
}

} // namespace
} // namespace orvane
