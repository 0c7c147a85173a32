// Seeded mutations of the shipped shader source (lines and tokens deleted,
// duplicated or swapped, functions renamed), each built into a view on the
// real headless device. Every case must end in one of two ways: working
// pipelines that draw a frame, or exactly one of the three failure messages
// with the objects that message implies and nothing drawn. The process must
// survive them all.
//
// ORVANE_SHADER_FUZZ_CASES sets how many cases run (1,000 by default, about
// 45 s on llvmpipe, 300 under AddressSanitizer; the `soak` label runs
// 10,000) and ORVANE_SHADER_FUZZ_SEED the seed. Case k depends only on the
// seed and k, and the cases of a shorter run are the first of a longer one.
#include "tests/support/SaverTestSupport.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {
namespace {

constexpr std::uint64_t kDefaultSeed = 0x6f7276616e65; // "orvane"
// Under AddressSanitizer each case takes about twice as long; the first 300
// still cover every outcome.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kDefaultCases = 300;
#else
constexpr long kDefaultCases = 1000;
#endif

long casesToRun() {
    const char* text = std::getenv("ORVANE_SHADER_FUZZ_CASES");
    return text != nullptr ? std::strtol(text, nullptr, 10) : kDefaultCases;
}

std::uint64_t seed() {
    const char* text = std::getenv("ORVANE_SHADER_FUZZ_SEED");
    return text != nullptr ? std::strtoull(text, nullptr, 0) : kDefaultSeed;
}

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.';
}

struct Span {
    std::size_t begin, end;
};

// The code's tokens (words, numbers, single punctuation marks), leaving out
// comments: mutating a comment changes nothing worth a case.
std::vector<Span> tokensOf(const std::string& text) {
    std::vector<Span> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\n' || c == '\t') {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            if (i == std::string::npos) {
                break;
            }
        } else if (isWordChar(c)) {
            std::size_t j = i;
            while (j < text.size() && isWordChar(text[j])) {
                ++j;
            }
            tokens.push_back({i, j});
            i = j;
        } else {
            tokens.push_back({i, i + 1});
            ++i;
        }
    }
    return tokens;
}

// Lines holding code (not blank, not only a comment), each with its newline.
std::vector<Span> codeLinesOf(const std::string& text) {
    std::vector<Span> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::size_t first = text.find_first_not_of(" \t\n", begin);
        if (first < end && text.compare(first, 2, "//") != 0) {
            lines.push_back({begin, end});
        }
        begin = end;
    }
    return lines;
}

// Puts b's text where a is and a's where b is (a before b, not overlapping).
std::string swapped(const std::string& text, Span a, Span b) {
    if (a.begin > b.begin) {
        std::swap(a, b);
    }
    return text.substr(0, a.begin) + text.substr(b.begin, b.end - b.begin) +
           text.substr(a.end, b.begin - a.end) + text.substr(a.begin, a.end - a.begin) +
           text.substr(b.end);
}

const char* const kFunctionNames[] = {"swarmVertex",    "swarmFragment",    "starVertex",
                                      "starFragment",   "toCamera",         "project",
                                      "alongDirection", "directionToCamera"};

class Mutator {
  public:
    explicit Mutator(std::uint64_t caseSeed) : random_(caseSeed) {}

    // One to three mutations of the text; `log` says what was done.
    std::string mutate(std::string text, std::string& log) {
        const int count = 1 + static_cast<int>(pick(3));
        for (int k = 0; k < count; ++k) {
            text = mutateOnce(text, log);
        }
        return text;
    }

  private:
    std::uint64_t pick(std::uint64_t n) { return random_() % n; }

    std::string mutateOnce(const std::string& text, std::string& log) {
        const std::vector<Span> lines = codeLinesOf(text);
        const std::vector<Span> tokens = tokensOf(text);
        auto at = [&](Span s) { return std::to_string(s.begin); };
        switch (pick(7)) {
        case 0: {
            const Span l = lines[pick(lines.size())];
            log += "delete line at " + at(l) + "; ";
            return text.substr(0, l.begin) + text.substr(l.end);
        }
        case 1: {
            const Span l = lines[pick(lines.size())];
            log += "duplicate line at " + at(l) + "; ";
            return text.substr(0, l.end) + text.substr(l.begin, l.end - l.begin) +
                   text.substr(l.end);
        }
        case 2: {
            const Span a = lines[pick(lines.size())];
            const Span b = lines[pick(lines.size())];
            log += "swap lines at " + at(a) + " and " + at(b) + "; ";
            return a.begin == b.begin ? text : swapped(text, a, b);
        }
        case 3: {
            const Span t = tokens[pick(tokens.size())];
            log += "delete token " + text.substr(t.begin, t.end - t.begin) + " at " + at(t) + "; ";
            return text.substr(0, t.begin) + text.substr(t.end);
        }
        case 4: {
            const Span t = tokens[pick(tokens.size())];
            log +=
                "duplicate token " + text.substr(t.begin, t.end - t.begin) + " at " + at(t) + "; ";
            return text.substr(0, t.end) + " " + text.substr(t.begin, t.end - t.begin) +
                   text.substr(t.end);
        }
        case 5: {
            const Span a = tokens[pick(tokens.size())];
            const Span b = tokens[pick(tokens.size())];
            log += "swap tokens at " + at(a) + " and " + at(b) + "; ";
            return a.begin == b.begin ? text : swapped(text, a, b);
        }
        default:
            return renameFunction(text, log);
        }
    }

