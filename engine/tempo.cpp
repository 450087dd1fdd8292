#include "tempo.h"

#include <algorithm>

#include "mixer.h"

namespace {

// The tick length is the tick rate rounded to single precision, then 1000 / rate
// × MixRate × 0.001 with a 64-bit significand at each step; that order of roundings
// decides the tempos whose exact quotient ends in one half. It is worked out here in
// exact integer arithmetic, so that no floating-point unit or compiler setting can
// change a result.

using u128 = unsigned __int128;

// The value sig × 2^exp.
struct Binary {
    u128 sig;
    int exp;
};

int BitWidth(u128 v) {
    auto high = static_cast<uint64_t>(v >> 64), low = static_cast<uint64_t>(v);
    if (high != 0) return 128 - __builtin_clzll(high);
    return low != 0 ? 64 - __builtin_clzll(low) : 0;
}

// Rounds sig × 2^exp to `bits` significant bits, ties to even. `sticky` says that
// a non-zero remainder below sig was already dropped.
Binary RoundToBits(u128 sig, int exp, int bits, bool sticky = false) {
    int drop = BitWidth(sig) - bits;
    if (drop <= 0) return {sig, exp};
    u128 kept = sig >> drop;
    u128 rest = sig & ((u128{1} << drop) - 1);
    u128 half = u128{1} << (drop - 1);
    if (rest > half || (rest == half && (sticky || (kept & 1)))) ++kept;
    if (BitWidth(kept) > bits) {
        kept >>= 1;
        ++drop;
    }
    return {kept, exp + drop};
}

constexpr int SingleBits = 24;
constexpr int ExtendedBits = 64;
// 0.2 and 0.001 as extended-precision constants.
constexpr Binary ExtendedFifth{0xCCCCCCCCCCCCCCCDull, -66};
constexpr Binary ExtendedThousandth{9444732965739290427ull, -73};

Binary MultiplyExtended(Binary a, Binary b) { return RoundToBits(a.sig * b.sig, a.exp + b.exp, ExtendedBits); }

int32_t TickFrames(int32_t bpm) {
    // Ticks per second, bpm × 2 × 0.2, stored in single precision.
    Binary rate = MultiplyExtended({static_cast<u128>(bpm) * 2, 0}, ExtendedFifth);
    rate = RoundToBits(rate.sig, rate.exp, SingleBits);
    // Milliseconds per tick, 1000 / rate; the rate's significand has at most 24 bits,
    // so 1000 × 2^100 over it keeps far more than 64 bits.
    constexpr int Shift = 100;
    u128 dividend = u128{1000} << Shift;
    Binary ms = RoundToBits(dividend / rate.sig, -Shift - rate.exp, ExtendedBits, dividend % rate.sig != 0);
    Binary frames = MultiplyExtended(MultiplyExtended(ms, {static_cast<u128>(MixRate), 0}), ExtendedThousandth);
    // To the nearest integer, ties to even.
    if (frames.exp >= 0) return static_cast<int32_t>(frames.sig << frames.exp);
    int drop = -frames.exp;
    if (drop > 127) return 0;
    u128 whole = frames.sig >> drop;
    u128 rest = frames.sig & ((u128{1} << drop) - 1);
    u128 half = u128{1} << (drop - 1);
    if (rest > half || (rest == half && (whole & 1))) ++whole;
    return static_cast<int32_t>(whole);
}

}  // namespace

void SetBPM(Player& player, int32_t bpm) {
    // A header tempo of 0 or below would give no tick length at all.
    if (bpm < 1) bpm = 125;
    player.bpm = bpm;
    const int32_t frames = player.rules.truncatedTickLength ? static_cast<int32_t>(int64_t{MixRate} * 5 / (2 * int64_t{bpm}))
                                                     : TickFrames(bpm);
    // Only tempos far beyond the header's 16 bits come out below one frame.
    player.samplesPerTick = std::max(frames, 1);
}
