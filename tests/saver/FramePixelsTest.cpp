// What really comes out of the GPU: frames of the saver rendered by the
// headless OpenGL device and read back. The checks measure properties of the
// image (colour classes, hues, blob shapes), never a stored picture, so a
// change in the rasteriser's antialiasing does not break them.
#include "tests/support/SaverTestSupport.h"

#include "render/Records.h"
#include "render/StarField.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <tuple>
#include <utility>
#include <vector>

namespace orvane::testing {
namespace {

constexpr Rgb kClear{7, 12, 25};
constexpr double kHueArc = 0.78; // violet (smallest |w|) round to red (largest)

// A star is a soft dot of (0.56, 0.68, 1.0) at alpha 0.35 over the clear
// colour: what it adds to the background keeps those proportions, faint and
// blue. Agents are far more saturated (HSL saturation 0.9).
bool starLike(Rgb c) {
    const int db = c.b - kClear.b;
    if (db < 8 || c.b > 150) {
        return false;
    }
    const double red = (c.r - kClear.r) / static_cast<double>(db);
    const double green = (c.g - kClear.g) / static_cast<double>(db);
    return red > 0.4 && red < 0.72 && green > 0.55 && green < 0.85;
}

// A lit agent's pixel: clearly coloured and not in the dark.
bool agentLike(Rgb c) {
    return saturationOf(c) > 0.5 && std::max({c.r, c.g, c.b}) > 60;
}

int count(const Frame& f, bool (*pick)(Rgb)) {
    int n = 0;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            n += pick(f.at(x, y)) ? 1 : 0;
        }
    }
    return n;
}

std::pair<Rgb, int> mostCommonColour(const Frame& f) {
    std::map<std::tuple<int, int, int>, int> seen;
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const Rgb c = f.at(x, y);
            ++seen[{c.r, c.g, c.b}];
        }
    }
    const auto top = std::max_element(
        seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return {{std::get<0>(top->first), std::get<1>(top->first), std::get<2>(top->first)},
            top->second};
}

// Agent pixels must take their hue from the arc (red at 0 round to violet at
// 0.78); the arc is cut into six parts, each of which must be well used.
void expectHuesSpreadOverTheArc(const Frame& f, int atLeast) {
    int agents = 0, offArc = 0;
    int parts[6] = {};
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const Rgb c = f.at(x, y);
            if (!agentLike(c)) {
                continue;
            }
            ++agents;
            const double h = hueOf(c);
            // Edge pixels of red agents blend with the blue background and
            // lean a little past red; allow that, nothing in the magentas.
            if (h > kHueArc + 0.02 && h < 0.97) {
                ++offArc;
                continue;
            }
            if (h <= kHueArc) {
                ++parts[std::min(5, static_cast<int>(h / kHueArc * 6))];
            }
        }
    }
    EXPECT_GE(agents, atLeast);
    EXPECT_LE(offArc, agents / 50) << "pixels off the hue arc";
    for (int i = 0; i < 6; ++i) {
        EXPECT_GE(parts[i], agents * 3 / 100) << "too few agents in part " << i << " of the arc";
    }
}

