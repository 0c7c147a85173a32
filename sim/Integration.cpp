// Motion: each step's steering accelerates the agents in sub-steps of at most
// 0.05 simulated seconds, with the change of heading limited by each agent's
// turning radius and the speed held in [1.5, 4].
#include "sim/SwarmStep.h"

#include "sim/Lanes.h"
#include "sim/Random.h"

#include <algorithm>
#include <cmath>

namespace orvane {

// Four agents move at once (Lanes.h), each lane the same float operations as
// for one agent alone. The larger and smaller of two speeds or cosines take
// the other operand when one is not a number, which keeps a stray NaN speed
// from spreading. A heading that is too short to normalise is replaced by a
// random direction, drawn agent by agent in index order.
void integrate(std::span<Agent, kAgentCount> agents, std::span<const Vec4, kAgentCount> steering,
               float dt, RandomSource& random) {
    const int n = static_cast<int>(std::ceil(dt / kMaxSubStepSeconds));
    const float h = dt / std::max(static_cast<float>(n), 1.0f); // n is never NaN
    const Lanes4 tiny = splat(kHeadingMinSpeed);

    static_assert(kAgentCount % 4 == 0);
    for (int sub = 0; sub < n; ++sub) {
        for (int i = 0; i < kAgentCount; i += 4) {
            Agent* four = agents.data() + i;
            const Quad s = quadOf(steering[i], steering[i + 1], steering[i + 2], steering[i + 3]);
            Quad velocity =
                quadOf(four[0].velocity, four[1].velocity, four[2].velocity, four[3].velocity);
            const Lanes4 acceleration{four[0].accelerationScale, four[1].accelerationScale,
                                      four[2].accelerationScale, four[3].accelerationScale};
            const Lanes4 turnRadius{four[0].turnRadiusScale, four[1].turnRadiusScale,
                                    four[2].turnRadiusScale, four[3].turnRadiusScale};

            const Lanes4 s0 = lengthQuad(velocity);
            const Mask4 moving = s0 > tiny;
            Quad d0 = velocity / s0;
            if (laneBits(moving) != 15u) [[unlikely]] {
                for (int k = 0; k < 4; ++k) {
                    if (!moving[k]) {
                        setVectorAt(d0, k, lanes(random.randomDirection4()));
                    }
                }
            }

            velocity = velocity + (s * (acceleration * kAccelerationPerScale)) * splat(h);

            const Lanes4 s1 = lengthQuad(velocity);
            const Quad d1 = select(s1 > tiny, velocity / s1, d0);

            const Lanes4 thetaMax = maxLanes(s0, s1) / (turnRadius * kTurnRadiusPerScale) * h;
            const Lanes4 c = minLanes(maxLanes(dotQuad(d0, d1), splat(-1.0f)), splat(1.0f));
            const Lanes4 theta{std::acos(c[0]), std::acos(c[1]), std::acos(c[2]), std::acos(c[3])};

            // Turn from d0 towards d1 by no more than thetaMax, within the
            // plane of the two.
            Quad d = d1;
            const Mask4 limited = theta > thetaMax;
            if (laneBits(limited) != 0) [[unlikely]] {
                Lanes4 cosine{}, sine{};
                for (int k = 0; k < 4; ++k) {
                    if (limited[k]) {
                        cosine[k] = std::cos(thetaMax[k]);
                        sine[k] = std::sin(thetaMax[k]);
                    }
                }
                const Quad p = normalizeQuad(d1 - d0 * c);
                d = select(limited, d0 * cosine + p * sine, d1);
            }

            const Lanes4 speed = minLanes(maxLanes(s1, splat(kMinSpeed)), splat(kMaxSpeed));
            velocity = normalizeQuad(d) * speed;
            const Quad position =
                quadOf(four[0].position, four[1].position, four[2].position, four[3].position) +
                velocity * splat(h);
            for (int k = 0; k < 4; ++k) {
                four[k].velocity = vectorAt(velocity, k);
                four[k].position = vectorAt(position, k);
            }
        }
    }
}

} // namespace orvane
