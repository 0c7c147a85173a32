// Where the program looks for its shader source, from where it is: beside
// itself, else its own prefix's share/orvane, and never another prefix's.
#include "program/ResourceLocator.h"

#include "tests/support/SaverTestSupport.h"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// One layout, all relative to a fresh temporary folder: where the program sits, which folders hold
// the shader file, and the folder findResourceDirFor must return.
struct LookupCase {
    const char* name;
    const char* program;              // under the test's folder
    std::vector<const char*> shaders; // folders holding a shader source
    // The expected folder need not exist: in "Missing" no shader is written anywhere, yet the
    // answer is still the prefix's share/orvane.
    const char* found;                // the folder it uses
};

void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

class ResourceLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ResourceLookup, UsesTheProgramsOwnTree) {
    const LookupCase& c = GetParam();
    // Each case gets its own empty tree, so files from one case cannot satisfy another.
    TempFolder root;
    for (const char* dir : c.shaders) {
        fs::create_directories(root.path() / dir);
        // Only the shader files are written; the program file itself is never created, so the
        // lookup must work from the path alone.
        std::ofstream(root.path() / dir / kShaderFileName) << "// source\n";
    }
    // The result is compared as an exact path.
    EXPECT_EQ(findResourceDirFor(root.path() / c.program), root.path() / c.found);
}

// A shader beside the program wins, as in BuildTree. Programs in bin, libexec/xscreensaver,
// lib/xscreensaver or games map to their own prefix's share/orvane. A copy in another prefix, such
// as usr/share when the program is in usr/local/bin, is never chosen. Without one of these
// layouts, only the program's own folder is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceLookup,
    ::testing::Values(
        LookupCase{"BuildTree",
                   "build/program/orvane",
                   {"build/program", "share/orvane"},
                   "build/program"},
        LookupCase{"BinBesideOtherPrefix",
                   "usr/local/bin/orvane",
                   {"usr/local/share/orvane", "usr/share/orvane"},
                   "usr/local/share/orvane"},
        LookupCase{"BinWithOnlyTheOuterPrefix",
                   "usr/local/bin/orvane",
                   {"usr/share/orvane"},
                   "usr/local/share/orvane"},
        LookupCase{"XScreenSaverHacks",
                   "usr/libexec/xscreensaver/orvane",
                   {"usr/share/orvane", "share/orvane"},
                   "usr/share/orvane"},
        LookupCase{"XScreenSaverHacksNotInLibexecShare",
                   "usr/libexec/xscreensaver/orvane",
                   {"usr/libexec/share/orvane"},
                   "usr/share/orvane"},
        LookupCase{
            "LibHacks", "usr/lib/xscreensaver/orvane", {"usr/share/orvane"}, "usr/share/orvane"},
        LookupCase{"Games", "usr/games/orvane", {"usr/share/orvane"}, "usr/share/orvane"},
        LookupCase{"Missing", "opt/x/bin/orvane", {}, "opt/x/share/orvane"},
        LookupCase{"NoLayoutLooksOnlyBesideItself",
                   "opt/orvane/orvane",
                   {"opt/share/orvane"},
                   "opt/orvane"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane::testing