// The elongation (square root of the ratio of the principal second moments)
// of every isolated agent blob: about 1 for a sphere, near 2 for a cone seen
// from the side.
std::vector<double> blobElongations(const Frame& f) {
    const auto inBlob = [&](int x, int y) {
        const Rgb c = f.at(x, y);
        return saturationOf(c) > 0.35 && std::max({c.r, c.g, c.b}) > 45;
    };
    std::vector<char> seen(static_cast<std::size_t>(f.width) * f.height, 0);
    std::vector<double> result;
    std::vector<std::pair<int, int>> stack, blob;
    for (int y0 = 0; y0 < f.height; ++y0) {
        for (int x0 = 0; x0 < f.width; ++x0) {
            if (seen[y0 * f.width + x0] || !inBlob(x0, y0)) {
                continue;
            }
            seen[y0 * f.width + x0] = 1;
            stack.assign(1, {x0, y0});
            blob.clear();
            while (!stack.empty()) {
                const auto [x, y] = stack.back();
                stack.pop_back();
                blob.push_back({x, y});
                const int near[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
                for (const auto& n : near) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= f.width || n[1] >= f.height ||
                        seen[n[1] * f.width + n[0]] || !inBlob(n[0], n[1])) {
                        continue;
                    }
                    seen[n[1] * f.width + n[0]] = 1;
                    stack.push_back({n[0], n[1]});
                }
            }
            // Too small to have a shape, or several agents run together.
            if (blob.size() < 12 || blob.size() > 400) {
                continue;
            }
            double mx = 0, my = 0;
            for (const auto& [x, y] : blob) {
                mx += x;
                my += y;
            }
            mx /= blob.size();
            my /= blob.size();
            double sxx = 0, syy = 0, sxy = 0;
            for (const auto& [x, y] : blob) {
                sxx += (x - mx) * (x - mx);
                syy += (y - my) * (y - my);
                sxy += (x - mx) * (y - my);
            }
            const double half = (sxx + syy) / 2;
            const double spread = std::sqrt(std::max(0.0, half * half - (sxx * syy - sxy * sxy)));
            result.push_back(std::sqrt((half + spread) / std::max(half - spread, 1e-9)));
        }
    }
    std::sort(result.begin(), result.end());
    return result;
}

double median(const std::vector<double>& sorted) {
    return sorted.empty() ? 0.0 : sorted[sorted.size() / 2];
}

// The run of the real program with `--samples n`: its exit status and
// standard error.
std::pair<int, std::string> runHeadlessProgram(unsigned samples) {
    TempFolder out;
    const std::filesystem::path errors = out.path() / "stderr.txt";
    const std::string command =
        "'" ORVANE_PROGRAM "' --headless --size 64x36 --frames 2 --samples " +
        std::to_string(samples) + " --output '" + (out.path() / "frame.png").string() + "' 2>'" +
        errors.string() + "'";
    const int status = std::system(command.c_str());
    std::stringstream text;
    text << std::ifstream(errors).rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Each sample count draws the whole picture; only the edges differ. A count
// the device cannot draw with (llvmpipe has 1 and 4) is refused by the
// program as a bad option instead.
class FramePixelsBySamples : public ::testing::TestWithParam<unsigned> {};

TEST_P(FramePixelsBySamples, StartingSwarmShowsClearColourStarsAndAgentsOnTheHueArc) {
    const unsigned samples = GetParam();
    ManualClock clock(0.0);
    auto view = makeHeadlessView(clock, {0, 0, 640, 360}, shippedResourceDir(), samples);
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    const auto [status, errors] = runHeadlessProgram(samples);
    if (!parts(*view).device()->supportsTextureSampleCount(samples)) {
        EXPECT_EQ(status, 2);
        EXPECT_EQ(errors.rfind("orvane: -samples " + std::to_string(samples), 0), 0u) << errors;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        return;
    }
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();
    EXPECT_EQ(status, 0) << errors;
    EXPECT_EQ(errors, "");

    present(*view, view->startAnimation()); // draws the starting swarm at once
    const Frame frame = readFrame(*view->metalView());
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 360);

    // Empty space is exactly the clear colour, and most of the frame is empty.
    const auto [background, area] = mostCommonColour(frame);
    EXPECT_EQ(background, kClear);
    EXPECT_GT(area, frame.width * frame.height * 6 / 10);

    expectHuesSpreadOverTheArc(frame, 2000);

    // Faint blue dots, and they are the stars: they go when the stars do.
    const int stars = count(frame, starLike);
    EXPECT_GE(stars, 200);
    auto* records = static_cast<StarVertex*>(parts(*view).renderer().starBuffer->contents());
    for (int i = 0; i < kStarCount; ++i) {
        records[i].color[3] = 0.0f;
    }
    redraw(*view);
    const int withoutStars = count(readFrame(*view->metalView()), starLike);
    EXPECT_LT(withoutStars, stars / 4)
        << stars << " star pixels with the stars, " << withoutStars << " without";

    // The count reaches the rasteriser: edges come out otherwise than at 4.
    if (samples != 4) {
        ManualClock fourClock(0.0);
        auto four = makeHeadlessView(fourClock, {0, 0, 640, 360});
        present(*four, four->startAnimation());
        EXPECT_NE(readFrame(*four->metalView()).rgba, frame.rgba);
    }
}

