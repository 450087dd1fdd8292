#include "score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "feel.h"
#include "loader.h"
#include "memorystream.h"
#include "playlength.h"
#include "synth.h"

namespace compose {
namespace {

// The module as the engine loads it, measured by the engine itself; a pass is cut at
// an hour.
PassLength MeasurePass(const xmw::ModuleData& module) {
    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    ServeMemoryBytes(bytes.data(), bytes.size());
    PassLength length;
    if (Song* song = LoadSong(MemoryStreamCallbacks(), "score").song) {
        length.frames = std::max<int64_t>(MeasurePlayLength(*song, 1, int64_t{3600} * 44100), 0);
        ReleaseSong(song);
    }
    return length;
}

struct Token {
    std::string text;
    int line = 0;
    int column = 0;
};

struct ScoreError {
    int line;
    int column;
    std::string message;
};

[[noreturn]] void Fail(const Token& at, const std::string& message) { throw ScoreError{at.line, at.column, message}; }

// Splits a line into blank-separated tokens; `;` starts a comment, "..." is one token.
std::vector<Token> Tokenise(std::string_view line, int lineNumber) {
    std::vector<Token> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        Token token{"", lineNumber, static_cast<int>(i) + 1};
        if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) Fail(token, "the quoted text does not end on this line");
            token.text = std::string(line.substr(i, end + 1 - i));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' && line[end] != ';')
                ++end;
            token.text = std::string(line.substr(i, end - i));
            i = end;
        }
        tokens.push_back(token);
    }
    return tokens;
}

Token Sub(const Token& token, size_t offset, size_t count = std::string::npos) {
    Token part = token;
    part.text = token.text.substr(std::min(offset, token.text.size()), count);
    part.column += static_cast<int>(std::min(offset, token.text.size()));
    return part;
}

bool IsName(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

double Number(const Token& token, double low, double high) {
    double value = 0.0;
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || token.text.empty()) Fail(token, "expected a number, found \"" + token.text + "\"");
    if (!(value >= low && value <= high)) {
        char range[96];
        std::snprintf(range, sizeof range, "%g is outside %g..%g", value, low, high);
        Fail(token, range);
    }
    return value;
}

