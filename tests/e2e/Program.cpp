/*
 * Builds the Launch that runs the built program in a test's folder, with its output kept in that
 * folder. Also makes a runnable copy of the program with its shader, reads back what it wrote to
 * standard error, checks that this is one failure line, and formats window ids for the command
 * line.
 */
#include "Program.h"

#include "tests/support/Files.h"

#include <algorithm>
#include <cstdio>

namespace e2e {

namespace fs = std::filesystem;

Launch programIn(const fs::path& dir, const std::vector<std::string>& args,
                 const std::string& display) {
    Launch launch;
    launch.argv = {builtProgram().string()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    // An empty `display` leaves DISPLAY without a value, as XSCREENSAVER_WINDOW always is.
    launch.environment = {
        {"DISPLAY", display.empty() ? std::nullopt : std::optional<std::string>(display)},
        {"XSCREENSAVER_WINDOW", std::nullopt}};
    launch.workingDirectory = dir;
    launch.stdoutFile = dir / "stdout.txt";
    launch.stderrFile = dir / "stderr.txt";
    return launch;
}

fs::path programCopyIn(const fs::path& folder) {
    fs::create_directories(folder);
    // copy_file with default options throws when the file already exists, so this works once per
    // folder.
    fs::copy_file(builtProgram(), folder / "orvane");
    fs::copy_file(builtProgram().parent_path() / "Shaders.glsl", folder / "Shaders.glsl");
    return folder / "orvane";
}

std::string standardErrorIn(const fs::path& dir) {
    return readFile(dir / "stderr.txt");
}

testing::AssertionResult isOneFailureLine(const std::string& text) {
    // "orvane: x\n" passes. "orvane: x\ny" has one line break but not at the end, so it fails.
    if (text.starts_with("orvane: ") && text.ends_with("\n") &&
        std::count(text.begin(), text.end(), '\n') == 1) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "not one \"orvane: \" line: \"" << text << "\"";
}

std::string hex(unsigned long window) {
    char text[32];
    // %lX gives upper case: 0x2C00007.
    std::snprintf(text, sizeof text, "0x%lX", window);
    return text;
}

} // namespace e2e
