// The balance of a tune's parts, measured on renders of some of its channels (the
// engine's audible-channel mask, as `tunecrate-cli render --solo` uses it): the
// melody against the rest, the drums and the bass against the mix, the spread of
// the energy over five frequency bands, and the join where the loop comes round.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "loudness.h"
#include "score.h"

struct Song;

namespace compose {

using loudness::LoudnessFigures;
using loudness::LoudnessMeter;

// Band edges in Hz: below 63, 63-250, 250-4000, 4000-8000, above 8000.
constexpr int BandCount = 5;
extern const double BandEdges[BandCount - 1];

struct PartFigures {
    LoudnessFigures mix;  // one pass of the full mix
    // Loudness differences in LU over the 400 ms blocks where the part sounds (its own
    // gates, as the integrated loudness gates them); NaN where the score names no such part.
    double melodyOverRest = NAN;
    double drumsUnderMix = NAN;
    double bassUnderMix = NAN;
    // Each band's share of one pass's energy (both sides, unweighted), in dB.
    double bandsDb[BandCount] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // Pass 2's first 2 s against pass 1's last 2 s (K-weighted), and the largest
    // step between two adjacent 400 ms blocks whose boundary lies within 0.5 s of the
    // join (signed; the largest in size).
    double joinDb = NAN;
    double joinJumpDb = NAN;
    // Each sustained channel's deepest dip at a note change: the lowest level (23 ms
    // windows) within 300 ms after a note takes over from a sounding one (or until the
    // channel's next note or key-off) against its level over the 100 ms before, in dB
    // (0 or below), from a render of the channel alone. Changes where the channel was
    // near silent before (20 dB under its mean) do not count. `heldDb` is the same
    // measure halfway through the long notes, where nothing starts: the sound's own
    // movement, which a dip at a change is read against.
    struct Dip {
        int channel = 0;  // 1-based
        double db = 0.0;
        double atSeconds = 0.0;  // where the deepest dip's note starts
        double heldDb = 0.0;
        int changes = 0;  // note changes weighed
    };
    std::vector<Dip> sustainedDips;
};

// One pass from the song's start (and 3 s of the second), rendered once in full and
// once for each part named (the melody, everything but the melody, the drums, the bass,
// each sustained channel).
PartFigures MeasureParts(const Song& song, const PartChannels& parts);

// "-16.0 LUFS, side/mid -12.0 dB, peak -1.0 dBFS; melody +1.2 LU over the rest, drums -4.0 LU, bass -6.1 LU; bands ... dB; join +0.4 dB, jump -1.1 dB;
// dips 6 -0.4 dB at 12.3 s, 7 ..."
std::string FormatParts(const PartFigures& figures);

}  // namespace compose
