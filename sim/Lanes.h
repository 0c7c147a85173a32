// Vec4 arithmetic on four lanes of a register (private to the simulation):
// one vector's components in one register, or four agents' vectors side by
// side (Quad). Each lane is the same IEEE single-precision operation as the
// scalar one, and the reductions add in the fixed order of VectorOps.h, so
// every result is the one the scalar code gives, bit for bit; only the
// instruction count changes.
#pragma once

#include "sim/Vec4.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace orvane {

typedef float Lanes4 __attribute__((vector_size(16)));
typedef std::int32_t Mask4 __attribute__((vector_size(16)));

inline Lanes4 lanes(const Vec4& v) {
    Lanes4 l;
    std::memcpy(&l, &v, sizeof l);
    return l;
}

inline Vec4 toVec4(Lanes4 l) {
    return {l[0], l[1], l[2], l[3]};
}

// Four floats from memory that need not be 16-byte aligned.
inline Lanes4 load4(const float* p) {
    Lanes4 l;
    std::memcpy(&l, p, sizeof l);
    return l;
}

inline Lanes4 splat(float s) {
    return Lanes4{s, s, s, s};
}

// Eight lanes: two vectors side by side, or eight agents' components. A
// function built for processors with 256-bit registers does an operation on
// all eight at once; elsewhere the compiler does it as two four-lane halves.
// Either way each lane is the same IEEE operation. The helpers are always
// inlined, so an eight-lane value never crosses a call, where the two kinds
// of build would pass it differently (hence no -Wpsabi note about it).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
// Aligned to 32 bytes in either kind of build (the four-lane one would give
// 16). A template argument drops the alignment, so values kept in containers
// go in a Lanes8Slot.
typedef float Lanes8 __attribute__((vector_size(32), aligned(32)));
typedef std::int32_t Mask8 __attribute__((vector_size(32), aligned(32)));
struct alignas(32) Lanes8Slot {
    Lanes8 lanes;
};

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
[[gnu::always_inline]] inline Half halfOf(Whole whole, int which) {
    static_assert(sizeof(Whole) == 2 * sizeof(Half));
    Half half;
    std::memcpy(&half, reinterpret_cast<const char*>(&whole) + which * sizeof half, sizeof half);
    return half;
}

[[gnu::always_inline]] inline Lanes8 join(Lanes4 low, Lanes4 high) {
    return joinHalves<Lanes4, Lanes8>(low, high);
}

[[gnu::always_inline]] inline Lanes4 lowHalf(Lanes8 v) {
    return halfOf<Lanes4>(v, 0);
}

[[gnu::always_inline]] inline Lanes4 highHalf(Lanes8 v) {
    return halfOf<Lanes4>(v, 1);
}

// One bit per lane whose mask is set, lane 0 lowest.
inline unsigned laneBits(Mask4 mask) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
    return (mask[0] & 1u) | (mask[1] & 2u) | (mask[2] & 4u) | (mask[3] & 8u);
#endif
}

[[gnu::always_inline]] inline unsigned laneBits(Mask8 mask) {
    return laneBits(halfOf<Mask4>(mask, 0)) | laneBits(halfOf<Mask4>(mask, 1)) << 4;
}

// a > b and a < b lane by lane. kWide: built for 256-bit registers; the
// compiler builds an eight-lane comparison lane by lane elsewhere, so there
// the halves are compared.
template <bool kWide> [[gnu::always_inline]] inline Mask8 greaterLanes(Lanes8 a, Lanes8 b) {
    if constexpr (kWide) {
        return a > b;
    } else {
        return joinHalves<Mask4, Mask8>(lowHalf(a) > lowHalf(b), highHalf(a) > highHalf(b));
    }
}

template <bool kWide> [[gnu::always_inline]] inline Mask8 lessLanes(Lanes8 a, Lanes8 b) {
    return greaterLanes<kWide>(b, a);
}
#pragma GCC diagnostic pop

// (a.x*b.x + a.z*b.z) + (a.y*b.y + a.w*b.w), as dot4.
inline float dotLanes(Lanes4 a, Lanes4 b) {
    const Lanes4 m = a * b;
    const Lanes4 pairs = m + __builtin_shufflevector(m, m, 2, 3, 0, 1);
    return pairs[0] + pairs[1];
}

