// A 64-bit FNV-1a hash over every byte of the swarm's state that a step
// changes, for determinism checks against a constant.
#pragma once

#include "sim/Swarm.h"

#include <cstdint>
#include <cstring>

namespace orvane::testing {

class Fnv1a {
public:
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash_ = (hash_ ^ bytes[i]) * 0x100000001B3ull;
        }
    }
    template <typename T> void add(const T& value) { add(&value, sizeof value); }
    std::uint64_t value() const { return hash_; }

private:
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

inline std::uint64_t hashSwarm(const Swarm& s) {
    Fnv1a h;
    for (int i = 0; i < kAgentCount; ++i) {
        const Agent& a = s.agents[i];
        h.add(a.position);
        h.add(a.previousPosition);
        h.add(a.velocity);
        h.add(a.previousVelocity);
        h.add(a.turnRadiusScale);
        h.add(a.accelerationScale);
        h.add(a.partnerIndex);
        h.add(s.steering[i]);
    }
    h.add(s.movementFlags);
    h.add(s.leaderTime);
    h.add(s.randomizeAccumulator);
    h.add(s.disturbanceCountdown);
    h.add(static_cast<unsigned char>(s.disturbanceActive));
    h.add(s.disturbanceAge);
    h.add(s.disturbanceDirection);
    h.add(s.disturbanceCenter);
    return h.value();
}

} // namespace orvane::testing
