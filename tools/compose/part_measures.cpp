#include "part_measures.h"

#include <algorithm>
#include <complex>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "loudness.h"
#include "playlength.h"
#include "render.h"

namespace compose {

const double BandEdges[BandCount - 1] = {63.0, 250.0, 4000.0, 8000.0};

namespace {

constexpr double Rate = MixRate;
constexpr int64_t Second = MixRate;
constexpr double Pi = 3.14159265358979323846;
constexpr size_t FftSize = 8192;  // 5.4 Hz a bin: the 63 Hz edge falls between bins 11 and 12

double Level(double meanSquare) { return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10(meanSquare) : -HUGE_VAL; }

// Renders frames [0, frames) of the song with only the channels in `audible` heard.
void Render(const Song& song, uint32_t audible, int64_t frames,
            const std::function<void(const float* mix, int64_t first, int32_t count)>& onBlock) {
    std::vector<float> mix(2 * static_cast<size_t>(RenderBlockFrames));
    std::vector<uint32_t> pcm(RenderBlockFrames);
    const auto player = std::make_unique<Player>();
    player->mixer.audibleChannels = audible;
    StartRender(*player, song);
    for (int64_t done = 0; done < frames; done += RenderBlockFrames) {
        RenderSongBlock(*player, mix.data(), pcm.data(), RenderBlockFrames);
        onBlock(mix.data(), done, static_cast<int32_t>(std::min<int64_t>(RenderBlockFrames, frames - done)));
    }
    EndRender(*player);
}

std::vector<double> StepEnergies(const Song& song, uint32_t audible, int64_t frames) {
    LoudnessMeter meter(Rate);
    Render(song, audible, frames, [&](const float* mix, int64_t, int32_t count) { meter.Add(mix, static_cast<size_t>(count)); });
    return meter.StepEnergies();
}

// Mean square of each 400 ms block (four steps), one block a step.
std::vector<double> Blocks(const std::vector<double>& steps, double stepFrames) {
    std::vector<double> blocks;
    for (size_t i = 0; i + 4 <= steps.size(); ++i)
        blocks.push_back((steps[i] + steps[i + 1] + steps[i + 2] + steps[i + 3]) / (4.0 * stepFrames));
    return blocks;
}

// The part's loudness against the other render's over the blocks where the part
// passes the integrated measure's gates (-70 LUFS, then 10 LU under its mean).
double PartAgainst(const std::vector<double>& part, const std::vector<double>& other) {
    const size_t n = std::min(part.size(), other.size());
    auto meanAbove = [&](double gate) {
        double sum = 0.0;
        size_t count = 0;
        for (size_t i = 0; i < n; ++i)
            if (Level(part[i]) > gate) sum += part[i], ++count;
        return count ? sum / static_cast<double>(count) : 0.0;
    };
    const double gate = std::max(-70.0, Level(meanAbove(-70.0)) - 10.0);
    double p = 0.0, o = 0.0;
    for (size_t i = 0; i < n; ++i)
        if (Level(part[i]) > gate) p += part[i], o += other[i];
    return p > 0.0 && o > 0.0 ? 10.0 * std::log10(p / o) : NAN;
}

void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * Pi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Hann windows overlapping by half, which sum to a constant; left in the real part
// and right in the imaginary part of one transform, separated by symmetry.
class BandMeter {
public:
    BandMeter() : window_(FftSize), buffer_(2 * FftSize) {
        for (size_t i = 0; i < FftSize; ++i) window_[i] = 0.5 - 0.5 * std::cos(2.0 * Pi * static_cast<double>(i) / FftSize);
    }
    void Add(const float* frames, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            buffer_[filled_++] = frames[2 * i];
            buffer_[filled_++] = frames[2 * i + 1];
            if (filled_ == buffer_.size()) {
                Transform();
                std::copy(buffer_.begin() + FftSize, buffer_.end(), buffer_.begin());
                filled_ = FftSize;
            }
        }
    }
    void Shares(double* db) const {
        double total = 0.0;
        for (double e : energy_) total += e;
        for (int b = 0; b < BandCount; ++b) db[b] = total > 0.0 && energy_[b] > 0.0 ? 10.0 * std::log10(energy_[b] / total) : -HUGE_VAL;
    }

private:
    void Transform() {
        std::vector<std::complex<double>> a(FftSize);
        for (size_t i = 0; i < FftSize; ++i) a[i] = {buffer_[2 * i] * window_[i], buffer_[2 * i + 1] * window_[i]};
        Fft(a);
        for (size_t k = 1; k < FftSize / 2; ++k) {
            const std::complex<double> x = a[k], y = std::conj(a[FftSize - k]);
            const double power = std::norm((x + y) * 0.5) + std::norm((x - y) * 0.5);  // left + right
            const double hz = static_cast<double>(k) * Rate / FftSize;
            int band = 0;
            while (band < BandCount - 1 && hz >= BandEdges[band]) ++band;
            energy_[band] += power;
        }
    }
    std::vector<double> window_, buffer_;
    size_t filled_ = 0;
    double energy_[BandCount] = {};
};

// The deepest dip of one channel at its note changes over one pass, from a render of
// it alone in short blocks: the row ticks are found from the player's row between
// blocks, each note's start moved by its note delay (EDx).
PartFigures::Dip SustainedDip(const Song& song, int channel, int64_t pass) {
    const int64_t frames = pass + Second;
    constexpr int32_t Step = 128;         // frames a block: 2.9 ms
    constexpr int32_t WindowSteps = 8;    // 23 ms of level, a few cycles of a low pad
    constexpr int64_t Before = Second / 10, After = Second * 3 / 10, Guard = Second / 100;
    std::vector<float> mix(2 * Step);
    std::vector<uint32_t> pcm(Step);
    std::vector<double> steps;  // energy of each block
    struct Event {
        int64_t frame;
        bool note;  // a note starts; otherwise the key is released or the note cut
    };
    std::vector<Event> events;
    const auto player = std::make_unique<Player>();
    player->mixer.audibleChannels = uint32_t{1} << channel;
    StartRender(*player, song);
    int32_t order = -1, row = -1;
    for (int64_t done = 0; done < frames; done += Step) {
        const int32_t samplesPerTick = player->samplesPerTick;
        RenderSongBlock(*player, mix.data(), pcm.data(), Step);
        double energy = 0.0;
        for (int32_t i = 0; i < 2 * Step; ++i) energy += static_cast<double>(mix[i]) * mix[i];
        steps.push_back(energy);
        if (player->order == order && player->row == row) continue;
        order = player->order;
        row = player->row;
        if (order < 0 || order >= song.songLength) continue;
        const Pattern& pattern = song.patterns[song.orders[order]];
        if (pattern.notes == nullptr || row < 0 || row >= pattern.rowCount) continue;
        const PatternNote& cell = pattern.notes[static_cast<size_t>(row) * static_cast<size_t>(song.channelCount) + static_cast<size_t>(channel)];
        const bool delayed = cell.effect == 0x0E && (cell.param >> 4) == 0x0D;
        const int64_t at = done + (delayed ? int64_t{cell.param & 15} * samplesPerTick : 0);
        const bool cut = cell.effect == 0x0E && (cell.param >> 4) == 0x0C;
        if (cell.note >= 1 && cell.note <= 96) events.push_back({at, true});
        else if (cell.note == KeyOffNote || cut || cell.effect == 0x14) events.push_back({at, false});
    }
    EndRender(*player);

    // Mean square of each whole window, by the block it starts at.
    const size_t windows = steps.size() >= WindowSteps ? steps.size() - WindowSteps + 1 : 0;
    std::vector<double> level(windows, 0.0);
    double sum = 0.0;
    for (size_t i = 0; i < steps.size(); ++i) {
        sum += steps[i];
        if (i >= WindowSteps) sum -= steps[i - WindowSteps];
        if (i + 1 >= WindowSteps) level[i + 1 - WindowSteps] = sum / (2.0 * Step * WindowSteps);
    }
    auto mean = [&](int64_t from, int64_t to) {
        const size_t first = static_cast<size_t>(std::max<int64_t>(from, 0) / Step);
        const size_t last = std::min(steps.size(), static_cast<size_t>(std::max<int64_t>(to, 0) / Step));
        if (last <= first) return static_cast<double>(NAN);
        double total = 0.0;
        for (size_t i = first; i < last; ++i) total += steps[i];
        return total / (2.0 * Step * static_cast<double>(last - first));
    };
    double loud = 0.0;
    size_t sounding = 0;
    for (double l : level)
        if (l > 0.0) loud += l, ++sounding;
    PartFigures::Dip dip;
    dip.channel = channel + 1;
    if (sounding == 0) return dip;
    const double gate = loud / static_cast<double>(sounding) * 0.01;  // 20 dB under its mean
    // The lowest window from `at` until 300 ms later or `end`, against the lower of the
    // 100 ms before `at` and the level it settles at in the 300 ms after that (a step to
    // a new level, a fade, is no dip); NaN where the part was near silent before or the
    // span holds no whole window.
    auto dipAt = [&](int64_t at, int64_t end) -> double {
        double reference = mean(at - Guard - Before, at - Guard);
        if (std::isnan(reference) || reference < gate) return NAN;
        if (end - (at + After) >= Before) reference = std::min(reference, mean(at + After, std::min(end, at + 2 * After)));
        const int64_t until = std::min(end, at + After);
        double lowest = HUGE_VAL;
        for (size_t i = static_cast<size_t>(at / Step); i < level.size() && static_cast<int64_t>(i + WindowSteps) * Step <= until + Step; ++i)
            lowest = std::min(lowest, level[i]);
        if (lowest == HUGE_VAL) return NAN;
        if (!(reference > 0.0)) return 0.0;
        return lowest > 0.0 ? std::min(0.0, 10.0 * std::log10(lowest / reference)) : -HUGE_VAL;
    };
    // A note after a key-off or a cut starts afresh: only a note that takes over from a
    // sounding one is a change. The render runs a second past the pass, so that the
    // change where the loop comes round counts.
    for (size_t e = 1; e < events.size() && events[e].frame <= pass; ++e) {
        if (!events[e].note || !events[e - 1].note) continue;
        const int64_t at = events[e].frame;
        const int64_t end = e + 1 < events.size() ? events[e + 1].frame : frames;
        const double db = dipAt(at, end);
        if (!std::isnan(db)) {
            ++dip.changes;
            if (db < dip.db) dip.db = db, dip.atSeconds = static_cast<double>(at) / Rate;
        }
        // Halfway through a long note nothing starts: there the sound's own movement
        // (a chorus beating, a slow envelope) gives the same figure.
        const int64_t half = (events[e - 1].frame + at) / 2;
        if (at - events[e - 1].frame >= 2 * (Before + After)) {
            const double held = dipAt(half, at);
            if (!std::isnan(held)) dip.heldDb = std::min(dip.heldDb, held);
        }
    }
    return dip;
}

}  // namespace

