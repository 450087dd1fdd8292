// Instrument blocks: sample and layer recipes, envelopes, auto-vibrato, and the
// instrument each builds.
#include <algorithm>
#include <cmath>

#include "score_compiler.h"

namespace compose {

// Checks the name, then registers it under the index it is about to take (the vector's size before
// the push), so instrumentIndex_ and instruments_ stay in step. Every later line of the block goes
// to instruments_.back(), so this must run before InstrumentLine. A 129th instrument or a repeated
// name fails here.
void Compiler::NewInstrument(const Token& name) {
    if (!IsName(name.text)) Fail(name, "names use a-z, 0-9 and _");
    if (instrumentIndex_.count(name.text)) Fail(name, "instrument \"" + name.text + "\" is defined twice");
    if (instruments_.size() >= 128) Fail(name, "a module holds at most 128 instruments");
    instrumentIndex_[name.text] = static_cast<int>(instruments_.size());
    InstrumentDef def;
    def.name = name.text;
    def.at = name;
    // Only the stored instrument name is cut to 22 characters; def.name keeps the full text for
    // error messages.
    def.data.name = name.text.substr(0, 22);
    instruments_.push_back(def);
}

// Dispatches one line of the open instrument block by its first word, always onto the most
// recently created instrument.
void Compiler::InstrumentLine(const std::vector<Token>& t) {
    InstrumentDef& ins = instruments_.back();
    const std::string& word = t[0].text;
    if (word == "sample") {
        if (ins.recipes.size() >= 16) Fail(t[0], "an instrument holds at most 16 samples");
        // A sample line opens a fresh recipe and records its token in recipeAt, which runs
        // parallel to recipes so BuildInstrument can point errors at it. Resetting target sends
        // later bare key=value lines to this sample, and resetting implicitLayer lets its own
        // layer keys open a new first layer.
        ins.recipes.emplace_back();
        ins.recipeAt.push_back(t[0]);
        ins.implicitLayer = false;
        ins.target = 0;
        for (size_t i = 1; i < t.size(); ++i) SampleKey(ins, t[i]);
    } else if (word == "layer") {
        if (ins.recipes.empty()) Fail(t[0], "a layer belongs to a sample: write \"sample\" first");
        // The new layer goes on the last sample and is seeded before any of its keys, so a seed=
        // on this line overrides the derived seed. Setting target to 1 makes following bare
        // key=value lines fill this layer.
        ins.recipes.back().layers.emplace_back();
        SeedLayer(ins);
        ins.target = 1;
        for (size_t i = 1; i < t.size(); ++i) LayerKey(ins.recipes.back().layers.back(), t[i]);
    } else if (word == "volenv" || word == "panenv") {
        // Envelope clears the chosen envelope first, so a second volenv or panenv line replaces
        // the first rather than adding to it.
        xmw::EnvelopeData& env = word == "volenv" ? ins.data.volumeEnvelope : ins.data.panningEnvelope;
        Envelope(t, env, word == "volenv");
        // Pan points are checked as 0..64 like volume points, and each value is then converted by
        // EngineEnvelopePan.
        if (word == "panenv")
            for (auto& point : env.points) point[1] = static_cast<uint16_t>(EngineEnvelopePan(point[1]));
    } else if (word == "fadeout") {
        Expect(t, 2);
        ins.data.fadeout = static_cast<uint16_t>(Integer(t[1], 0, 32767));
    } else if (word == "autovibrato") {
        AutoVibrato(ins, t);
    } else if (word.find('=') != std::string::npos) {
        if (ins.recipes.empty()) Fail(t[0], "settings belong to a sample: write \"sample\" first");
        for (const Token& token : t) {
            if (ins.target == 1) LayerKey(ins.recipes.back().layers.back(), token);
            else SampleKey(ins, token);
        }
    } else {
        Fail(t[0], "unknown instrument setting \"" + word + "\"");
    }
}

void Compiler::SeedLayer(InstrumentDef& ins) {
    // The seed comes from three counts: instruments so far (this one included), samples in this
    // instrument and layers in its last sample. It is unsigned 32-bit arithmetic, so it wraps
    // rather than overflows. The first layer of the first sample of the first instrument gives
    // 7919 + 104729 + 15485863 = 15598511.
    uint32_t seed = static_cast<uint32_t>(instruments_.size()) * 7919u +
                    static_cast<uint32_t>(ins.recipes.size()) * 104729u +
                    static_cast<uint32_t>(ins.recipes.back().layers.size()) * 15485863u;
    ins.recipes.back().layers.back().seed = seed;
}

void Compiler::SampleKey(InstrumentDef& ins, const Token& token) {
    auto [key, value] = KeyValue(token);
    SampleRecipe& s = ins.recipes.back();
    const std::string& k = key.text;
    // Each key is parsed against its own range; Number and Integer fail on text outside it.
    if (k == "rate") s.rate = Number(value, 1000, 96000);
    else if (k == "length") s.length = Number(value, 0.0001, 10);
    else if (k == "period") s.period = Number(value, 2, 65536);
    else if (k == "freq") s.freq = Number(value, 1, 20000);
    else if (k == "base") s.base = NoteValue(value);
    else if (k == "loop") {
        if (value.text == "none") s.loop = Loop::None;
        else if (value.text == "forward") s.loop = Loop::Forward;
        else if (value.text == "pingpong") s.loop = Loop::PingPong;
        else Fail(value, "loop is none, forward or pingpong");
    } else if (k == "loopstart") s.loopStart = Number(value, 0, 10);
    else if (k == "crossfade") s.crossfade = Number(value, 0, 10);
    else if (k == "fade") s.fade = Number(value, 0, 10);
    else if (k == "bits") s.bits = Integer(value, 8, 16);
    else if (k == "peak") s.peak = Number(value, 0, 1);
    else if (k == "drive") s.drive = Number(value, 0, 100);
    else if (k == "reverb") s.reverb = Number(value, 0, 10);
    else if (k == "wet") s.wet = Number(value, 0, 4);
    else if (k == "damp") s.damp = Number(value, 100, 40000);
    else if (k == "volume") s.volume = Integer(value, 0, 64);
    else if (k == "pan") s.pan = Integer(value, 0, 255);
    else if (k == "relnote") {
        // relnote and finetune also mark that tuning was written out, whichever of the two
        // appears.
        s.relNote = Integer(value, -96, 95);
        s.tuningGiven = true;
    } else if (k == "finetune") {
        s.fineTune = Integer(value, -128, 127);
        s.tuningGiven = true;
    } else if (k == "notes") {
        // The range splits at the first ".."; with C-0 = 0, "C-0..B-3" gives firstNote 0 and
        // lastNote 47.
        size_t dots = value.text.find("..");
        if (dots == std::string::npos) Fail(value, "notes are a range such as C-0..B-3");
        s.firstNote = NoteValue(Sub(value, 0, dots));
        s.lastNote = NoteValue(Sub(value, dots + 2));
        if (s.lastNote < s.firstNote) Fail(value, "the range runs backwards");
    } else if (k == "split") {
        // A later split= replaces an earlier one. Looping while at <= size also reads the segment
        // after the last comma: "C-2,C-4" reads C-2 up to the comma at 3, then C-4 up to the end
        // at 7, and stops once at becomes 8.
        s.split.clear();
        size_t at = 0;
        while (at <= value.text.size()) {
            size_t comma = value.text.find(',', at);
            if (comma == std::string::npos) comma = value.text.size();
            s.split.push_back(NoteValue(Sub(value, at, comma - at)));
            at = comma + 1;
        }
    } else {
        // Anything else describes the sample's first sound source.
        if (!ins.implicitLayer) {
            if (!s.layers.empty()) Fail(key, "\"" + k + "\" is not a sample setting; put it on a layer line");
            s.layers.emplace_back();
            SeedLayer(ins);
            ins.implicitLayer = true;
        }
        LayerKey(s.layers.front(), token);
    }
}

void Compiler::LayerKey(LayerRecipe& l, const Token& token) {
    auto [key, value] = KeyValue(token);
    const std::string& k = key.text;
    if (k == "wave") {
        // The wave table is built once, on the first call.
        static const std::map<std::string, Wave> waves = {
            {"sine", Wave::Sine}, {"triangle", Wave::Triangle}, {"saw", Wave::Saw}, {"square", Wave::Square},
            {"pulse", Wave::Pulse}, {"noise", Wave::Noise}, {"fm", Wave::Fm}, {"pluck", Wave::Pluck}};
        auto it = waves.find(value.text);
        if (it == waves.end()) Fail(value, "unknown wave \"" + value.text + "\"");
        l.wave = it->second;
    } else if (k == "mul") l.mul = Number(value, 0.001, 64);
    else if (k == "freq") l.freq = Number(value, 1, 20000);
    else if (k == "duty") l.duty = Number(value, 0.01, 0.99);
    else if (k == "pitch") l.pitch = Number(value, -96, 96);
    else if (k == "pitchtime") l.pitchTime = Number(value, 0.0001, 10);
    else if (k == "attack") l.attack = Number(value, 0, 10);
    else if (k == "decay") l.decay = Number(value, 0, 100);
    else if (k == "sustain") l.sustain = Number(value, 0, 1);
    else if (k == "gain") l.gain = Number(value, -10, 10);
    else if (k == "lowpass") l.lowpass = Number(value, 10, 40000);
    else if (k == "lowpassend") l.lowpassEnd = Number(value, 10, 40000);
    else if (k == "lowpasstime") l.lowpassTime = Number(value, 0.0001, 100);
    else if (k == "highpass") l.highpass = Number(value, 10, 40000);
    else if (k == "q") l.q = Number(value, 0.1, 30);
    else if (k == "voices") l.voices = Integer(value, 1, 16);
    else if (k == "detune") l.detune = Number(value, 0, 1200);
    else if (k == "ratio") l.ratio = Number(value, 0.01, 64);
    else if (k == "index") l.index = Number(value, 0, 64);
    else if (k == "indexend") l.indexEnd = Number(value, 0, 64);
    else if (k == "indextime") l.indexTime = Number(value, 0.0001, 100);
    else if (k == "feedback") l.feedback = Number(value, 0, 1);
    else if (k == "bright") l.bright = Number(value, 0, 1);
    else if (k == "seed") l.seed = static_cast<uint32_t>(Integer(value, 1, 2147483647));
    else Fail(key, "unknown setting \"" + k + "\"");
}

// Bit 1 marks the envelope on, bit 2 a sustain point and bit 4 a loop. Bit 1 is set only after
// every check has passed.
void Compiler::Envelope(const std::vector<Token>& t, xmw::EnvelopeData& env, bool volume) {
    env = {};
    bool swell = false;
    for (size_t i = 1; i < t.size(); ++i) {
        const Token& token = t[i];
        if (volume && token.text == "swell") {
            swell = true;
        } else if (token.text.rfind("sustain=", 0) == 0) {
            env.sustain = static_cast<uint8_t>(Integer(Sub(token, 8), 0, 11));
            env.flags |= 2;
        } else if (token.text.rfind("loop=", 0) == 0) {
            Token range = Sub(token, 5);
            size_t dash = range.text.find('-');
            if (dash == std::string::npos) Fail(range, "an envelope loop is written first-last, such as 1-3");
            env.loopStart = static_cast<uint8_t>(Integer(Sub(range, 0, dash), 0, 11));
            env.loopEnd = static_cast<uint8_t>(Integer(Sub(range, dash + 1), 0, 11));
            if (env.loopEnd < env.loopStart) Fail(range, "the loop runs backwards");
            env.flags |= 4;
        } else {
            size_t colon = token.text.find(':');
            if (colon == std::string::npos) Fail(token, "an envelope point is written tick:value, such as 10:48");
            int tick = Integer(Sub(token, 0, colon), 0, 65535);
            int value = Integer(Sub(token, colon + 1), 0, 64);
            // Ticks must strictly rise, and the twelfth point is the last one accepted.
            if (!env.points.empty() && tick <= env.points.back()[0]) Fail(token, "envelope ticks must rise");
            if (env.points.size() >= 12) Fail(token, "an envelope holds at most 12 points");
            env.points.push_back({static_cast<uint16_t>(tick), static_cast<uint16_t>(value)});
        }
    }
    // The sustain and loop indices may come before the points on the line, so they are checked
    // against the count only at the end. With three points, sustain=3 fails because the valid
    // indices are 0 to 2.
    if (env.points.size() < 2) Fail(t[0], "an envelope needs at least two points");
    size_t n = env.points.size();
    if ((env.flags & 2) && env.sustain >= n) Fail(t[0], "the sustain point is beyond the last point");
    if ((env.flags & 4) && env.loopEnd >= n) Fail(t[0], "the loop end is beyond the last point");
    // The engine plays a note's first tick at the first point: at 0 every note would
    // start a tick late, unless the part is meant to swell in.
    if (volume && env.points[0][1] == 0 && !swell)
        Fail(t[1], "a volume envelope from 0 leaves every note silent for its first tick: start above 0, "
                   "or write swell");
    env.flags |= 1;
}

// Each key sets one field and the last one written wins; a line with no keys leaves the vibrato
// settings as they were.
void Compiler::AutoVibrato(InstrumentDef& ins, const std::vector<Token>& t) {
    for (size_t i = 1; i < t.size(); ++i) {
        auto [key, value] = KeyValue(t[i]);
        if (key.text == "type") {
            static const std::map<std::string, int> types = {
                {"sine", 0}, {"square", 1}, {"rampdown", 2}, {"rampup", 3}};
            auto it = types.find(value.text);
            if (it == types.end()) Fail(value, "auto-vibrato type is sine, square, rampdown or rampup");
            ins.data.vibratoType = static_cast<uint8_t>(it->second);
        } else if (key.text == "sweep") ins.data.vibratoSweep = static_cast<uint8_t>(Integer(value, 0, 255));
        else if (key.text == "depth") ins.data.vibratoDepth = static_cast<uint8_t>(Integer(value, 0, 15));
        else if (key.text == "rate") ins.data.vibratoRate = static_cast<uint8_t>(Integer(value, 0, 63));
        else Fail(key, "unknown auto-vibrato setting \"" + key.text + "\"");
    }
}

// Each recipe is split into zones by SplitIntoZones, and each zone is synthesized into one sample.
// Every note in a zone's range is mapped to that sample's index, which is the sample count before
// the push. Zones that overlap let the later zone win those notes. Errors point at the recipe's
// sample line.
void Compiler::BuildInstrument(InstrumentDef& ins) {
    if (ins.recipes.empty()) Fail(ins.at, "instrument \"" + ins.name + "\" has no sample");
    for (size_t j = 0; j < ins.recipes.size(); ++j) {
        std::vector<SampleRecipe> zones;
        std::string message;
        if (!SplitIntoZones(ins.recipes[j], zones, message)) Fail(ins.recipeAt[j], message);
        for (const SampleRecipe& zone : zones) {
            // The 16-sample limit counts zones, not recipes, so a split can reach it even when
            // there are fewer than 16 sample lines.
            if (ins.data.samples.size() >= 16) Fail(ins.recipeAt[j], "an instrument holds at most 16 samples");
            xmw::SampleData sample;
            if (!Synthesize(zone, sample, message)) Fail(ins.recipeAt[j], message);
            sample.name = ins.name.substr(0, 22);
            for (int n = zone.firstNote; n <= zone.lastNote; ++n)
                ins.data.noteSampleMap[n] = static_cast<uint8_t>(ins.data.samples.size());
            ins.data.samples.push_back(sample);
        }
    }
}

}  // namespace compose