inline float lengthLanes(Lanes4 v) {
    return std::sqrt(dotLanes(v, v));
}

// As normalize4: v / length when longer than 1e-7, else zero (a length that
// is not a number included).
inline Lanes4 normalizeLanes(Lanes4 v) {
    const float length = lengthLanes(v);
    return length > 1e-7f ? v / length : Lanes4{};
}

// As limitVector: v / length when longer than 1, else v.
inline Lanes4 limitLanes(Lanes4 v) {
    const float length = lengthLanes(v);
    return length > 1.0f ? v / length : v;
}

// Four agents' vectors side by side, one component to a register: lane i of
// x, y, z and w is agent i's vector. The operations below are the scalar
// ones, lane by lane; choices (a length above a bound or not) are made per
// lane by computing both results and keeping one.
struct Quad {
    Lanes4 x, y, z, w;
};

inline Quad operator+(const Quad& a, const Quad& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Quad operator-(const Quad& a, const Quad& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Quad operator*(const Quad& a, Lanes4 s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline Quad operator/(const Quad& a, Lanes4 s) {
    return {a.x / s, a.y / s, a.z / s, a.w / s};
}
inline Quad& operator+=(Quad& a, const Quad& b) {
    return a = a + b;
}

inline Quad select(Mask4 keep, const Quad& a, const Quad& b) {
    return {keep ? a.x : b.x, keep ? a.y : b.y, keep ? a.z : b.z, keep ? a.w : b.w};
}

// The same vector in every lane.
inline Quad spread(Vec4 v) {
    return {splat(v.x), splat(v.y), splat(v.z), splat(v.w)};
}

// Four vectors in, side by side, and back out.
inline Quad transpose(Lanes4 a, Lanes4 b, Lanes4 c, Lanes4 d) {
    const Lanes4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
    const Lanes4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Lanes4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
    const Lanes4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    return {__builtin_shufflevector(ab01, cd01, 0, 1, 4, 5),
            __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7),
            __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5),
            __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7)};
}

inline Quad quadOf(const Vec4& a, const Vec4& b, const Vec4& c, const Vec4& d) {
    return transpose(lanes(a), lanes(b), lanes(c), lanes(d));
}

// Lane i of q as a vector.
inline Vec4 vectorAt(const Quad& q, int i) {
    return {q.x[i], q.y[i], q.z[i], q.w[i]};
}

inline void setVectorAt(Quad& q, int i, Lanes4 v) {
    q.x[i] = v[0];
    q.y[i] = v[1];
    q.z[i] = v[2];
    q.w[i] = v[3];
}

inline Lanes4 sqrtLanes(Lanes4 v) {
#if defined(__SSE__)
    return _mm_sqrt_ps(v);
#else
    return Lanes4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])};
#endif
}

// Per lane: (x*x' + z*z') + (y*y' + w*w'), as dot4.
inline Lanes4 dotQuad(const Quad& a, const Quad& b) {
    return (a.x * b.x + a.z * b.z) + (a.y * b.y + a.w * b.w);
}

inline Lanes4 lengthQuad(const Quad& v) {
    return sqrtLanes(dotQuad(v, v));
}

// Per lane, as normalize4 and limitVector.
inline Quad normalizeQuad(const Quad& v) {
    const Lanes4 length = lengthQuad(v);
    return select(length > splat(1e-7f), v / length, Quad{});
}

inline Quad limitQuad(const Quad& v) {
    const Lanes4 length = lengthQuad(v);
    return select(length > splat(1.0f), v / length, v);
}

// Per lane, the larger and the smaller of two floats as the C library's fmax
// and fmin give them on this machine: when one is not a number, the other;
// otherwise the result of the SSE max and min instructions.
inline Lanes4 maxLanes(Lanes4 a, Lanes4 b) {
    Lanes4 r = a > b ? a : b;
    r = b != b ? a : r;
    return a != a ? b : r;
}

inline Lanes4 minLanes(Lanes4 a, Lanes4 b) {
    Lanes4 r = a < b ? a : b;
    r = b != b ? a : r;
    return a != a ? b : r;
}

} // namespace orvane
