#include "render/Instances.h"

#include "render/Camera.h"
#include "render/Color.h"

#include <cmath>
#include <cstring>

namespace orvane {

namespace {

// A |w| spread this small or smaller is not spread across the hues: every
// agent then takes the middle of the arc.
constexpr float kLeastWSpread = 1e-6f;
constexpr float kMiddleT = 0.5f;
constexpr float kHueArc = 0.78f; // violet at the smallest |w|, red at the largest
constexpr float kSaturation = 0.9f;
constexpr float kLightness = 0.58f;

} // namespace

void buildInstances(const Agent* agents, float alpha, float wMin, float wMax, AgentInstance* cones,
                    AgentInstance* spheres, std::uint64_t& coneInstanceCount,
                    std::uint64_t& sphereInstanceCount) {
    coneInstanceCount = 0;
    sphereInstanceCount = 0;
    for (int i = 0; i < kAgentCount; ++i) {
        const Agent& agent = agents[i];
        const Vec4 p = interpolate(agent.previousPosition, agent.position, alpha);
        const Vec4 v = interpolate(agent.previousVelocity, agent.velocity, alpha);

        const float t =
            wMax - wMin > kLeastWSpread ? (std::fabs(p.w) - wMin) / (wMax - wMin) : kMiddleT;
        const float hue = (1.0f - t) * kHueArc;

        AgentInstance record;
        record.position = {p.x, p.y, p.z, 1.0f};
        record.velocity = {v.x, v.y, v.z, 0.0f};
        record.color = hslColor(hue, kSaturation, kLightness);
        record.params = {1.0f, 0.0f, 0.0f, 0.0f};

        // The 3-D speed only: motion along w never makes a cone. A speed that
        // is not a number fails the test and gives a sphere.
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (speed >= kLeastConeSpeed) {
            std::memcpy(&cones[coneInstanceCount], &record, sizeof record);
            ++coneInstanceCount;
        } else {
            record.params.y = 1.0f;
            std::memcpy(&spheres[sphereInstanceCount], &record, sizeof record);
            ++sphereInstanceCount;
        }
    }
}

} // namespace orvane
