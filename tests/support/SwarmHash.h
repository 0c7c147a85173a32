// A 64-bit FNV-1a hash over every field of the swarm, value by value (not
// the padding), for checks that two swarms are the same bit for bit and for
// determinism checks against a constant. Each value's bits go in low byte
// first whatever the machine's byte order, so a constant holds on big-endian
// machines too.
#pragma once

#include "sim/Swarm.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace orvane::testing {

class Fnv1a {
  public:
    void addByte(std::uint8_t byte) { hash_ = (hash_ ^ byte) * 0x100000001B3ull; }

    // A number's bits, low byte first: its bytes in memory on a
    // little-endian machine.
    template <typename T>
    requires std::is_arithmetic_v<T>
    void add(T value) {
        using Bits = std::conditional_t<
            sizeof(T) == 1, std::uint8_t,
            std::conditional_t<sizeof(T) == 2, std::uint16_t,
                               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
        static_assert(sizeof(Bits) == sizeof(T));
        const auto bits = std::bit_cast<Bits>(value);
        for (std::size_t i = 0; i < sizeof bits; ++i) {
            addByte(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }

    void add(const Vec4& v) {
        for (const float c : {v.x, v.y, v.z, v.w}) {
            add(c);
        }
    }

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
