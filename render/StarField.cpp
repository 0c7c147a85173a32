/*
 * Places each star in a random direction at a radius of 35 plus 110 times randUnit(), all sharing
 * one translucent pale blue.
 */
#include "render/StarField.h"

namespace orvane {

void generateStarField(StarField& stars, RandomSource& random) {
    for (StarVertex& star : stars) {
        const float radius = random.randUnit() * 110.0f + 35.0f;
        const Vec4 direction = random.randomDirection4();
        star.position = direction * radius;
        star.color[0] = 0.56f;
        star.color[1] = 0.68f;
        star.color[2] = 1.0f;
        star.color[3] = 0.35f;
    }
}

} // namespace orvane
