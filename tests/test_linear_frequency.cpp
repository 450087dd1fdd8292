// The linear-scale frequency, looked up in a table over the audible range and
// beyond, must give the very integer the extended-precision exponential gives:
// every pitch from far below 1 Hz to past the int32 limit, including the one whose
// frequency is an exact half (8363 / 2 = 4181.5, to the even 4182).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "modulation.h"
#include "song.h"
#include "support.h"

namespace {

// 8363 × 2^(pitch / 768) in extended precision, rounded, saturated as the hardware
// conversion does.
int32_t Exponential(int64_t pitch) {
    const double frequency = 8363 * FloatPow(2.0, static_cast<double>(pitch) * (1.0 / 768));
    if (!(frequency < 2147483647.5)) return INT32_MIN;
    return RoundToInt(frequency);
}

TEST(LinearFrequency, EveryPitchRoundsAsTheExponentialDoes) {
    Song song{};
    song.flags = 1;
    int64_t differing = 0;
    for (int64_t pitch = -20000; pitch <= 20000; ++pitch) {
        const int32_t expected = Exponential(pitch);
        // The pitch is 4608 - period + periodDelta: reach it through either.
        const int32_t byPeriod = PeriodFrequency(song, static_cast<int32_t>(4608 - pitch), 0);
        const int32_t byDelta = PeriodFrequency(song, 4608, static_cast<int32_t>(pitch));
        if (byPeriod != expected || byDelta != expected) {
            if (++differing <= 5) ADD_FAILURE() << "pitch " << pitch << ": " << byPeriod << " / " << byDelta
                                                << ", expected " << expected;
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
