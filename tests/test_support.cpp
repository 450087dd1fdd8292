// The engine's memory and maths helpers.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "support.h"

namespace {

// The block holds the product of the two arguments, 100 × 3 = 300 bytes, every one zero, and is
// handed back through MemFree.
TEST(MemAllocZeroed, GivesZeroedBlocks) {
    auto* block = static_cast<uint8_t*>(MemAllocZeroed(100, 3));
    ASSERT_NE(block, nullptr);
    for (int k = 0; k < 300; ++k) EXPECT_EQ(block[k], 0) << k;
    MemFree(block);
}

// A zero or negative factor on either side gives nullptr. Two negatives are not multiplied into a
// positive size, so -2 × -3 gives no block of 6.
TEST(MemAllocZeroed, GivesNoneForZeroOrNegativeRequests) {
    const int64_t cases[][2] = {{0, 1}, {1, 0}, {0, 0}, {-1, 4}, {4, -1}, {-2, -3}};
    for (const auto& c : cases) EXPECT_EQ(MemAllocZeroed(c[0], c[1]), nullptr) << c[0] << " x " << c[1];
}

// Both kinds of request end the program. INT64_MAX × 2 is beyond the int64 range, and INT64_MAX /
// 4 × 2 fits in the range but cannot be allocated.
TEST(MemAllocZeroedDeathTest, RequestsThatCannotBeMetEndTheProgram) {
    // No caller tests for none after a non-zero request, so there must never be one.
    EXPECT_DEATH(MemAllocZeroed(INT64_MAX, 2), "out of memory");
    // The empty pattern accepts any death message. Only the first case pins the text.
    EXPECT_DEATH(MemAllocZeroed(INT64_MAX / 4, 2), "");
}

// Passing nullptr must return without a crash.
TEST(MemFree, AcceptsNone) { MemFree(nullptr); }

// The function returns the destination, as memcpy does. Only the requested 4 bytes move, so the
// fifth byte of `to` stays 0.
TEST(MemCopy, CopiesAndGivesTheDestination) {
    uint8_t from[5] = {1, 2, 3, 4, 5};
    uint8_t to[5] = {};
    EXPECT_EQ(MemCopy(to, from, 4), to);
    const uint8_t want[5] = {1, 2, 3, 4, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(to[k], want[k]) << k;
    // Nothing to copy: no pointer is touched.
    EXPECT_EQ(MemCopy(nullptr, nullptr, 0), nullptr);
}

// Only the low byte of the value is used: 0x1A5 fills with 0xA5. Byte 5, just past the count, must
// stay 0.
TEST(MemFill, FillsWithTheLowEightBitsAndGivesTheDestination) {
    uint8_t bytes[6] = {};
    EXPECT_EQ(MemFill(bytes, 0x1A5, 5), bytes);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(bytes[k], 0xA5) << k;
    EXPECT_EQ(bytes[5], 0);
    EXPECT_EQ(MemFill(nullptr, 7, 0), nullptr);
}

// Ties go to the even neighbour (2.5 → 2, 3.5 → 4). A value whose rounded result falls outside
// int32 gives INT32_MIN, and so do ±infinity and NaN.
TEST(RoundToInt, RoundsHalvesToEven) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int32_t want;
    };
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999999999999996, 2},
        {2.5000000000000004, 3},
        {-2.5000000000000004, -3},
        {0.49999999999999994, 0},
        {1e-300, 0},
        {1837.5, 1838},
        {787.5, 788},
        {2147483646.5, 2147483646},
        {2147483647.0, 2147483647},
        {2147483647.4, 2147483647},
        {2147483647.5, INT32_MIN},  // rounds to 2^31, which does not fit
        {-2147483648.0, INT32_MIN},
        {-2147483648.5, INT32_MIN},  // rounds to the even -2^31, which fits
        {-2147483647.5, -2147483648},
        {-2147483648.6, INT32_MIN},
        {4294967296.0, INT32_MIN},
        {1e300, INT32_MIN},
        {-1e300, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {nan, INT32_MIN},
    };
    // Printing in hexfloat shows the exact double, which tells apart the cases a hair either side
    // of a half.
    for (const Case& c : cases) EXPECT_EQ(RoundToInt(c.x), c.want) << std::hexfloat << c.x;
}

// Under every rounding mode the result is the same half-to-even one. The mode in force is left as
// it was.
TEST(RoundToInt, IgnoresAndKeepsTheFloatingPointRoundingMode) {
    const int saved = std::fegetround();
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        EXPECT_EQ(RoundToInt(2.5), 2) << mode;
        EXPECT_EQ(RoundToInt(3.5), 4) << mode;
        EXPECT_EQ(RoundToInt(-2.5), -2) << mode;
        EXPECT_EQ(RoundToInt(2.6), 3) << mode;
        EXPECT_EQ(RoundToInt(-2.6), -3) << mode;
        EXPECT_EQ(std::fegetround(), mode);
    }
    // Putting back the saved mode keeps later tests from running under a changed rounding mode.
    std::fesetround(saved);
}

TEST(FloatAbs, GivesTheMagnitude) {
    EXPECT_EQ(FloatAbs(-3.25), 3.25);
    EXPECT_EQ(FloatAbs(3.25), 3.25);
    // Negative zero becomes positive zero. An equality check cannot see the sign, so the test
    // checks it with signbit.
    EXPECT_FALSE(std::signbit(FloatAbs(-0.0)));
}

// The argument is in radians: π/6 gives 0.5.
TEST(FloatSin, TakesRadians) {
    EXPECT_EQ(FloatSin(0.0), 0.0);
    EXPECT_DOUBLE_EQ(FloatSin(std::numbers::pi / 2), 1.0);
    EXPECT_DOUBLE_EQ(FloatSin(std::numbers::pi / 6), 0.5);
    EXPECT_DOUBLE_EQ(FloatSin(-std::numbers::pi / 2), -1.0);
}

TEST(FloatPow, IsTwoToTheYTimesLog2X) {
    struct Case {
        double x, y, want;
    };
    const Case cases[] = {
        {2.0, 10.0, 1024.0}, {2.0, -1.0, 0.5},  {2.0, 0.0, 1.0},   {8.0, 1.0 / 3.0, 2.0},
        {4.0, 0.5, 2.0},     {1.0, 123.0, 1.0}, {10.0, 3.0, 1000.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(FloatPow(c.x, c.y), c.want) << c.x << " ^ " << c.y;
    // Exact powers of two stay exact: the pitch code compares them.
    for (int e = -20; e <= 20; ++e) EXPECT_EQ(FloatPow(2.0, e), std::ldexp(1.0, e)) << e;
    // A semitone step of the linear frequency table.
    EXPECT_NEAR(FloatPow(2.0, 1.0 / 12.0), 1.0594630943592953, 1e-15);
    // A negative non-integer exponent stays within 1e-15 of std::pow.
    EXPECT_NEAR(FloatPow(2.0, -4.3), std::pow(2.0, -4.3), 1e-15);
}

}  // namespace
