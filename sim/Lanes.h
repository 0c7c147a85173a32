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

// One bit per lane whose mask is set, lane 0 lowest.
inline unsigned laneBits(Mask4 mask) {
#if defined(__SSE__)
    return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(mask)));
#else
    return (mask[0] & 1u) | (mask[1] & 2u) | (mask[2] & 4u) | (mask[3] & 8u);
#endif
}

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
