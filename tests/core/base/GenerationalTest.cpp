/*
 * Checks a slot table that hands out ids made of an index and a generation. Removing a value frees
 * its slot for the next Add, which raises the generation so that older ids to the same index find
 * nothing. A slot that has used up its generations is given up, because starting over would bring
 * old ids back to life.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/base/Generational.h"

namespace kx {
namespace {

// Never defined: it only makes TestId a type of its own.
struct TestTag;
using TestId = GenerationalId<TestTag>;

TEST(GenerationalSlots, AFreedSlotIsReusedUnderANewGenerationAndTheOldIdReadsEmpty) {
    GenerationalSlots<TestId, std::string> slots;
    const TestId first = slots.Add("first");
    const TestId other = slots.Add("other");
    ASSERT_TRUE(slots.Remove(first));
    EXPECT_EQ(slots.Get(first), nullptr);

    const TestId second = slots.Add("second");
    EXPECT_EQ(second.index, first.index) << "the freed slot is taken first";
    EXPECT_NE(second.generation, first.generation);
    EXPECT_EQ(slots.Get(first), nullptr) << "the old id must not reach the newcomer";
    EXPECT_FALSE(slots.Remove(first)) << "nor remove it";
    ASSERT_NE(slots.Get(second), nullptr);
    EXPECT_EQ(*slots.Get(second), "second");
    EXPECT_EQ(*slots.Get(other), "other");
    // The live ones are "other" and "second"; the reused slot counts once.
    EXPECT_EQ(slots.LiveCount(), 2u);
}

TEST(GenerationalSlots, NullAndForeignIdsReachNothing) {
    GenerationalSlots<TestId, int> slots;
    const TestId live = slots.Add(7);
    // Each id misses for a different reason, and both lookup and removal must refuse it without
    // touching the live value.
    const TestId cases[] = {
        TestId{},                                 // null
        TestId{live.index, 0},                    // the live slot, generation zero
        TestId{live.index, live.generation + 1},  // a generation the slot has not had yet
        TestId{live.index + 5, 1},                // past the end of the table
    };
    for (const TestId& id : cases) {
        SCOPED_TRACE(id.Text());
        EXPECT_FALSE(slots.Contains(id));
        EXPECT_FALSE(slots.Remove(id));
    }
    EXPECT_TRUE(TestId{}.IsNull());
    EXPECT_FALSE(live.IsNull());
    EXPECT_EQ(*slots.Get(live), 7);
    // Packing must keep both the index and the generation, or the restored id would differ.
    EXPECT_EQ(TestId::FromPacked(live.Packed()), live);
}

// A generation one byte wide, so its wrap can be reached in a test.
struct SmallId {
    // The table takes an id type with these two members and follows the width of its generation.
    uint32_t index = 0;
    uint8_t generation = 0;
};

TEST(GenerationalSlots, ASlotWhoseGenerationWouldWrapIsRetiredNotReused) {
    GenerationalSlots<SmallId, int> slots;
    SmallId id = slots.Add(0);
    const uint32_t index = id.index;
    // The first Add gave generation 1 and each round adds one, so i = 1 yields 2 and i = 254
    // yields 255, the last value a byte holds.
    for (int i = 1; i < 255; ++i) {
        ASSERT_TRUE(slots.Remove({id.index, id.generation}));
        id = slots.Add(i);
        ASSERT_EQ(id.index, index);
    }
    ASSERT_EQ(id.generation, 255);
    ASSERT_TRUE(slots.Remove({id.index, id.generation}));
    const SmallId next = slots.Add(1000);
    EXPECT_NE(next.index, index) << "reusing it would hand out generation 1 again";
    // The counter is a byte too: it runs from 1 to 255, wraps to 0 and so ends the loop after
    // every generation the slot has had.
    for (uint8_t old = 1; old != 0; ++old) EXPECT_FALSE(slots.Contains({index, old}));
    EXPECT_EQ(*slots.Get(next), 1000);
}

}  // namespace
}  // namespace kx