// New targets are first drawn tiny (while the driver compiles) and then at
// full size; a resize makes them again. Whatever sizes the targets went
// through, the same swarm comes out as the same bytes.
struct Resize {
    unsigned samples;
    int width, height;           // the frame compared
    int otherWidth, otherHeight; // the size in between
};

class FramePixelsAcrossResizes : public ::testing::TestWithParam<Resize> {};

TEST_P(FramePixelsAcrossResizes, AreTheSameBytesAsBefore) {
    const Resize r = GetParam();
    ManualClock clock(0.0);
    auto view =
        makeHeadlessView(clock, {0, 0, static_cast<double>(r.width), static_cast<double>(r.height)},
                         shippedResourceDir(), r.samples);
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();
    present(*view, view->startAnimation());
    const Frame before = readFrame(*view->metalView());

    view->setFrameSize(r.otherWidth, r.otherHeight);
    redraw(*view);
    const Frame between = readFrame(*view->metalView());
    ASSERT_EQ(between.width, r.otherWidth);
    EXPECT_EQ(mostCommonColour(between).first, kClear);

    view->setFrameSize(r.width, r.height);
    redraw(*view);
    const Frame after = readFrame(*view->metalView());
    ASSERT_EQ(after.width, r.width);
    EXPECT_TRUE(after.rgba == before.rgba) << "the frame changed across the resizes";
}

INSTANTIATE_TEST_SUITE_P(Sizes, FramePixelsAcrossResizes,
                         ::testing::Values(Resize{4, 640, 360, 256, 128},
                                           Resize{4, 256, 128, 333, 200},
                                           Resize{4, 320, 180, 320, 256},
                                           Resize{1, 640, 360, 256, 128}),
                         [](const auto& info) {
                             const Resize& r = info.param;
                             return std::string("x") + std::to_string(r.samples) + "_" +
                                    std::to_string(r.width) + "x" + std::to_string(r.height) +
                                    "_via_" + std::to_string(r.otherWidth) + "x" +
                                    std::to_string(r.otherHeight);
                         });

INSTANTIATE_TEST_SUITE_P(Samples, FramePixelsBySamples, ::testing::Values(4u, 1u, 2u),
                         [](const auto& info) {
                             return std::string("x") + std::to_string(info.param);
                         });

// With every agent at rest the frame holds spheres only: round blobs, in
// every hue of the arc. The same swarm in motion, as a check on the measure,
// gives elongated blobs (cones).
TEST(FramePixelsTest, SwarmAtRestShowsSpheresOnly) {
    ManualClock clock(0.0);
    auto view = makeHeadlessView(clock, {0, 0, 640, 360});
    ORVANE_SKIP_WITHOUT_DEVICE(view);
    ASSERT_FALSE(view->errorMessage()) << *view->errorMessage();

    setSpeeds(parts(*view).swarm(), [](int) { return false; });
    redraw(*view);
    ASSERT_EQ(parts(*view).renderer().sphereInstanceCount, 500u);
    const Frame resting = readFrame(*view->metalView());
    EXPECT_EQ(mostCommonColour(resting).first, kClear);
    expectHuesSpreadOverTheArc(resting, 1500);
    const std::vector<double> round = blobElongations(resting);
    EXPECT_GE(round.size(), 100u);
    EXPECT_LT(median(round), 1.3);

    setSpeeds(parts(*view).swarm(), [](int) { return true; });
    redraw(*view);
    ASSERT_EQ(parts(*view).renderer().coneInstanceCount, 500u);
    const std::vector<double> pointed = blobElongations(readFrame(*view->metalView()));
    EXPECT_GE(pointed.size(), 100u);
    EXPECT_GT(median(pointed), 1.6);
}

} // namespace
} // namespace orvane::testing