int Integer(const Token& token, int low, int high) {
    int value = 0;
    const char* first = token.text.data();
    const char* last = first + token.text.size();
    if (!token.text.empty() && token.text[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || first == last) Fail(token, "expected a whole number, found \"" + token.text + "\"");
    if (value < low || value > high)
        Fail(token, std::to_string(value) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

// "C-4" or "C#4": 0-based note (C-0 = 0 ... B-7 = 95), or -1 when the text is no note.
int ParseNoteName(const std::string& s) {
    if (s.size() != 3) return -1;
    static const int Semitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (s[0] < 'A' || s[0] > 'G') return -1;
    int note = Semitone[s[0] - 'A'];
    if (s[1] == '#') {
        if (s[0] == 'E' || s[0] == 'B') return -1;
        ++note;
    } else if (s[1] != '-') {
        return -1;
    }
    if (s[2] < '0' || s[2] > '7') return -1;
    return (s[2] - '0') * 12 + note;
}

int NoteValue(const Token& token) {
    int note = ParseNoteName(token.text);
    if (note < 0) Fail(token, "expected a note such as C-4 or F#2, found \"" + token.text + "\"");
    return note;
}

// key=value
std::pair<Token, Token> KeyValue(const Token& token) {
    size_t eq = token.text.find('=');
    if (eq == std::string::npos || eq == 0) Fail(token, "expected key=value, found \"" + token.text + "\"");
    return {Sub(token, 0, eq), Sub(token, eq + 1)};
}

struct InstrumentDef {
    std::string name;
    Token at;
    xmw::InstrumentData data;
    std::vector<SampleRecipe> recipes;
    std::vector<Token> recipeAt;
    bool implicitLayer = false;  // the last sample's own keys opened its first layer
    int target = 0;              // 0: the last sample, 1: its last layer
};

struct TrackDef {
    Token at;
    std::vector<Token> cells;
    int instrument = -1;  // default instrument number; -1: inherit the caller's
};

struct PatternDef {
    std::string name;
    Token at;
    int rows = 0;  // 0: as long as the longest channel
    std::map<int, std::vector<Token>> channels;
    std::map<int, int> shift;  // transposition of channels copied from another pattern
    std::set<int> written;     // channels this pattern's own lines have written
};

class Compiler {
public:
    Compiler(Score& score, const CompileOptions& options) : score_(score), options_(options) {}

    void Run(std::string_view text) {
        int lineNumber = 0;
        size_t at = 0;
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            ++lineNumber;
            std::vector<Token> tokens = Tokenise(text.substr(at, end - at), lineNumber);
            if (!tokens.empty()) Statement(tokens);
            at = end + 1;
        }
        Finish();
    }

private:
    enum class Block { None, Instrument, Track, Pattern, Order };

    Score& score_;
    const CompileOptions& options_;
    Block block_ = Block::None;
    Token timeAt_;
    std::vector<InstrumentDef> instruments_;
    std::map<std::string, int> instrumentIndex_;
    std::map<std::string, TrackDef> tracks_;
    std::string currentTrack_;
    std::vector<PatternDef> patterns_;
    std::map<std::string, int> patternIndex_;
    std::vector<Token> order_;
    bool channelsSet_ = false;

    void Statement(const std::vector<Token>& t) {
        const std::string& word = t[0].text;
        if (word == "title") {
            Expect(t, 2);
            if (t[1].text.size() < 2 || t[1].text.front() != '"') Fail(t[1], "the title goes in double quotes");
            std::string title = t[1].text.substr(1, t[1].text.size() - 2);
            if (title.size() > 20) Fail(t[1], "a module title holds at most 20 characters");
            score_.module.name = title;
            block_ = Block::None;
        } else if (word == "channels") {
            Expect(t, 2);
            if (!patterns_.empty()) Fail(t[0], "channels must come before the first pattern");
            score_.module.channels = static_cast<uint16_t>(Integer(t[1], 1, 32));
            channelsSet_ = true;
            block_ = Block::None;
        } else if (word == "speed") {
            Expect(t, 2);
            score_.module.speed = static_cast<uint16_t>(Integer(t[1], 1, 31));
            block_ = Block::None;
        } else if (word == "bpm") {
            Expect(t, 2);
            score_.module.bpm = static_cast<uint16_t>(Integer(t[1], 32, 255));
            block_ = Block::None;
        } else if (word == "frequencies") {
            Expect(t, 2);
            if (t[1].text == "linear") score_.module.linearFrequencies = true;
            else if (t[1].text == "amiga") score_.module.linearFrequencies = false;
            else Fail(t[1], "frequencies are linear or amiga");
            block_ = Block::None;
        } else if (word == "time") {
            Expect(t, 2);
            size_t colon = t[1].text.find(':');
            if (colon == std::string::npos) Fail(t[1], "the time is written m:ss");
            int minutes = Integer(Sub(t[1], 0, colon), 0, 59);
            int seconds = Integer(Sub(t[1], colon + 1), 0, 59);
            score_.declaredSeconds = minutes * 60.0 + seconds;
            timeAt_ = t[0];
            block_ = Block::None;
        } else if (word == "instrument") {
            Expect(t, 2);
            NewInstrument(t[1]);
            block_ = Block::Instrument;
        } else if (word == "track") {
            NewTrack(t);
            block_ = Block::Track;
        } else if (word == "pattern") {
            NewPattern(t);
            block_ = Block::Pattern;
        } else if (word == "echo") {
            Echo(t);
            block_ = Block::None;
        } else if (word == "pan") {
            Pan(t);
            block_ = Block::None;
        } else if (word == "feel") {
            Feel(t);
            block_ = Block::None;
        } else if (word == "legato") {
            Expect(t, 2);
            for (int c : ChannelList(t[1], score_.module.channels)) legato_.push_back(c - 1);
            block_ = Block::None;
        } else if (word == "parts") {
            Parts(t);
            block_ = Block::None;
        } else if (word == "order") {
            order_.insert(order_.end(), t.begin() + 1, t.end());
            block_ = Block::Order;
        } else if (block_ == Block::Instrument) {
            InstrumentLine(t);
        } else if (block_ == Block::Track) {
            TrackDef& track = tracks_[currentTrack_];
            track.cells.insert(track.cells.end(), t.begin(), t.end());
        } else if (block_ == Block::Pattern) {
            PatternLine(t);
        } else if (block_ == Block::Order) {
            order_.insert(order_.end(), t.begin(), t.end());
        } else {
            Fail(t[0], "unknown statement \"" + word + "\"");
        }
    }

    static void Expect(const std::vector<Token>& t, size_t count) {
        if (t.size() < count) Fail(t.back(), "\"" + t[0].text + "\" needs a value");
        if (t.size() > count) Fail(t[count], "unexpected \"" + t[count].text + "\"");
    }

    // ---- instruments ----

    void NewInstrument(const Token& name) {
        if (!IsName(name.text)) Fail(name, "names use a-z, 0-9 and _");
        if (instrumentIndex_.count(name.text)) Fail(name, "instrument \"" + name.text + "\" is defined twice");
        if (instruments_.size() >= 128) Fail(name, "a module holds at most 128 instruments");
        instrumentIndex_[name.text] = static_cast<int>(instruments_.size());
        InstrumentDef def;
        def.name = name.text;
        def.at = name;
        def.data.name = name.text.substr(0, 22);
        instruments_.push_back(def);
    }

    void InstrumentLine(const std::vector<Token>& t) {
        InstrumentDef& ins = instruments_.back();
        const std::string& word = t[0].text;
        if (word == "sample") {
            if (ins.recipes.size() >= 16) Fail(t[0], "an instrument holds at most 16 samples");
            ins.recipes.emplace_back();
            ins.recipeAt.push_back(t[0]);
            ins.implicitLayer = false;
            ins.target = 0;
            for (size_t i = 1; i < t.size(); ++i) SampleKey(ins, t[i]);
        } else if (word == "layer") {
            if (ins.recipes.empty()) Fail(t[0], "a layer belongs to a sample: write \"sample\" first");
            ins.recipes.back().layers.emplace_back();
            SeedLayer(ins);
            ins.target = 1;
            for (size_t i = 1; i < t.size(); ++i) LayerKey(ins.recipes.back().layers.back(), t[i]);
        } else if (word == "volenv" || word == "panenv") {
            xmw::EnvelopeData& env = word == "volenv" ? ins.data.volumeEnvelope : ins.data.panningEnvelope;
            Envelope(t, env, word == "volenv");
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

    void SeedLayer(InstrumentDef& ins) {
        uint32_t seed = static_cast<uint32_t>(instruments_.size()) * 7919u +
                        static_cast<uint32_t>(ins.recipes.size()) * 104729u +
                        static_cast<uint32_t>(ins.recipes.back().layers.size()) * 15485863u;
        ins.recipes.back().layers.back().seed = seed;
    }

    void SampleKey(InstrumentDef& ins, const Token& token) {
        auto [key, value] = KeyValue(token);
        SampleRecipe& s = ins.recipes.back();
        const std::string& k = key.text;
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
            s.relNote = Integer(value, -96, 95);
            s.tuningGiven = true;
        } else if (k == "finetune") {
            s.fineTune = Integer(value, -128, 127);
            s.tuningGiven = true;
        } else if (k == "notes") {
            size_t dots = value.text.find("..");
            if (dots == std::string::npos) Fail(value, "notes are a range such as C-0..B-3");
            s.firstNote = NoteValue(Sub(value, 0, dots));
            s.lastNote = NoteValue(Sub(value, dots + 2));
            if (s.lastNote < s.firstNote) Fail(value, "the range runs backwards");
        } else if (k == "split") {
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

    void LayerKey(LayerRecipe& l, const Token& token) {
        auto [key, value] = KeyValue(token);
        const std::string& k = key.text;
        if (k == "wave") {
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

    void Envelope(const std::vector<Token>& t, xmw::EnvelopeData& env, bool volume) {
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
                if (!env.points.empty() && tick <= env.points.back()[0]) Fail(token, "envelope ticks must rise");
                if (env.points.size() >= 12) Fail(token, "an envelope holds at most 12 points");
                env.points.push_back({static_cast<uint16_t>(tick), static_cast<uint16_t>(value)});
            }
        }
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

    void AutoVibrato(InstrumentDef& ins, const std::vector<Token>& t) {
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

    void BuildInstrument(InstrumentDef& ins) {
        if (ins.recipes.empty()) Fail(ins.at, "instrument \"" + ins.name + "\" has no sample");
        for (size_t j = 0; j < ins.recipes.size(); ++j) {
            std::vector<SampleRecipe> zones;
            std::string message;
            if (!SplitIntoZones(ins.recipes[j], zones, message)) Fail(ins.recipeAt[j], message);
            for (const SampleRecipe& zone : zones) {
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

    // ---- tracks and patterns ----

    void NewTrack(const std::vector<Token>& t) {
        if (t.size() < 2) Fail(t[0], "a track needs a name");
        if (!IsName(t[1].text)) Fail(t[1], "names use a-z, 0-9 and _");
        if (tracks_.count(t[1].text)) Fail(t[1], "track \"" + t[1].text + "\" is defined twice");
        TrackDef track;
        track.at = t[1];
        for (size_t i = 2; i < t.size(); ++i) {
            auto [key, value] = KeyValue(t[i]);
            if (key.text != "ins") Fail(key, "a track takes only ins=");
            track.instrument = InstrumentNumber(value);
        }
        tracks_[t[1].text] = track;
        currentTrack_ = t[1].text;
    }

    void NewPattern(const std::vector<Token>& t) {
        if (t.size() < 2) Fail(t[0], "a pattern needs a name");
        if (!IsName(t[1].text)) Fail(t[1], "names use a-z, 0-9 and _");
        if (patternIndex_.count(t[1].text)) Fail(t[1], "pattern \"" + t[1].text + "\" is defined twice");
        if (patterns_.size() >= 256) Fail(t[1], "a module holds at most 256 patterns");
        PatternDef p;
        p.name = t[1].text;
        p.at = t[1];
        int shift = 0;
        std::set<int> fixed;
        const PatternDef* like = nullptr;
        for (size_t i = 2; i < t.size(); ++i) {
            auto [key, value] = KeyValue(t[i]);
            if (key.text == "rows") {
                p.rows = Integer(value, 1, 256);
            } else if (key.text == "like") {
                auto it = patternIndex_.find(value.text);
                if (it == patternIndex_.end()) Fail(value, "no pattern \"" + value.text + "\" is defined above");
                like = &patterns_[it->second];
            } else if (key.text == "shift") {
                shift = Integer(value, -95, 95);
            } else if (key.text == "fixed") {
                fixed = ChannelList(value, 32);  // channels that keep their notes, such as drums
            } else {
                Fail(key, "a pattern takes rows=, like=, shift= and fixed=");
            }
        }
        if (like) {
            // A copy of another pattern, transposed; lines below replace whole channels.
            if (p.rows == 0) p.rows = like->rows;
            p.channels = like->channels;
            for (auto& [channel, tokens] : p.channels) {
                auto base = like->shift.find(channel);
                p.shift[channel] = (base == like->shift.end() ? 0 : base->second) + (fixed.count(channel) ? 0 : shift);
            }
        } else if (shift != 0 || !fixed.empty()) {
            Fail(t[0], "shift= and fixed= go with like=");
        }
        patternIndex_[p.name] = static_cast<int>(patterns_.size());
        patterns_.push_back(p);
    }

    void PatternLine(const std::vector<Token>& t) {
        const Token& head = t[0];
        if (head.text.size() < 2 || head.text.back() != ':')
            Fail(head, "a pattern line starts with its channel number, such as 3:");
        int channel = Integer(Sub(head, 0, head.text.size() - 1), 1, score_.module.channels);
        PatternDef& p = patterns_.back();
        std::vector<Token>& cells = p.channels[channel];
        if (p.written.insert(channel).second) {
            cells.clear();
            p.shift.erase(channel);
        }
        cells.insert(cells.end(), t.begin() + 1, t.end());
    }

    // parts melody=5 drums=1-3 bass=4
    void Parts(const std::vector<Token>& t) {
        if (t.size() < 2) Fail(t[0], "\"parts\" needs melody=, drums= or bass=");
        for (size_t i = 1; i < t.size(); ++i) {
            size_t eq = t[i].text.find('=');
            if (eq == std::string::npos) Fail(t[i], "parts are written melody=CHANNELS, drums=… or bass=…");
            std::string key = t[i].text.substr(0, eq);
            uint32_t* mask = key == "melody" ? &score_.parts.melody
                             : key == "drums" ? &score_.parts.drums
                             : key == "bass"  ? &score_.parts.bass
                                              : nullptr;
            if (mask == nullptr) Fail(t[i], "a part is melody, drums or bass");
            for (int c : ChannelList(Sub(t[i], eq + 1), score_.module.channels)) *mask |= uint32_t{1} << (c - 1);
        }
    }

    // "1-3,10": channels, 1-based.
    static std::set<int> ChannelList(const Token& value, int channels) {
        std::set<int> list;
        size_t at = 0;
        while (at <= value.text.size()) {
            size_t comma = value.text.find(',', at);
            if (comma == std::string::npos) comma = value.text.size();
            Token item = Sub(value, at, comma - at);
            size_t dash = item.text.find('-');
            int first = Integer(Sub(item, 0, dash), 1, channels);
            int last = dash == std::string::npos ? first : Integer(Sub(item, dash + 1), first, channels);
            for (int c = first; c <= last; ++c) list.insert(c);
            at = comma + 1;
        }
        return list;
    }

    // ---- echo and feel ----

    struct EchoLine {
        Token at;
        EchoSpec spec;
    };
    struct FeelLine {
        Token at;
        std::vector<int> channels;  // 0-based
        FeelSpec spec;
    };
    std::vector<EchoLine> echoes_;
    std::vector<FeelLine> feels_;
    std::vector<int> legato_;  // channels (0-based) whose notes tie into one another

    // echo FROM to=CHANNEL rows=N volume=PERCENT [pan=P] [ins=NAME]
    void Echo(const std::vector<Token>& t) {
        if (t.size() < 3) Fail(t[0], "an echo is written: echo FROM to=CHANNEL [rows=N volume=PERCENT pan=P ins=NAME]");
        EchoLine line{t[0], {}};
        line.spec.from = Integer(t[1], 1, score_.module.channels) - 1;
        line.spec.to = -1;
        for (size_t i = 2; i < t.size(); ++i) {
            auto [key, value] = KeyValue(t[i]);
            if (key.text == "to") line.spec.to = Integer(value, 1, score_.module.channels) - 1;
            else if (key.text == "rows") line.spec.rows = Integer(value, 1, 64);
            else if (key.text == "volume") line.spec.volumePercent = Integer(value, 1, 100);
            else if (key.text == "pan") line.spec.pan = Integer(value, 0, 255);
            else if (key.text == "ins") line.spec.instrument = InstrumentNumber(value);
            else Fail(key, "an echo takes to=, rows=, volume=, pan= and ins=");
        }
        if (line.spec.to < 0) Fail(t[0], "the echo needs the channel it goes to (to=)");
        echoes_.push_back(line);
    }

    // pan CHANNEL=P ...  (as heard)
    std::vector<std::pair<Token, std::pair<int, int>>> pans_;
    void Pan(const std::vector<Token>& t) {
        if (t.size() < 2) Fail(t[0], "pan is written: pan CHANNEL=P ..., with P from 0 (left) to 255 (right)");
        for (size_t i = 1; i < t.size(); ++i) {
            auto [key, value] = KeyValue(t[i]);
            pans_.push_back({t[i], {Integer(key, 1, score_.module.channels) - 1, Integer(value, 0, 255)}});
        }
    }

    // feel [swing=TICKS pair=ROWS] [timing=TICKS] [volume=SPREAD] [seed=N] [channels=LIST]
    void Feel(const std::vector<Token>& t) {
        FeelLine line{t[0], {}, {}};
        std::set<int> channels;
        for (int c = 1; c <= score_.module.channels; ++c) channels.insert(c);
        for (size_t i = 1; i < t.size(); ++i) {
            auto [key, value] = KeyValue(t[i]);
            if (key.text == "swing") line.spec.swingTicks = Integer(value, 0, 15);
            else if (key.text == "pair") line.spec.swingRows = Integer(value, 2, 64);
            else if (key.text == "timing") line.spec.timingTicks = Integer(value, 0, 15);
            else if (key.text == "volume") line.spec.volumeSpread = Integer(value, 0, 32);
            else if (key.text == "seed") line.spec.seed = static_cast<uint32_t>(Integer(value, 0, 2147483647));
            else if (key.text == "channels") channels = ChannelList(value, score_.module.channels);
            else Fail(key, "feel takes swing=, pair=, timing=, volume=, seed= and channels=");
        }
        for (int c : channels) line.channels.push_back(c - 1);
        feels_.push_back(line);
    }

    int InstrumentNumber(const Token& name) {
        auto it = instrumentIndex_.find(name.text);
        if (it == instrumentIndex_.end()) Fail(name, "no instrument \"" + name.text + "\" is defined above");
        return it->second + 1;
    }

    // Reads an optional "+N"/"-N" transposition and "*N" repetition from the start of `rest`.
    void Suffix(const Token& rest, int& transpose, int& repeat) {
        transpose = 0;
        repeat = 1;
        size_t star = rest.text.find('*');
        std::string shift = rest.text.substr(0, star);
        if (!shift.empty()) {
            if (shift[0] != '+' && shift[0] != '-') Fail(rest, "expected +N, -N or *N after the name");
            transpose = Integer(Sub(rest, shift[0] == '+' ? 1 : 0, shift[0] == '+' ? shift.size() - 1 : shift.size()),
                                -95, 95);
        }
        if (star != std::string::npos) repeat = Integer(Sub(rest, star + 1), 1, 256);
    }

    static constexpr size_t MaxCells = 4096;

    // `requested` is the instrument a caller asked for with $track@NAME (-1: none); a
    // track inside it that names its own instrument would override it silently.
    void Expand(const std::vector<Token>& tokens, size_t first, size_t last, int transpose, int instrument,
                int requested, std::vector<xmw::Cell>& out, std::vector<std::string>& active) {
        for (size_t i = first; i < last; ++i) {
            const Token& token = tokens[i];
            const std::string& s = token.text;
            if (s == "|") continue;
            if (s == "[") {
                int depth = 1;
                size_t close = i + 1;
                for (; close < last; ++close) {
                    if (tokens[close].text == "[") ++depth;
                    else if (tokens[close].text[0] == ']' && --depth == 0) break;
                }
                if (close >= last) Fail(token, "this [ is not closed");
                int shift, repeat;
                Suffix(Sub(tokens[close], 1), shift, repeat);
                for (int r = 0; r < repeat; ++r) Expand(tokens, i + 1, close, transpose + shift, instrument, requested, out, active);
                i = close;
                continue;
            }
            if (s[0] == ']') Fail(token, "this ] has no [");
            if (s[0] == '@') {
                instrument = s == "@-" ? 0 : InstrumentNumber(Sub(token, 1));
                continue;
            }
            if (s[0] == '$') {
                size_t end = 1;
                while (end < s.size() && s[end] != '+' && s[end] != '-' && s[end] != '*' && s[end] != '@') ++end;
                Token name = Sub(token, 1, end - 1);
                int instead = -1;  // $track@instrument plays the track with that instrument
                if (end < s.size() && s[end] == '@') {
                    size_t stop = end + 1;
                    while (stop < s.size() && s[stop] != '+' && s[stop] != '-' && s[stop] != '*') ++stop;
                    instead = InstrumentNumber(Sub(token, end + 1, stop - end - 1));
                    end = stop;
                }
                auto it = tracks_.find(name.text);
                if (it == tracks_.end()) Fail(name, "no track \"" + name.text + "\" is defined");
                if (std::find(active.begin(), active.end(), name.text) != active.end())
                    Fail(name, "track \"" + name.text + "\" uses itself");
                int shift, repeat;
                Suffix(Sub(token, end), shift, repeat);
                const TrackDef& track = it->second;
                if (instead < 0 && requested >= 0 && track.instrument >= 0 && track.instrument != requested)
                    Fail(name, "track \"" + name.text + "\" plays its own ins=" + instruments_[track.instrument - 1].name +
                                   ", not the " + instruments_[requested - 1].name + " its caller asks for");
                active.push_back(name.text);
                for (int r = 0; r < repeat; ++r)
                    Expand(track.cells, 0, track.cells.size(), transpose + shift,
                           instead >= 0 ? instead : track.instrument >= 0 ? track.instrument : instrument,
                           instead >= 0 ? instead : requested, out, active);
                active.pop_back();
                continue;
            }
            int repeat = 1;
            xmw::Cell cell = ParseCell(token, transpose, instrument, repeat);
            for (int r = 0; r < repeat; ++r) out.push_back(cell);
            if (out.size() > MaxCells) Fail(token, "this expands to more than 4096 rows");
        }
    }

    xmw::Cell ParseCell(const Token& token, int transpose, int instrument, int& repeat) {
        xmw::Cell cell;
        std::string s = token.text;
        size_t star = s.find('*');
        if (star != std::string::npos) {
            repeat = Integer(Sub(token, star + 1), 1, 256);
            s.resize(star);
        }
        // Fields follow ':'; an instrument may also follow the note directly ("C-4@bass").
        std::vector<Token> parts;
        size_t begin = 0;
        for (;;) {
            size_t stop = s.find_first_of(":@", begin + (begin < s.size() && s[begin] == '@' ? 1 : 0));
            parts.push_back(Sub(token, begin, (stop == std::string::npos ? s.size() : stop) - begin));
            if (stop == std::string::npos) break;
            begin = s[stop] == ':' ? stop + 1 : stop;
        }
        const Token& head = parts[0];
        bool explicitInstrument = false;
        for (size_t p = 1; p < parts.size(); ++p) {
            const Token& part = parts[p];
            if (part.text.empty()) Fail(part, "empty field in the cell");
            if (part.text[0] == '@') {
                cell.instrument = part.text == "@-" ? 0 : static_cast<uint8_t>(InstrumentNumber(Sub(part, 1)));
                explicitInstrument = true;
            } else if (part.text[0] == 'v') {
                cell.volume = VolumeColumn(part);
            } else {
                Effect(part, cell);
            }
        }
        if (head.text == ".") {
            if (explicitInstrument && cell.instrument == 0) Fail(head, "@- needs a note");
        } else if (head.text == "==") {
            cell.note = 97;
        } else {
            int note = ParseNoteName(head.text);
            if (note < 0) Fail(head, "expected a note such as C-4, . (nothing) or == (key off), found \"" + head.text + "\"");
            note += transpose;
            if (note < 0 || note > 95) Fail(head, "transposed out of the note range C-0..B-7");
            cell.note = static_cast<uint8_t>(note + 1);
            if (!explicitInstrument) cell.instrument = static_cast<uint8_t>(std::max(instrument, 0));
        }
        return cell;
    }

    static uint8_t VolumeColumn(const Token& part) {
        const std::string& s = part.text;
        size_t digits = 1;
        while (digits < s.size() && !(s[digits] >= '0' && s[digits] <= '9')) ++digits;
        std::string code = s.substr(1, digits - 1);
        Token number = Sub(part, digits);
        if (code.empty()) return static_cast<uint8_t>(0x10 + Integer(number, 0, 64));
        // Panning as heard; the slides swap, since the engine's "left" slide lowers pan towards its right output.
        if (code == "p") return static_cast<uint8_t>(0xC0 + EngineCoarsePan(Integer(number, 0, 15)));
        if (code == "l") return static_cast<uint8_t>(0xE0 + Integer(number, 0, 15));
        if (code == "r") return static_cast<uint8_t>(0xD0 + Integer(number, 0, 15));
        static const std::map<std::string, int> codes = {
            {"d", 0x60}, {"u", 0x70}, {"fd", 0x80}, {"fu", 0x90}, {"s", 0xA0},
            {"v", 0xB0}, {"g", 0xF0}};
        auto it = codes.find(code);
        if (it == codes.end()) Fail(part, "unknown volume-column command \"" + s + "\"");
        return static_cast<uint8_t>(it->second + Integer(number, 0, 15));
    }

    static void Effect(const Token& part, xmw::Cell& cell) {
        const std::string& s = part.text;
        auto hex = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int number = -1;
        if (s.size() == 3) {
            if (s[0] >= '0' && s[0] <= '9') number = s[0] - '0';
            else if (s[0] >= 'A' && s[0] <= 'Z') number = s[0] - 'A' + 10;
        }
        if (number < 0 || hex(s[1]) < 0 || hex(s[2]) < 0)
            Fail(part, "expected an effect such as A04 or E61, @instrument or a v volume command, found \"" + s + "\"");
        cell.effect = static_cast<uint8_t>(number);
        cell.param = static_cast<uint8_t>(hex(s[1]) * 16 + hex(s[2]));
        // Panning as heard (8xx, E8x; Pxy slides right by x, left by y).
        if (cell.effect == 0x08) cell.param = static_cast<uint8_t>(EnginePan(cell.param));
        else if (cell.effect == 0x0E && (cell.param >> 4) == 8) cell.param = static_cast<uint8_t>(0x80 + EngineCoarsePan(cell.param & 15));
        else if (cell.effect == 25) cell.param = static_cast<uint8_t>((cell.param & 15) << 4 | cell.param >> 4);
    }

    // ---- the module ----

    void Finish() {
        xmw::ModuleData& m = score_.module;
        for (InstrumentDef& ins : instruments_) {
            BuildInstrument(ins);
            m.instruments.push_back(ins.data);
        }
        Token nowhere{"", 1, 1};
        if (patterns_.empty()) Fail(nowhere, "the score has no pattern");
        for (PatternDef& def : patterns_) {
            std::vector<std::vector<xmw::Cell>> columns(m.channels);
            size_t rows = static_cast<size_t>(def.rows);
            for (auto& [channel, tokens] : def.channels) {
                std::vector<std::string> active;
                auto shift = def.shift.find(channel);
                Expand(tokens, 0, tokens.size(), shift == def.shift.end() ? 0 : shift->second, 0, -1, columns[channel - 1],
                       active);
                if (def.rows == 0) rows = std::max(rows, columns[channel - 1].size());
                else if (columns[channel - 1].size() > rows)
                    Fail(tokens.front(), "channel " + std::to_string(channel) + " of pattern \"" + def.name + "\" has " +
                                             std::to_string(columns[channel - 1].size()) + " rows, more than the " +
                                             std::to_string(rows) + " the pattern holds");
            }
            if (rows == 0) Fail(def.at, "pattern \"" + def.name + "\" is empty");
            if (rows > 256) Fail(def.at, "pattern \"" + def.name + "\" has more than 256 rows");
            xmw::PatternData pattern = xmw::EmptyPattern(static_cast<uint16_t>(rows), m.channels);
            for (int c = 0; c < m.channels; ++c)
                for (size_t r = 0; r < columns[c].size(); ++r) xmw::At(pattern, m.channels, static_cast<int>(r), c) = columns[c][r];
            m.patterns.push_back(pattern);
        }
        int restart = -1;
        for (const Token& token : order_) {
            if (token.text == "|:") {
                if (restart >= 0) Fail(token, "the order list has one restart mark");
                restart = static_cast<int>(m.orders.size());
                continue;
            }
            auto it = patternIndex_.find(token.text);
            if (it == patternIndex_.end()) Fail(token, "no pattern \"" + token.text + "\" is defined");
            if (m.orders.size() >= 256) Fail(token, "the order list holds at most 256 entries");
            m.orders.push_back(static_cast<uint8_t>(it->second));
        }
        if (m.orders.empty()) Fail(nowhere, "the score has no order list");
        if (restart >= static_cast<int>(m.orders.size())) Fail(order_.back(), "the restart mark has no pattern after it");
        m.restartPosition = static_cast<uint16_t>(std::max(restart, 0));
        ApplyLegato(m, legato_);
        std::vector<std::string> names;
        for (const PatternDef& def : patterns_) names.push_back(def.name);
        std::string message;
        for (const EchoLine& echo : echoes_)
            if (!ApplyEcho(m, echo.spec, names, message)) Fail(echo.at, message);
        for (const auto& [at, pan] : pans_)
            if (!ApplyChannelPan(m, pan.first, pan.second, message)) Fail(at, message);
        for (const FeelLine& feel : feels_)
            if (!ApplyFeel(m, feel.channels, feel.spec, message)) Fail(feel.at, message);
        score_.pass = MeasurePass(m);
        if (options_.checkTime && score_.declaredSeconds >= 0.0 &&
            std::fabs(score_.pass.Seconds() - score_.declaredSeconds) >= 1.0)
            Fail(timeAt_, "one pass lasts " + FormatLength(score_.pass.Seconds()) + ", not " +
                              FormatLength(score_.declaredSeconds));
    }
};

}  // namespace

std::string FormatLength(double seconds) {
    long millis = std::lround(seconds * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", millis / 60000, millis / 1000 % 60, millis % 1000);
    return text;
}

bool CompileScore(std::string_view text, const std::string& fileName, Score& score, std::string& error,
                  const CompileOptions& options) {
    score = Score{};
    score.module.channels = 8;
    score.module.tracker = "TuneCrate compose";
    try {
        Compiler(score, options).Run(text);
    } catch (const ScoreError& e) {
        error = fileName + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
        return false;
    }
    return true;
}

}  // namespace compose
