// Render targets that the GPU cannot make at the view's size: the view says
// so in its message and draws nothing, and a later size that fits brings the
// swarm back; the real program, headless, says it in one line and exits 1
// before it renders anything.
#include "tests/support/SaverTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>

namespace orvane::testing {
namespace {

// Over llvmpipe's largest target (16384 a side), or over what it will
// allocate at once (about 2 GiB for one target: 4 samples of 4 bytes).
struct TooLarge {
    const char* name;
    int width, height;
    const char* why; // a piece of the reason the message must carry
};
const TooLarge kTooLarge[] = {
    {"wider than the device", 16385, 64, "at most"},
    {"taller than the device", 64, 20000, "at most"},
    {"too much memory at once", 12000, 12000, "out of memory"},
};

std::string messageStart(int width, int height) {
    return "Cannot create the " + std::to_string(width) + "x" + std::to_string(height) +
           " render targets: ";
}

TEST(RenderTargetTest, ViewResizedPastTheLimitShowsWhyAndRecoversWhenItFitsAgain) {
    for (const TooLarge& c : kTooLarge) {
        SCOPED_TRACE(c.name);
        ManualClock clock(1.0);
        auto view = makeHeadlessView(clock, {0, 0, 320, 180});
        ORVANE_SKIP_WITHOUT_DEVICE(view);
        ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();
        present(*view, view->startAnimation());
        ASSERT_EQ(parts(*view).commandQueue()->committedCount(), 1u);

        // The targets are remade when the next frame is drawn.
        view->setFrameSize(c.width, c.height);
        EXPECT_FALSE(view->errorMessage());
        clock.set(1.0 + 1 / 30.0);
        present(*view, view->animateOneFrame());
        ASSERT_TRUE(view->errorMessage());
        EXPECT_TRUE(view->errorMessage()->starts_with(messageStart(c.width, c.height)))
            << *view->errorMessage();
        EXPECT_NE(view->errorMessage()->find(c.why), std::string::npos) << *view->errorMessage();
        EXPECT_TRUE(view->targetsFailed());
        EXPECT_TRUE(view->metalView()->isHidden()) << "the GPU view would cover the message";
        for (int k = 2; k <= 4; ++k) {
            clock.set(1.0 + k / 30.0);
            present(*view, view->animateOneFrame());
        }
        redraw(*view);
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 1u) << "drew while failed";

        // While failed, a new size is tried at once: another that does not
        // fit keeps the failure, with its own size.
        view->setFrameSize(c.width, c.height + 1);
        ASSERT_TRUE(view->errorMessage());
        EXPECT_TRUE(view->errorMessage()->starts_with(messageStart(c.width, c.height + 1)));

        view->setFrameSize(400, 200);
        EXPECT_FALSE(view->errorMessage()) << *view->errorMessage();
        EXPECT_FALSE(view->targetsFailed());
        EXPECT_FALSE(view->metalView()->isHidden());
        clock.set(2.0);
        present(*view, view->animateOneFrame());
        EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 2u);
        const Frame frame = readFrame(*view->metalView());
        EXPECT_EQ(frame.width, 400);
        EXPECT_EQ(frame.height, 200);
        EXPECT_EQ(frame.at(0, 0), (Rgb{7, 12, 25})) << "the swarm's background";
    }
}

// Another failure is not taken back by a resize.
TEST(RenderTargetTest, ResizeDoesNotClearOtherFailures) {
    ManualClock clock(1.0);
    TempFolder folder;
    folder.writeShaderSource("this is not GLSL");
    auto view = makeHeadlessView(clock, {0, 0, 320, 180}, folder.path());
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    ASSERT_TRUE(view->errorMessage());
    const std::string message = *view->errorMessage();
    for (auto [w, h] : {std::pair{16385, 64}, std::pair{320, 180}}) {
        view->setFrameSize(w, h);
        ASSERT_TRUE(view->errorMessage());
        EXPECT_EQ(*view->errorMessage(), message);
        EXPECT_FALSE(view->targetsFailed());
        EXPECT_TRUE(view->metalView()->isHidden());
    }
}

// The real program finds out before the first frame: one line, status 1, and
// soon (no frame is rendered, no huge failure image painted).
TEST(RenderTargetTest, HeadlessProgramSaysWhyInOneLineAndExitsOne) {
    struct Run {
        const char* name;
        int width, height;
        const char* limit; // a ulimit -v in KiB, or null
    };
    const Run runs[] = {
        {"16384 square", 16384, 16384, nullptr},
        {"12000 square", 12000, 12000, nullptr},
        {"4096 square in 1.7 GB of address space", 4096, 4096, "1700000"},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.name);
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer reserves terabytes of shadow address space at
        // start-up, which no ulimit -v of this size allows.
        if (r.limit != nullptr) {
            continue;
        }
#endif
        TempFolder out;
        const std::filesystem::path errors = out.path() / "stderr.txt";
        const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
        // Under a limit, the driver's share of the address space grows with
        // its rendering threads, one a processor headless: eight, as where
        // the limit was chosen, whatever this machine has.
        const std::string command =
            std::string(r.limit != nullptr
                            ? "ulimit -v " + std::string(r.limit) + "; LP_NUM_THREADS=8 "
                            : "") +
            "timeout -s KILL 60 '" ORVANE_PROGRAM "' --headless --size " + size +
            " --frames 1000 --output '" + out.path().string() + "/big.png' 2>'" + errors.string() +
            "'";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        std::stringstream read;
        read << std::ifstream(errors).rdbuf();
        const std::string text = read.str();
        if (text.find("No Metal device is available.") != std::string::npos) {
            GTEST_SKIP() << "no headless OpenGL 4.3 device on this machine";
        }
        EXPECT_EQ(WEXITSTATUS(status), 1) << text;
        EXPECT_TRUE(text.starts_with("orvane: " + messageStart(r.width, r.height))) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        // Rendering a thousand frames of that size would take many minutes.
        EXPECT_LT(seconds, 30.0);
        EXPECT_FALSE(std::filesystem::exists(out.path() / "big.png"));
    }
}

} // namespace
} // namespace orvane::testing
