// Eight-lane values for the neighbour scan (included by its source alone):
// two vectors side by side (an agent's velocity and position), or eight
// agents' components. A function built for processors with 256-bit registers
// (AVX2) does an operation on all eight lanes at once; elsewhere the compiler
// does it as two four-lane halves. Either way each lane is the same IEEE
// operation, so both builds give the same sums bit for bit. Every helper is
// always inlined and takes eight-lane arguments by reference, so an
// eight-lane value never crosses a call, where the two kinds of build would
// pass it differently.
#pragma once

#include "sim/Lanes.h"

#include <array>
#include <cstdint>
#include <cstring>

// GCC warns (-Wpsabi) that a function returning an eight-lane value would
// return it differently with and without AVX; inlined, none ever does. (An
// eight-lane argument by value draws a note that no pragma silences, hence
// the references.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orvane {

// Aligned to 32 bytes in either kind of build (the four-lane one would give
// 16). A template argument drops the alignment, so values kept in containers
// go in a Lanes8Slot.
typedef float Lanes8 __attribute__((vector_size(32), aligned(32)));
typedef std::int32_t Mask8 __attribute__((vector_size(32), aligned(32)));
struct alignas(32) Lanes8Slot {
    Lanes8 lanes;
};

// Whole numbers (agent or candidate numbers, counts) four and eight a time.
typedef std::int32_t Numbers4 __attribute__((vector_size(16)));
typedef std::int32_t Numbers8 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes8 load8(const float* p) {
    Lanes8 l;
    std::memcpy(&l, p, sizeof l);
    return l;
}

[[gnu::always_inline]] inline Lanes8 splat8(float s) {
    return Lanes8{s, s, s, s, s, s, s, s};
}

// The halves and back. Copies rather than shuffles: the compiler builds an
// eight-lane shuffle lane by lane where registers are 128 bits wide.
template <typename Half, typename Whole>
[[gnu::always_inline]] inline Whole joinHalves(Half low, Half high) {
    static_assert(sizeof(Whole) == 2 * sizeof(Half));
    Whole whole;
    std::memcpy(&whole, &low, sizeof low);
    std::memcpy(reinterpret_cast<char*>(&whole) + sizeof low, &high, sizeof high);
    return whole;
}

template <typename Half, typename Whole>
[[gnu::always_inline]] inline Half halfOf(const Whole& whole, int which) {
    static_assert(sizeof(Whole) == 2 * sizeof(Half));
    Half half;
    std::memcpy(&half, reinterpret_cast<const char*>(&whole) + which * sizeof half, sizeof half);
    return half;
}

[[gnu::always_inline]] inline Lanes8 join(Lanes4 low, Lanes4 high) {
    return joinHalves<Lanes4, Lanes8>(low, high);
}

[[gnu::always_inline]] inline Lanes4 lowHalf(const Lanes8& v) {
    return halfOf<Lanes4>(v, 0);
}

[[gnu::always_inline]] inline Lanes4 highHalf(const Lanes8& v) {
    return halfOf<Lanes4>(v, 1);
}

// One bit per lane whose mask is set, lane 0 lowest.
[[gnu::always_inline]] inline unsigned laneBits(const Mask8& mask) {
    return laneBits(halfOf<Mask4>(mask, 0)) | laneBits(halfOf<Mask4>(mask, 1)) << 4;
}

// a > b and a < b lane by lane. kWide: built for 256-bit registers; the
// compiler builds an eight-lane comparison lane by lane elsewhere, so there
// the halves are compared.
template <bool kWide>
[[gnu::always_inline]] inline Mask8 greaterLanes(const Lanes8& a, const Lanes8& b) {
    if constexpr (kWide) {
        return a > b;
    } else {
        return joinHalves<Mask4, Mask8>(lowHalf(a) > lowHalf(b), highHalf(a) > highHalf(b));
    }
}

template <bool kWide>
[[gnu::always_inline]] inline Mask8 lessLanes(const Lanes8& a, const Lanes8& b) {
    return greaterLanes<kWide>(b, a);
}

// v where take is set, +0 elsewhere.
[[gnu::always_inline]] inline Lanes8 keep(const Mask8& take, const Lanes8& v) {
    return reinterpret_cast<Lanes8>(take & reinterpret_cast<Mask8>(v));
}

// Lanes 0 .. n - 1 set, for n from 0 to 8.
[[gnu::always_inline]] inline Mask8 leadingLanes(int n) {
    static constexpr auto kLeading = [] {
        std::array<std::array<std::int32_t, 8>, 9> lanes{};
        for (int count = 0; count <= 8; ++count) {
            for (int lane = 0; lane < count; ++lane) {
                lanes[count][lane] = -1;
            }
        }
        return lanes;
    }();
    Mask8 mask;
    std::memcpy(&mask, kLeading[n].data(), sizeof mask);
    return mask;
}

// Appends the numbers base + lane of the four lanes set in bits to
// list[count...] and gives the new count; writes four entries whatever the
// count, so the list needs room for three more than it holds.
inline int appendLanes(std::int32_t* list, int count, unsigned bits, Numbers4 base) {
    // The set lanes' numbers first, by lane bits.
    alignas(16) static constexpr std::int32_t kPacked[16][4] = {
        {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
        {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
        {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
    static constexpr std::int8_t kLaneCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    Numbers4 numbers;
    std::memcpy(&numbers, kPacked[bits], sizeof numbers);
    numbers += base;
    std::memcpy(list + count, &numbers, sizeof numbers);
    return count + kLaneCount[bits];
}

// An eight-lane running sum: in one register where registers are 256 bits
// wide, else as two four-lane halves (the compiler would keep an eight-lane
// variable in memory there). The same additions either way.
template <bool kWide> struct Sum8 {
    Lanes8 sum;
    [[gnu::always_inline]] explicit Sum8(const Lanes8& start) : sum(start) {}
    [[gnu::always_inline]] void add(const Lanes8& v) { sum += v; }
    [[gnu::always_inline]] Lanes4 low() const { return lowHalf(sum); }
    [[gnu::always_inline]] Lanes4 high() const { return highHalf(sum); }
};
template <> struct Sum8<false> {
    Lanes4 lowSum, highSum;
    [[gnu::always_inline]] explicit Sum8(const Lanes8& start)
        : lowSum(lowHalf(start)), highSum(highHalf(start)) {}
    [[gnu::always_inline]] void add(const Lanes8& v) {
        lowSum += lowHalf(v);
        highSum += highHalf(v);
    }
    [[gnu::always_inline]] Lanes4 low() const { return lowSum; }
    [[gnu::always_inline]] Lanes4 high() const { return highSum; }
};

} // namespace orvane

#pragma GCC diagnostic pop
