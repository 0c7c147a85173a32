// orvane-long-run STEPS [FLAGS [hold]]: steps the first view's swarm STEPS times and
// checks after every 1000 steps that every position and velocity is finite and
// every speed lies in [1.5, 4] (to a few units in the last place, since a speed
// measured again from a stored velocity rounds once more). Exit status 0 when
// everything held, 1 with the first offender otherwise. FLAGS (hexadecimal)
// replaces the behaviour flags after the reset; with "hold" they are put back
// before every step, so the random toggles cannot switch a rule off.
#include "render/StarField.h"
#include "sim/SwarmStep.h"
#include "sim/VectorOps.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace orvane;

bool finite(Vec4 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4 || (argc == 4 && std::string_view(argv[3]) != "hold")) {
        std::fputs("usage: orvane-long-run STEPS [FLAGS [hold]]\n", stderr);
        return 2;
    }
    const bool hold = argc == 4;
    const long long steps = std::strtoll(argv[1], nullptr, 10);
    RandomSource random;
    StarField stars;
    generateStarField(stars, random);
    Swarm swarm;
    swarm.resetSwarm(random);
    SwarmStep swarmStep;
    const std::uint64_t flags =
        argc >= 3 ? std::strtoull(argv[2], nullptr, 16) & 0xFF : swarm.movementFlags;
    swarm.movementFlags = flags;
    const float low = kMinSpeed * (1.0f - 4e-7f);
    const float high = kMaxSpeed * (1.0f + 4e-7f);
    for (long long step = 1; step <= steps; ++step) {
        if (hold) {
            swarm.movementFlags = flags;
        }
        swarmStep.stepSimulation(swarm, 0.1f, random);
        if (step % 1000 != 0 && step != steps) {
            continue;
        }
        for (int i = 0; i < kAgentCount; ++i) {
            const Agent& a = swarm.agents[i];
            const float speed = length4(a.velocity);
            if (!finite(a.position) || !finite(a.velocity) || !(speed >= low && speed <= high)) {
                std::printf("step %lld agent %d out of bounds: speed %.9g\n", step, i,
                            static_cast<double>(speed));
                return 1;
            }
        }
    }
    std::printf("%lld steps, flags 0x%" PRIx64 " %s: all agents finite, speeds in [1.5, 4]\n",
                steps, flags, hold ? "held" : "at the start");
    return 0;
}
