// The swarm's fixed numbers, each with its unit, and its behaviour flags.
// Lengths are in space units, times in simulated seconds, speeds in space
// units per simulated second. The step, the reset, the plain reference step
// and the tests all read them from here. Each keeps the exact type and value
// of the literal it names (a float stays a float, a double a double), so the
// arithmetic that uses it rounds exactly as before.
#pragma once

#include <cstdint>

namespace orvane {

// The swarm.
inline constexpr int kAgentCount = 500;
inline constexpr float kAgentCountAsFloat = 500.0f; // the divisor of the step centroid
static_assert(kAgentCountAsFloat == static_cast<float>(kAgentCount));

// One bit per steering rule, in the order the rules are added up.
enum MovementFlag : std::uint64_t {
    MovementSeparation = 0x01,
    MovementAlignment = 0x02,
    MovementCohesion = 0x04,
    MovementFollowLeader = 0x08,
    MovementFollowPartner = 0x10,
    MovementCentroidPull = 0x20,
    MovementOriginPull = 0x40,
    MovementDisturbance = 0x80,
};
inline constexpr float kMovementRuleCountAsFloat = 8.0f; // scales a draw to a rule bit
inline constexpr std::uint64_t kStartingMovementFlags = MovementSeparation | MovementAlignment |
                                                        MovementFollowLeader |
                                                        MovementFollowPartner | MovementOriginPull;
// The rules that need the neighbour grid.
inline constexpr std::uint64_t kNeighborRules =
    MovementSeparation | MovementAlignment | MovementCohesion;
inline constexpr std::uint64_t kAllMovementRules = kNeighborRules | MovementFollowLeader |
                                                   MovementFollowPartner | MovementCentroidPull |
                                                   MovementOriginPull | MovementDisturbance;
static_assert(kStartingMovementFlags == 0x5B && kNeighborRules == 0x07 &&
              kAllMovementRules == 0xFF);

// Neighbours: another agent within 12 (inclusive) is a neighbour; within 4
// (exclusive) it pushes; closer than 0.001 the pair counts as coincident.
// Distances are compared as squares.
inline constexpr float kNeighborRadius = 12.0f;
inline constexpr float kNeighborRadiusSquared = 144.0f;
inline constexpr float kSeparationRadiusSquared = 16.0f;
inline constexpr float kCoincidentDistanceSquared = 0.000001f;
inline constexpr float kCohesionGain = 0.33333334f; // 1/3 as a float

// Following an agent: aim at the target's velocity plus its offset / 6 s,
// at most 4 fast. The leader chases its target at 2.2.
inline constexpr float kFollowLeadSeconds = 6.0f;
inline constexpr float kFollowMaxSpeed = 4.0f;
inline constexpr float kLeaderChaseSpeed = 2.2f;

// The soft pulls: nothing within the radius, full strength a width beyond.
inline constexpr float kCentroidPullRadius = 12.0f;
inline constexpr float kCentroidPullWidth = 12.0f;
inline constexpr float kOriginPullRadius = 25.0f;
inline constexpr float kOriginPullWidth = 20.0f;

// The disturbance: lives 15 s, eases in and out over 3 s, pushes fully within
// 30 and not at all from 60, rides 4 units a second through the centroid
// (passing it half-way through its life), and the next may start 15 to 30 s
// after one started.
inline constexpr double kDisturbanceLifetime = 15.0;
inline constexpr double kDisturbanceEaseSeconds = 3.0;
inline constexpr double kDisturbanceMidAge = 7.5;
inline constexpr float kDisturbanceSpeed = 4.0f;
inline constexpr float kDisturbanceReach = 60.0f;
inline constexpr double kDisturbanceCountdownMin = 15.0;
inline constexpr double kDisturbanceCountdownSpread = 15.0;

// Behaviour modes: one rule bit flips every 40 s.
inline constexpr double kModeTogglePeriod = 40.0;

// The leader's target stays within 6 of the origin in every component.
inline constexpr float kLeaderPathAmplitude = 6.0f;

// Motion: sub-steps of at most 0.05 s; speeds held in [1.5, 4]; the smallest
// turning radius is 20 x turnRadiusScale and the steering gain
// 2.5 x accelerationScale; a velocity shorter than 1e-7 has no heading.
inline constexpr float kMaxSubStepSeconds = 0.05f;
inline constexpr float kMinSpeed = 1.5f;
inline constexpr float kMaxSpeed = 4.0f;
inline constexpr float kTurnRadiusPerScale = 20.0f;
inline constexpr float kAccelerationPerScale = 2.5f;
inline constexpr float kHeadingMinSpeed = 1e-7f;

// The reset: positions in [-18, 18) per component, speeds 1.5 + [0, 2.5),
// per-agent scales 0.2 + [0, 1.6), leader rates (0.6 + [0, 0.8)) x 0.12.
inline constexpr float kResetHalfExtent = 18.0f;
inline constexpr float kResetMinSpeed = 1.5f;
inline constexpr float kResetSpeedSpread = 2.5f;
inline constexpr float kResetScaleMin = 0.2f;
inline constexpr float kResetScaleSpread = 1.6f;
inline constexpr float kLeaderRateFactorMin = 0.6f;
inline constexpr float kLeaderRateFactorSpread = 0.8f;
inline constexpr float kLeaderRateUnit = 0.12f; // radians per simulated second
inline constexpr double kPi = 3.141592653589793;

} // namespace orvane
