/*
 * Drives a debouncer through a fake clock, so its 800 ms window passes without real waiting and
 * both sides of its edge can be hit exactly.
 */
#include "shared/common/utils/debouncer.h"

#include "kit/clock.h"

#include <gtest/gtest.h>

class DebouncerTest : public ::testing::Test {
protected:
    void SetUp() override { kit::Clock::setInstance(&clock); }
    // The clock is a member of the fixture and dies with it, so the global pointer must be cleared
    // before that.
    void TearDown() override { kit::Clock::setInstance(nullptr); }
    kit::FakeClock clock;
};

TEST_F(DebouncerTest, FirstCallOfABurstActsAndTheNextOnesWithin800MsAreDropped) {
    Debouncer debouncer;
    int runs = 0;
    debouncer.call([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    clock.advance(100);
    debouncer.call([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    clock.advance(700);  // 800 ms after the first call: armed again
    debouncer.call([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    clock.advance(100);  // the dropped call did not restart the window
    debouncer.call([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    clock.advance(800);
    debouncer.call([&] { ++runs; });
    EXPECT_EQ(runs, 3);
}

TEST_F(DebouncerTest, CancelRearmsAtOnce) {
    Debouncer debouncer;
    int runs = 0;
    debouncer.call([&] { ++runs; });
    debouncer.cancel();
    // This call runs and opens a new window, so the debouncer stays unarmed until 800 ms later.
    debouncer.call([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(debouncer.isArmed());
    clock.advance(800);
    EXPECT_TRUE(debouncer.isArmed());
}
