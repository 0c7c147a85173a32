// A fresh install into a prefix of our own: the files land where the hosts
// look for them, and the installed program finds its shader and renders.
// GoogleTest first: Xlib defines macros (None, Bool) that its headers use as names.
#include <gtest/gtest.h>

#include "Support.h"

#include <sstream>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(Install, PutsEveryFileWhereTheHostsLookAndTheProgramRuns) {
    TempDir dir;
    const fs::path prefix = dir.path() / "prefix";
    const fs::path program = install(prefix, dir.path() / "install.log");
    ASSERT_FALSE(program.empty()) << readFile(dir.path() / "install.log");

    // The program is on the PATH, and where the hosts look for it is a link
    // to it that still works when the whole tree is moved.
    const fs::path onPath = prefix / "bin/orvane";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(onPath)));
    ASSERT_TRUE(fs::is_symlink(program));
    EXPECT_TRUE(fs::read_symlink(program).is_relative()) << fs::read_symlink(program);
    EXPECT_TRUE(fs::equivalent(program, onPath));
    EXPECT_EQ(access(program.c_str(), X_OK), 0);
    for (const char* file :
         {"share/orvane/Shaders.glsl", "share/man/man6/orvane.6",
          "share/applications/orvane.desktop", "share/icons/hicolor/scalable/apps/orvane.svg",
          "share/metainfo/example.orvane.Orvane.metainfo.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }

    const std::string xml = readFile(prefix / "share/xscreensaver/config/orvane.xml");
    EXPECT_NE(xml.find(R"(<screensaver name="orvane" _label="Orvane" gl="yes">)"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find(R"(<command arg="--root"/>)"), std::string::npos) << xml;
    EXPECT_NE(xml.find(R"(arg-set="--fps")"), std::string::npos) << xml;
    Launch lint;
    lint.argv = {"xmllint", "--noout", (prefix / "share/xscreensaver/config/orvane.xml").string()};
    lint.stderrFile = dir.path() / "xmllint.txt";
    EXPECT_EQ(runCommand(lint), 0) << readFile(dir.path() / "xmllint.txt");

    const std::string desktop = readFile(prefix / "share/applications/screensavers/orvane.desktop");
    EXPECT_NE(desktop.find("\nExec=" + program.string() + " --root\n"), std::string::npos)
        << desktop;

    // Headless, with no display and nothing of the build tree around.
    Launch launch = programIn(
        dir.path(), {"--headless", "--size", "320x180", "--frames", "20", "--output", "frame.png"});
    launch.argv[0] = program.string();
    ASSERT_EQ(runCommand(launch, 60s), 0) << standardErrorIn(dir.path());
    const Image image = readPng(dir.path() / "frame.png");
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 180);
    const Stats stats = analyse(image);
    EXPECT_TRUE(showsSwarm(stats)) << stats.describe();
    // Started by its other name it finds the same shader and draws the same.
    Launch fromPath = launch;
    fromPath.argv.front() = onPath.string();
    fromPath.argv.back() = "from-path.png";
    ASSERT_EQ(runCommand(fromPath, 60s), 0) << readFile(dir.path() / "stderr.txt");
    EXPECT_EQ(difference(image, readPng(dir.path() / "from-path.png")), 0.0);

    // "Smooth edges" switched off: the settings program adds the option's
    // arg-unset to the command, and the program draws without smoothing.
    const std::string unset = "arg-unset=\"";
    const auto smooth = xml.find(R"(<boolean id="smooth" _label="Smooth edges")");
    ASSERT_NE(smooth, std::string::npos) << xml;
    const auto from = xml.find(unset, smooth) + unset.size();
    std::istringstream words(xml.substr(from, xml.find('"', from) - from));
    Launch rough = launch;
    rough.argv.back() = "rough.png";
    for (std::string word; words >> word;) {
        rough.argv.push_back(word);
    }
    EXPECT_EQ(rough.argv.back(), "1");
    ASSERT_EQ(runCommand(rough, 60s), 0) << standardErrorIn(dir.path());
    const Image roughImage = readPng(dir.path() / "rough.png");
    EXPECT_TRUE(showsSwarm(analyse(roughImage))) << analyse(roughImage).describe();
    EXPECT_GT(difference(image, roughImage), 0.0) << "the same picture as with smooth edges";
}

} // namespace
} // namespace e2e
