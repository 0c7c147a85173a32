// A 64-bit FNV-1a hash over the bytes of every field of the swarm (not the
// padding), for checks that two swarms are the same bit for bit and for
// determinism checks against a constant.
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

inline std::uint64_t hashSwarm(const Swarm& swarm) {
    Fnv1a h;
    const auto field = [&](const char*, const auto& value) { h.add(value); };
    forEachField(swarm, [&](const char* name, const auto& value) {
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, decltype(swarm.agents)>) {
            for (const Agent& agent : value) {
                forEachField(agent, field);
            }
        } else {
            field(name, value);
        }
    });
    return h.value();
}

} // namespace orvane::testing
