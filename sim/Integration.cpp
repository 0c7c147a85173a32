// Motion: each step's steering accelerates the agents in sub-steps of at most
// 0.05 simulated seconds, with the change of heading limited by each agent's
// turning radius and the speed held in [1.5, 4].
#include "sim/Swarm.h"

#include "sim/Random.h"
#include "sim/VectorOps.h"

#include <cmath>

namespace orvane {

void Swarm::savePreviousState() {
    for (int i = 0; i < kAgentCount; ++i) {
        agents[i].previousPosition = agents[i].position;
        agents[i].previousVelocity = agents[i].velocity;
    }
}

// std::fmax and std::fmin take the other operand when one is not a number,
// which is what keeps a stray NaN speed from spreading.
void Swarm::integrate(float dt) {
    const int n = static_cast<int>(std::ceil(dt / 0.05f));
    const float h = dt / std::fmax(static_cast<float>(n), 1.0f);

    for (int sub = 0; sub < n; ++sub) {
        for (int i = 0; i < kAgentCount; ++i) {
            Agent& agent = agents[i];
            const Vec4 s = steering[i];

            const float s0 = length4(agent.velocity);
            const Vec4 d0 = s0 > 1e-7f ? agent.velocity / s0 : randomDirection4();

            agent.velocity = agent.velocity + (s * (agent.accelerationScale * 2.5f)) * h;

            const float s1 = length4(agent.velocity);
            const Vec4 d1 = s1 > 1e-7f ? agent.velocity / s1 : d0;

            const float thetaMax = std::fmax(s0, s1) / (agent.turnRadiusScale * 20.0f) * h;
            const float c = std::fmin(std::fmax(dot4(d0, d1), -1.0f), 1.0f);
            const float theta = std::acos(c);

            Vec4 d = d1;
            if (theta > thetaMax) {
                const Vec4 p = normalize4(d1 - d0 * c);
                d = d0 * std::cos(thetaMax) + p * std::sin(thetaMax);
            }

            const float speed = std::fmin(std::fmax(s1, 1.5f), 4.0f);
            agent.velocity = normalize4(d) * speed;
            agent.position = agent.position + agent.velocity * h;
        }
    }
}

} // namespace orvane
