#include "synth.h"

#include <algorithm>
#include <cmath>

namespace compose {
namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double MiddleC = 261.6255653005986;  // note 48 (C-4) at A-4 = 440 Hz
constexpr double RateOfMiddleC = 8363.0;       // rate at which note 48 plays a sample

struct Rng {
    uint32_t state;
    explicit Rng(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
    double Next() {  // -1..1
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

// Removes the step of a naive oscillator at a phase wrap (t: phase 0..1, dt: phase step).
double PolyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    void Set(bool highpass, double cutoff, double q, double rate) {
        cutoff = std::clamp(cutoff, 10.0, rate * 0.45);
        double w = 2.0 * Pi * cutoff / rate;
        double c = std::cos(w), alpha = std::sin(w) / (2.0 * q);
        double a0 = 1.0 + alpha;
        if (highpass) {
            b0 = (1.0 + c) / 2.0 / a0;
            b1 = -(1.0 + c) / a0;
        } else {
            b0 = (1.0 - c) / 2.0 / a0;
            b1 = (1.0 - c) / a0;
        }
        b2 = b0;
        a1 = -2.0 * c / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double Run(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

double Envelope(const LayerRecipe& layer, double t) {
    double level = 1.0;
    if (layer.attack > 0.0 && t < layer.attack) return t / layer.attack;
    if (layer.decay > 0.0) {
        double since = t - std::max(layer.attack, 0.0);
        level = layer.sustain + (1.0 - layer.sustain) * std::exp(-since / layer.decay);
    }
    return level;
}

bool IsTonal(Wave wave) { return wave != Wave::Noise; }

void RenderPluck(const LayerRecipe& layer, double tone, double rate, std::vector<double>& out) {
    double delay = std::max(rate / tone - 0.5, 2.0);
    size_t whole = static_cast<size_t>(delay);
    double frac = delay - static_cast<double>(whole);
    Rng rng(layer.seed);
    std::vector<double> y(out.size(), 0.0);
    size_t burst = std::min(whole + 2, y.size());
    double smooth = 0.0, mean = 0.0;
    for (size_t n = 0; n < burst; ++n) {
        smooth += std::clamp(layer.bright, 0.01, 1.0) * (rng.Next() - smooth);
        y[n] = smooth;
        mean += smooth;
    }
    mean /= static_cast<double>(std::max<size_t>(burst, 1));
    for (size_t n = 0; n < burst; ++n) y[n] -= mean;
    for (size_t n = burst; n < y.size(); ++n) {
        double a = (1.0 - frac) * y[n - whole] + frac * y[n - whole - 1];
        double b = (1.0 - frac) * y[n - whole - 1] + frac * y[n - whole - 2];
        y[n] = layer.feedback * 0.5 * (a + b);
    }
    for (size_t n = 0; n < y.size(); ++n) out[n] += y[n];
}

void RenderOscillators(const LayerRecipe& layer, double tone, double rate, std::vector<double>& out) {
    int voices = std::clamp(layer.voices, 1, 16);
    Rng rng(layer.seed);
    for (int v = 0; v < voices; ++v) {
        double cents = voices > 1 ? layer.detune * (static_cast<double>(v) / (voices - 1) - 0.5) : 0.0;
        double voiceTone = tone * std::pow(2.0, cents / 1200.0);
        double phase = voices > 1 ? (rng.Next() + 1.0) / 2.0 : 0.0;
        double modPhase = 0.0;
        for (size_t n = 0; n < out.size(); ++n) {
            double t = static_cast<double>(n) / rate;
            double f = voiceTone;
            if (layer.pitch != 0.0) f *= std::pow(2.0, layer.pitch * std::exp(-t / layer.pitchTime) / 12.0);
            double dt = std::min(f / rate, 0.5);
            double value = 0.0;
            switch (layer.wave) {
            case Wave::Sine: value = std::sin(2.0 * Pi * phase); break;
            case Wave::Triangle: value = 1.0 - 4.0 * std::fabs(phase - 0.5); break;
            case Wave::Saw: value = 2.0 * phase - 1.0 - PolyBlep(phase, dt); break;
            case Wave::Square:
            case Wave::Pulse: {
                double duty = layer.wave == Wave::Square ? 0.5 : std::clamp(layer.duty, 0.02, 0.98);
                double shifted = phase + 1.0 - duty;
                shifted -= std::floor(shifted);
                value = (phase < duty ? 1.0 : -1.0) + PolyBlep(phase, dt) - PolyBlep(shifted, dt);
                value -= 2.0 * duty - 1.0;  // no DC
                break;
            }
            case Wave::Fm: {
                double index = layer.index;
                if (layer.indexEnd >= 0.0)
                    index = layer.indexEnd + (layer.index - layer.indexEnd) * std::exp(-t / layer.indexTime);
                value = std::sin(2.0 * Pi * phase + index * std::sin(2.0 * Pi * modPhase));
                modPhase += dt * layer.ratio;
                modPhase -= std::floor(modPhase);
                break;
            }
            case Wave::Noise: value = rng.Next(); break;
            case Wave::Pluck: break;
            }
            out[n] += value / std::sqrt(static_cast<double>(voices));
            phase += dt;
            phase -= std::floor(phase);
        }
    }
}

void Normalise(std::vector<double>& x, double peak) {
    double most = 0.0;
    for (double v : x) most = std::max(most, std::fabs(v));
    if (most <= 0.0) return;
    for (double& v : x) v = v / most * peak;
}

// A small room: the sound through a short pre-delay and two diffusing all-passes into
// four damped delay lines that feed back through a Householder matrix (every line
// into every other), so echoes thicken into a smooth tail. Each line's feedback gain
// makes the tail fall 60 dB in `seconds`. The room is added at `wet` times the RMS
// of the dry sound.
void AddRoom(std::vector<double>& x, double rate, double seconds, double wet, double damp) {
    auto frames = [rate](double s) { return std::max<size_t>(1, static_cast<size_t>(std::llround(s * rate))); };
    struct Line {
        std::vector<double> buffer;
        size_t at = 0;
        double Tap() const { return buffer[at]; }
        void Put(double v) {
            buffer[at] = v;
            at = (at + 1) % buffer.size();
        }
    };
    auto line = [&](double s) { return Line{std::vector<double>(frames(s), 0.0), 0}; };
    Line pre = line(0.011);
    Line diffusers[2] = {line(0.0047), line(0.0036)};
    Line lines[4] = {line(0.0297), line(0.0371), line(0.0411), line(0.0437)};
    double gain[4], state[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        gain[i] = std::pow(10.0, -3.0 * static_cast<double>(lines[i].buffer.size()) / rate / seconds);
    const double smooth = std::exp(-2.0 * Pi * std::min(damp, rate * 0.45) / rate);
    std::vector<double> room(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        double v = pre.Tap();
        pre.Put(x[n]);
        for (Line& d : diffusers) {  // all-pass, gain 0.6
            double delayed = d.Tap();
            double w = v + 0.6 * delayed;
            d.Put(w);
            v = delayed - 0.6 * w;
        }
        double out[4], sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            state[i] = (1.0 - smooth) * lines[i].Tap() + smooth * state[i];
            out[i] = state[i] * gain[i];
            sum += out[i];
        }
        for (int i = 0; i < 4; ++i) lines[i].Put(out[i] - 0.5 * sum + v);
        room[n] = sum;
    }
    double dry = 0.0, wetEnergy = 0.0;
    for (size_t n = 0; n < x.size(); ++n) {
        dry += x[n] * x[n];
        wetEnergy += room[n] * room[n];
    }
    if (wetEnergy <= 0.0) return;
    double scale = wet * std::sqrt(dry / wetEnergy);
    for (size_t n = 0; n < x.size(); ++n) x[n] += scale * room[n];
}

// A raised-cosine fade over the last `count` frames, reaching 0 after the last one.
void FadeOut(std::vector<double>& x, size_t count) {
    count = std::min(count, x.size());
    for (size_t i = 0; i < count; ++i) {
        double remaining = static_cast<double>(count - i) / static_cast<double>(count + 1);
        x[x.size() - count + i] *= 0.5 - 0.5 * std::cos(Pi * remaining);
    }
}

// An unlooped sample must have died away by its end: otherwise every note that plays
// to the end stops with a step. Its last 10 ms (at least 32 frames) stay 40 dB below its peak.
bool EndsQuietly(const std::vector<int16_t>& frames, double rate) {
    int most = 0;
    for (int16_t f : frames) most = std::max(most, std::abs(static_cast<int>(f)));
    size_t tail = std::min(frames.size(), std::max<size_t>(32, static_cast<size_t>(std::ceil(rate * 0.01))));
    for (size_t i = frames.size() - tail; i < frames.size(); ++i)
        if (std::abs(static_cast<int>(frames[i])) * 100 > most) return false;
    return true;
}

}  // namespace

double ToneFrequency(const SampleRecipe& recipe) {
    if (recipe.period > 0.0) return recipe.rate / recipe.period;
    return recipe.freq;
}

bool SplitIntoZones(const SampleRecipe& recipe, std::vector<SampleRecipe>& zones, std::string& error) {
    zones.clear();
    if (recipe.split.empty()) {
        zones.push_back(recipe);
        return true;
    }
    const double tone = ToneFrequency(recipe);
    if (!(tone > 0.0)) return error = "split= needs a pitched sample (period= or freq=)", false;
    if (recipe.tuningGiven) return error = "split= retunes each zone itself; leave out relnote= and finetune=", false;
    std::vector<int> starts = {recipe.firstNote};
    for (int note : recipe.split) {
        if (note <= starts.back() || note > recipe.lastNote)
            return error = "split points rise inside the sample's notes", false;
        starts.push_back(note);
    }
    // The note (0 = C-0) at which the sample plays at its own rate.
    const double natural = 48.0 + 12.0 * std::log2(tone / MiddleC);
    for (size_t z = 0; z < starts.size(); ++z) {
        int low = starts[z], high = z + 1 < starts.size() ? starts[z + 1] - 1 : recipe.lastNote;
        SampleRecipe zone = recipe;
        zone.split.clear();
        zone.firstNote = low;
        zone.lastNote = high;
        if (natural < low - 0.5 || natural >= high + 0.5) {
            // Home: the zone's middle, or half an octave in from the inner edge of a wide outer zone.
            double home = (low + high) / 2.0;
            if (high - low > 12) home = z == 0 ? high - 6.0 : low + 6.0;
            double ratio = std::pow(2.0, std::round(home - natural) / 12.0);
            if (zone.period > 0.0) zone.period /= ratio;
            else zone.freq *= ratio;
            for (LayerRecipe& layer : zone.layers) {
                if (layer.freq > 0.0) layer.freq *= ratio;
                if (layer.lowpass > 0.0) layer.lowpass *= ratio;
                if (layer.lowpassEnd > 0.0) layer.lowpassEnd *= ratio;
                if (layer.highpass > 0.0) layer.highpass *= ratio;
            }
        }
        zones.push_back(zone);
    }
    return true;
}

bool Synthesize(const SampleRecipe& recipe, xmw::SampleData& sample, std::string& error) {
    const double rate = recipe.rate;
    if (!(rate >= 1000.0 && rate <= 96000.0)) return error = "rate must lie between 1000 and 96000", false;
    if (!(recipe.length > 0.0 && recipe.length <= 10.0)) return error = "length must lie between 0 and 10 seconds", false;
    if (recipe.bits != 8 && recipe.bits != 16) return error = "bits must be 8 or 16", false;
    if (recipe.layers.empty()) return error = "sample has no sound source (give wave=)", false;
    const double tone = ToneFrequency(recipe);

    // Fit the loop to whole cycles of the tone, so that its ends meet in phase.
    size_t frames = static_cast<size_t>(std::llround(recipe.length * rate));
    size_t loopStart = 0, loopLength = 0, fade = 0;
    bool fadeFromEnd = false;  // crossfade the loop's head with what follows its end
    if (recipe.loop != Loop::None) {
        loopStart = static_cast<size_t>(std::llround(recipe.loopStart * rate));
        if (loopStart >= frames) return error = "loopstart must lie inside the sample", false;
        loopLength = frames - loopStart;
        if (tone > 0.0) {
            double cycle = rate / tone;
            double cycles = std::floor(static_cast<double>(loopLength) / cycle);
            if (cycles >= 1.0) loopLength = static_cast<size_t>(std::llround(cycles * cycle));
        }
        frames = loopStart + loopLength;
        if (recipe.loop == Loop::Forward) {
            fade = recipe.crossfade >= 0.0 ? static_cast<size_t>(std::llround(recipe.crossfade * rate))
                                           : static_cast<size_t>(std::llround(0.03 * rate));
            fade = std::min(fade, loopLength / 2);
            if (loopStart == 0) fadeFromEnd = true;
            else fade = std::min(fade, loopStart);
        }
    }
    if (frames < 1) return error = "sample is empty", false;
    std::vector<double> mix(frames + (fadeFromEnd ? fade : 0), 0.0);

    for (const LayerRecipe& layer : recipe.layers) {
        double layerTone = layer.freq > 0.0 ? layer.freq : tone * layer.mul;
        if (IsTonal(layer.wave) && !(layerTone > 0.0))
            return error = "a tonal layer of an unpitched sample needs freq=", false;
        std::vector<double> part(mix.size(), 0.0);
        if (layer.wave == Wave::Pluck) RenderPluck(layer, layerTone, rate, part);
        else RenderOscillators(layer, layerTone, rate, part);
        Biquad high, low;
        if (layer.highpass > 0.0) high.Set(true, layer.highpass, layer.q, rate);
        if (layer.lowpass > 0.0) low.Set(false, layer.lowpass, layer.q, rate);
        for (size_t n = 0; n < part.size(); ++n) {
            double t = static_cast<double>(n) / rate;
            double v = part[n];
            if (layer.highpass > 0.0) v = high.Run(v);
            if (layer.lowpass > 0.0) {
                if (layer.lowpassEnd > 0.0 && n % 16 == 0)
                    low.Set(false, layer.lowpassEnd + (layer.lowpass - layer.lowpassEnd) * std::exp(-t / layer.lowpassTime),
                            layer.q, rate);
                v = low.Run(v);
            }
            mix[n] += v * Envelope(layer, t) * layer.gain;
        }
    }

    Normalise(mix, 1.0);
    if (recipe.drive > 0.0)
        for (double& v : mix) v = std::tanh(recipe.drive * v) / std::tanh(recipe.drive);
    if (recipe.reverb > 0.0) AddRoom(mix, rate, recipe.reverb, recipe.wet, recipe.damp);

    if (fade > 0) {
        size_t loopEnd = loopStart + loopLength;
        for (size_t i = 0; i < fade; ++i) {
            double w = static_cast<double>(i + 1) / static_cast<double>(fade);
            if (fadeFromEnd) {
                // The head turns into the frames that follow the end, so the wrap is seamless.
                double head = static_cast<double>(i) / static_cast<double>(fade);
                mix[loopStart + i] = head * mix[loopStart + i] + (1.0 - head) * mix[loopEnd + i];
            } else {
                // The tail turns into the frames before the start, so the wrap is seamless.
                size_t at = loopEnd - fade + i;
                mix[at] = (1.0 - w) * mix[at] + w * mix[loopStart - fade + i];
            }
        }
    }
    mix.resize(frames);
    if (recipe.loop == Loop::None) FadeOut(mix, static_cast<size_t>(std::llround(recipe.fade * rate)));
    Normalise(mix, std::clamp(recipe.peak, 0.0, 1.0));

    sample.frames.resize(frames);
    const double full = recipe.bits == 16 ? 32767.0 : 127.0;
    for (size_t n = 0; n < frames; ++n)
        sample.frames[n] = static_cast<int16_t>(std::clamp(std::nearbyint(mix[n] * full), -full - 1.0, full));
    if (recipe.loop == Loop::None && !EndsQuietly(sample.frames, rate))
        return error = "the sample still sounds at its end (its last 10 ms reach above -40 dB of its peak, which "
                       "clicks): lengthen it, let it decay sooner or give it a longer fade=",
               false;
    sample.sixteenBit = recipe.bits == 16;
    sample.loopType = recipe.loop == Loop::Forward ? xmw::ForwardLoop
                      : recipe.loop == Loop::PingPong ? xmw::PingPongLoop : xmw::NoLoop;
    sample.loopStart = static_cast<uint32_t>(loopStart);
    sample.loopLength = static_cast<uint32_t>(loopLength);
    sample.volume = static_cast<uint8_t>(std::clamp(recipe.volume, 0, 64));
    sample.panning = static_cast<uint8_t>(EnginePan(std::clamp(recipe.pan, 0, 255)));

    // Tuning: note 48 must play the sample at the rate that makes it sound middle C
    // (pitched) or at its own rate shifted by (48 - base) semitones (unpitched).
    double rateAt48 = tone > 0.0 ? rate * MiddleC / tone : rate * std::pow(2.0, (48 - recipe.base) / 12.0);
    double semitones = 12.0 * std::log2(rateAt48 / RateOfMiddleC);
    int rel = static_cast<int>(std::floor(semitones + 0.5));
    int fine = static_cast<int>(std::nearbyint((semitones - rel) * 128.0));
    if (recipe.tuningGiven) {
        rel = recipe.relNote;
        fine = recipe.fineTune;
    }
    if (rel < -96 || rel > 95) return error = "the sample's tuning is out of reach (relative note beyond -96..95)", false;
    sample.relativeNote = static_cast<int8_t>(rel);
    sample.finetune = static_cast<int8_t>(std::clamp(fine, -128, 127));
    return true;
}

}  // namespace compose