PartFigures MeasureParts(const Song& song, const PartChannels& parts) {
    PartFigures f;
    const int64_t pass = MeasurePlayLength(song, 1, int64_t{3600} * Second);
    if (pass <= 4 * Second) return f;
    const double stepFrames = Rate / 10;

    // The full mix: pass 1 for the bands and the parts, and 3 s either side of the join
    // on a meter of its own, whose steps line up with the join.
    LoudnessMeter whole(Rate), join(Rate);
    BandMeter bands;
    const int64_t joinFrom = pass - 3 * Second;
    Render(song, AllChannelsAudible, pass + 3 * Second, [&](const float* mix, int64_t first, int32_t count) {
        const int32_t inPass = static_cast<int32_t>(std::clamp<int64_t>(pass - first, 0, count));
        whole.Add(mix, static_cast<size_t>(inPass));
        bands.Add(mix, inPass);
        const int32_t skip = static_cast<int32_t>(std::clamp<int64_t>(joinFrom - first, 0, count));
        join.Add(mix + 2 * skip, static_cast<size_t>(count - skip));
    });
    bands.Shares(f.bandsDb);
    f.mix = whole.Result();
    const std::vector<double> mix = Blocks(whole.StepEnergies(), stepFrames);

    const std::vector<double>& around = join.StepEnergies();  // 60 steps, the join after the 30th
    if (around.size() >= 60) {
        auto level = [&](size_t from, size_t to) {
            double sum = 0.0;
            for (size_t i = from; i < to; ++i) sum += around[i];
            return Level(sum / (static_cast<double>(to - from) * stepFrames));
        };
        f.joinDb = level(30, 50) - level(10, 30);
        f.joinJumpDb = 0.0;
        for (size_t b = 25; b <= 35; ++b) {
            const double jump = level(b, b + 4) - level(b - 4, b);
            if (std::fabs(jump) > std::fabs(f.joinJumpDb)) f.joinJumpDb = jump;
        }
    }

    const uint32_t all = song.channelCount >= 32 ? AllChannelsAudible : (uint32_t{1} << song.channelCount) - 1;
    auto blocksOf = [&](uint32_t channels) { return Blocks(StepEnergies(song, channels, pass), stepFrames); };
    if (parts.melody & all)
        f.melodyOverRest = PartAgainst(blocksOf(parts.melody), blocksOf(all & ~parts.melody));
    if (parts.drums & all) f.drumsUnderMix = PartAgainst(blocksOf(parts.drums), mix);
    if (parts.bass & all) f.bassUnderMix = PartAgainst(blocksOf(parts.bass), mix);
    for (int c = 0; c < song.channelCount && c < 32; ++c)
        if (parts.sustained & all & (uint32_t{1} << c)) f.sustainedDips.push_back(SustainedDip(song, c, pass));
    return f;
}

std::string FormatParts(const PartFigures& f) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "%5.1f LUFS, side/mid %5.1f dB, peak %4.1f dBFS; melody %+5.1f LU over the rest, drums %+5.1f LU, bass %+5.1f LU against the mix; "
                  "bands <63 %5.1f, 63-250 %5.1f, 250-4k %5.1f, 4k-8k %5.1f, >8k %5.1f dB; join %+4.1f dB, jump %+4.1f dB",
                  f.mix.integratedLufs, f.mix.sideToMidDb, f.mix.peakDbfs, f.melodyOverRest, f.drumsUnderMix, f.bassUnderMix, f.bandsDb[0], f.bandsDb[1], f.bandsDb[2],
                  f.bandsDb[3], f.bandsDb[4], f.joinDb, f.joinJumpDb);
    std::string line = text;
    for (size_t i = 0; i < f.sustainedDips.size(); ++i) {
        const PartFigures::Dip& d = f.sustainedDips[i];
        std::snprintf(text, sizeof text, "%s %d %+5.1f dB at %.1f s (held %+4.1f)", i == 0 ? "; dips" : ",", d.channel, d.db, d.atSeconds, d.heldDb);
        line += text;
    }
    return line;
}

}  // namespace compose
