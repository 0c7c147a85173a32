/*
 * Checks the neighbour grid, which buckets agents by 4-D cell: the cell a coordinate falls in, a
 * cell's hash and start slot, and the slot table where each occupied slot holds the head of a
 * chain of agent indices. Each fixture test scatters the swarm far apart, moves a few agents into
 * chosen cells, rebuilds, then looks cells up with findGridBucket and walks chains through
 * gridNext. A lookup passing true returns only a slot that already holds that cell, or null.
 * Passing false returns the free slot where the cell would go.
 */
#include "sim/NeighborGrid.h"
#include "sim/Swarm.h"

#include "tests/support/SwarmFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

namespace orvane {
namespace {

// These are fixed hashes and their start slots, where the slot is the hash masked with
// kGridSlotMask. The last two rows collide on purpose, and the fixture tests below rely on that
// shared slot 12996.
TEST(GridHash, KnownHashesAndStartSlots) {
    struct Case {
        std::int32_t x, y, z, w;
        std::uint32_t hash;
        std::uint32_t slot;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0u, 0u},
        {1, 0, 0, 0, 73856093u, 29789u},
        {0, 0, 0, 1, 2654435761u, 31153u},
        {-1, 0, 0, 0, 4221111203u, 2979u},
        {1, 1, 1, 1, 2676961988u, 12996u},
        {-1, -1, -1, -1, 2676961988u, 12996u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gridHash(c.x, c.y, c.z, c.w), c.hash) << c.x << c.y << c.z << c.w;
        EXPECT_EQ(gridHash(c.x, c.y, c.z, c.w) & kGridSlotMask, c.slot);
    }
}

// Cells are 12 wide and floor toward minus infinity: -0.0001 is in cell -1, -12.0 is still in -1
// and -12.0001 is in -2, while 12.0 starts cell 1.
TEST(GridCell, FloorsAtTheCellEdges) {
    const std::pair<float, std::int32_t> cases[] = {
        {-0.0001f, -1}, {-12.0f, -1}, {-12.0001f, -2}, {0.0f, 0}, {11.9999f, 0}, {12.0f, 1},
    };
    for (const auto& [coordinate, cell] : cases) {
        EXPECT_EQ(gridCell(coordinate), cell) << coordinate;
    }
}

class Grid : public ::testing::Test {
  protected:
    void SetUp() override { testing::scatterFarApart(swarm); }
    void rebuild() { grid.rebuildNeighborGrid(swarm.agents); }
    // The agents of a cell's chain, in chain order.
    std::vector<int> chain(const GridBucket* slot) const {
        std::vector<int> agents;
        // A chain ends at the first negative index.
        for (int f = slot->head; f >= 0; f = grid.gridNext(f)) {
            agents.push_back(f);
        }
        return agents;
    }
    Swarm swarm;
    NeighborGrid grid;
};

TEST_F(Grid, CollidingCellsGetTheirOwnSlots) {
    swarm.agents[0].position = {12.5f, 12.5f, 12.5f, 12.5f}; // cell (1, 1, 1, 1)
    swarm.agents[1].position = {-0.5f, -0.5f, -0.5f, -0.5f}; // cell (-1, -1, -1, -1)
    rebuild();
    GridBucket* a = grid.findGridBucket(1, 1, 1, 1, true);
    GridBucket* b = grid.findGridBucket(-1, -1, -1, -1, true);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Both cells start at slot 12996; the first one inserted takes it and the second probes on to
    // 12997.
    EXPECT_EQ(a - grid.slots().data(), 12996); // first in, first at the start slot
    EXPECT_EQ(b - grid.slots().data(), 12997);
    EXPECT_EQ(a->head, 0);
    EXPECT_EQ(b->head, 1);
}

TEST_F(Grid, EmptyCellIsNotFoundEvenWhereOthersProbedPast) {
    // Two cells share start slot 12996; a third cell whose start slot is 12997
    // finds that slot taken by the second and must still be reported empty.
    swarm.agents[0].position = {12.5f, 12.5f, 12.5f, 12.5f};
    swarm.agents[1].position = {-0.5f, -0.5f, -0.5f, -0.5f};
    rebuild();
    ASSERT_EQ(gridHash(-57, -16, -1, 7) & kGridSlotMask, 12997u);
    EXPECT_EQ(grid.findGridBucket(-57, -16, -1, 7, true), nullptr);
    EXPECT_EQ(grid.findGridBucket(0, 0, 0, 0, true), nullptr);
    // With false, the lookup walks past both taken slots and returns the free one at 12998, where
    // this cell would be placed.
    GridBucket* place = grid.findGridBucket(-57, -16, -1, 7, false);
    ASSERT_NE(place, nullptr);
    EXPECT_FALSE(place->occupied);
    EXPECT_EQ(place - grid.slots().data(), 12998);
}

TEST_F(Grid, ChainsListHigherIndicesFirst) {
    // At x 1.3, 2.0 and 1.7 all three agents fall in cell (0, 0, 0, 0), and the chain must list
    // them 10, 7, 3 whatever order the loop moved them in.
    for (int i : {3, 10, 7}) {
        swarm.agents[i].position = {1.0f + static_cast<float>(i) * 0.1f, 2.0f, 3.0f, 4.0f};
    }
    rebuild();
    const GridBucket* slot = grid.findGridBucket(0, 0, 0, 0, true);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(chain(slot), (std::vector<int>{10, 7, 3}));
}

TEST_F(Grid, OneOccupiedSlotPerDistinctCell) {
    rebuild(); // every agent elsewhere first: the next rebuild must leave nothing of this
    // Three agents per cell for a spread of cells, some negative.
    for (int i = 0; i < kAgentCount; ++i) {
        // Agents 3k to 3k+2 share a base. For example, i = 0 to 2 give x -899 and y 900, which are
        // cells -75 and 75. With z 5 and w 0 to 2 all in cell 0, each triple shares one cell.
        const float base = static_cast<float>(i / 3) * 12.0f - 900.0f;
        swarm.agents[i].position = {base + 1.0f, -base, 5.0f, static_cast<float>(i % 3)};
    }
    rebuild();
    std::set<std::tuple<int, int, int, int>> cells;
    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell c = gridCellOf(swarm.agents[i].position);
        cells.insert({c.x, c.y, c.z, c.w});
    }
    int occupied = 0;
    for (const GridBucket& slot : grid.slots()) {
        occupied += slot.occupied ? 1 : 0;
    }
    // This counts every occupied slot in the table, so a slot left over from the first rebuild, or
    // a cell stored twice, makes the count too high.
    EXPECT_EQ(occupied, static_cast<int>(cells.size()));
    // Every agent is in the chain of its own cell.
    for (int i = 0; i < kAgentCount; ++i) {
        const GridCell c = gridCellOf(swarm.agents[i].position);
        const GridBucket* slot = grid.findGridBucket(c.x, c.y, c.z, c.w, true);
        ASSERT_NE(slot, nullptr);
        const std::vector<int> agents = chain(slot);
        EXPECT_NE(std::find(agents.begin(), agents.end(), i), agents.end()) << i;
    }
}

} // namespace
} // namespace orvane