    // A function's name becomes another function's, or a new one: at every
    // use, or at its definition only.
    std::string renameFunction(std::string text, std::string& log) {
        const std::string from = kFunctionNames[pick(std::size(kFunctionNames))];
        const std::uint64_t choice = pick(std::size(kFunctionNames) + 1);
        const std::string to =
            choice < std::size(kFunctionNames) ? kFunctionNames[choice] : from + "Renamed";
        const bool everywhere = pick(2) == 0;
        log += "rename " + from + " to " + to +
               (everywhere ? " everywhere; " : " at its definition; ");
        if (!everywhere) {
            const std::size_t at = text.find("void " + from + "(");
            if (at != std::string::npos) {
                text.replace(at + 5, from.size(), to);
            }
            return text;
        }
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            const bool whole =
                (at == 0 || !isWordChar(text[at - 1])) &&
                (at + from.size() == text.size() || !isWordChar(text[at + from.size()]));
            if (whole) {
                text.replace(at, from.size(), to);
                at += to.size();
            } else {
                at += from.size();
            }
        }
        return text;
    }

    std::mt19937_64 random_;
};

enum Outcome { kWorks, kLoadFails, kMeshPipelineFails, kStarPipelineFails, kOutcomeCount };

// What the view shows and holds after a build from `text`; records failures.
Outcome buildAndCheck(const std::string& text) {
    TempFolder folder;
    folder.writeShaderSource(text);
    ManualClock clock(1.0);
    auto view = makeHeadlessView(clock, {0, 0, 64, 36}, folder.path());
    const Renderer& r = parts(*view).renderer();

    if (!view->errorMessage()) {
        EXPECT_NE(r.pipeline, nullptr);
        EXPECT_NE(r.starPipeline, nullptr);
        EXPECT_NE(r.depthState, nullptr);
        EXPECT_NE(r.translucentDepthState, nullptr);
        EXPECT_FALSE(view->metalView()->isHidden());
        present(*view, view->startAnimation());
        clock.set(1.0 + 1 / 30.0);
        present(*view, view->animateOneFrame());
        EXPECT_EQ(view->metalView()->presentedFrameCount(), 2u);
        std::vector<std::uint8_t> pixels(64 * 36 * 4);
        EXPECT_TRUE(view->metalView()->readPixels(pixels.data(), pixels.size()));
        return kWorks;
    }

    const std::string& message = *view->errorMessage();
    struct Kind {
        const char* start;
        Outcome outcome;
        bool pipeline, starPipeline, depthStates;
    };
    static constexpr Kind kKinds[] = {
        {"Cannot load Metal shaders: ", kLoadFails, false, false, false},
        {"Cannot create Metal pipeline: ", kMeshPipelineFails, false, true, true},
        {"Cannot create star pipeline: ", kStarPipelineFails, false, false, true},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (message.starts_with(k.start)) {
            kind = &k;
        }
    }
    if (kind == nullptr) {
        ADD_FAILURE() << "not one of the three messages: " << message;
        return kOutcomeCount;
    }
    EXPECT_GT(message.size(), std::strlen(kind->start)) << "no description";
    // One message, not one pasted after another.
    for (const Kind& k : kKinds) {
        EXPECT_EQ(message.find(k.start, 1), std::string::npos) << message;
    }
    // The star pipeline's message wins over the mesh pipeline's, so after it
    // the mesh pipeline may or may not exist.
    if (kind->outcome != kStarPipelineFails) {
        EXPECT_EQ(r.pipeline != nullptr, kind->pipeline) << message;
    }
    EXPECT_EQ(r.starPipeline != nullptr, kind->starPipeline) << message;
    EXPECT_EQ(r.depthState != nullptr, kind->depthStates) << message;
    EXPECT_TRUE(view->metalView()->isHidden());
    present(*view, view->startAnimation());
    clock.set(1.0 + 1 / 30.0);
    present(*view, view->animateOneFrame());
    EXPECT_EQ(parts(*view).commandQueue()->committedCount(), 0u);
    return kind->outcome;
}

TEST(ShaderFuzzTest, EveryMutatedSourceWorksOrGivesExactlyOneOfTheThreeMessages) {
    {
        ManualClock clock(0.0);
        auto probe = makeHeadlessView(clock, {0, 0, 64, 36});
        ORVANE_SKIP_WITHOUT_DEVICE(probe);
        ASSERT_FALSE(probe->errorMessage()) << *probe->errorMessage();
    }
    const std::string shipped = shippedShaderSource();
    const long cases = casesToRun();
    const std::uint64_t base = seed();
    int tally[kOutcomeCount + 1] = {};
    const auto start = std::chrono::steady_clock::now();
    for (long k = 0; k < cases; ++k) {
        Mutator mutator(base + static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull);
        std::string log;
        const std::string text = mutator.mutate(shipped, log);
        SCOPED_TRACE("case " + std::to_string(k) + ": " + log);
        ++tally[buildAndCheck(text)];
        if (::testing::Test::HasFailure()) {
            break; // the first failing case says enough
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld cases in %.1f s: %d work, %d fail to load, %d lose the mesh pipeline, "
                "%d lose the star pipeline\n",
                cases, seconds, tally[kWorks], tally[kLoadFails], tally[kMeshPipelineFails],
                tally[kStarPipelineFails]);
    // Enough cases reach every outcome, so none of the paths went untried.
    if (cases >= 300 && !HasFailure()) {
        for (int outcome = 0; outcome < kOutcomeCount; ++outcome) {
            EXPECT_GT(tally[outcome], 0) << "outcome " << outcome << " never reached";
        }
    }
}

} // namespace
} // namespace orvane::testing
