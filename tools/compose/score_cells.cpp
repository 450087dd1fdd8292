// Tracks, patterns and their cells, and the lines that rework the built patterns
// (parts, echo, pan, feel).
#include <algorithm>

#include "score_compiler.h"

namespace compose {

// Opens a track block: later lines append their tokens to this track through currentTrack_ until a
// keyword line closes the block. The name must be new, and each ins= must name an instrument
// defined on an earlier line; when ins= appears more than once, the last one wins.
void Compiler::NewTrack(const std::vector<Token>& t) {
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

// Opens a pattern block and registers its index at once, so later like= references and the order
// list can name it. With like=, the new pattern starts as a copy of an earlier pattern's channel
// lines. shift= then transposes every copied channel except those in fixed=, on top of the shift
// each channel already had.
void Compiler::NewPattern(const std::vector<Token>& t) {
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
            // Example: copying a pattern whose channel 2 has shift 3, with shift=2, gives channel
            // 2 a shift of 5; with fixed=2 as well, it stays at 3.
            p.shift[channel] = (base == like->shift.end() ? 0 : base->second) + (fixed.count(channel) ? 0 : shift);
        }
    } else if (shift != 0 || !fixed.empty()) {
        // shift= and fixed= only act on copied channels, so they are refused without like=.
        Fail(t[0], "shift= and fixed= go with like=");
    }
    patternIndex_[p.name] = static_cast<int>(patterns_.size());
    patterns_.push_back(p);
}

// Lines go to the most recent pattern. The first line for a channel in this pattern drops whatever
// like= copied for that channel, its shift included, and later lines for the same channel append,
// so one channel can span several lines.
void Compiler::PatternLine(const std::vector<Token>& t) {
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

// parts melody=5 drums=1-3 bass=4 sustained=6-8
void Compiler::Parts(const std::vector<Token>& t) {
    if (t.size() < 2) Fail(t[0], "\"parts\" needs melody=, drums=, bass= or sustained=");
    for (size_t i = 1; i < t.size(); ++i) {
        size_t eq = t[i].text.find('=');
        if (eq == std::string::npos) Fail(t[i], "parts are written melody=CHANNELS, drums=…, bass=… or sustained=…");
        std::string key = t[i].text.substr(0, eq);
        uint32_t* mask = key == "melody" ? &score_.parts.melody
                         : key == "drums" ? &score_.parts.drums
                         : key == "bass"  ? &score_.parts.bass
                         : key == "sustained" ? &score_.parts.sustained
                                          : nullptr;
        if (mask == nullptr) Fail(t[i], "a part is melody, drums, bass or sustained");
        // Each listed channel sets bit c - 1 of the part's mask, and masks accumulate: melody=5
        // followed by melody=6 gives 0x30.
        for (int c : ChannelList(Sub(t[i], eq + 1), score_.module.channels)) *mask |= uint32_t{1} << (c - 1);
    }
}

// "1-3,10": channels, 1-based.
std::set<int> Compiler::ChannelList(const Token& value, int channels) {
    std::set<int> list;
    size_t at = 0;
    // Items are split at commas, and each is a channel or a range whose end is at least its start:
    // "1-3,10" gives {1, 2, 3, 10}. The set merges duplicates and keeps the channels sorted.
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

// echo FROM to=CHANNEL rows=N volume=PERCENT [pan=P] [ins=NAME]
void Compiler::Echo(const std::vector<Token>& t) {
    if (t.size() < 3) Fail(t[0], "an echo is written: echo FROM to=CHANNEL [rows=N volume=PERCENT pan=P ins=NAME]");
    // Echo lines are only checked here and stored with 0-based channels; Finish applies them once
    // the patterns are built.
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

void Compiler::Pan(const std::vector<Token>& t) {
    if (t.size() < 2) Fail(t[0], "pan is written: pan CHANNEL=P ..., with P from 0 (left) to 255 (right)");
    for (size_t i = 1; i < t.size(); ++i) {
        auto [key, value] = KeyValue(t[i]);
        // Each token is CHANNEL=P, with the key read as a channel number; the token is kept so
        // that Finish can report an error at it.
        pans_.push_back({t[i], {Integer(key, 1, score_.module.channels) - 1, Integer(value, 0, 255)}});
    }
}

// feel [swing=TICKS pair=ROWS] [timing=TICKS] [volume=SPREAD] [seed=N] [channels=LIST]
void Compiler::Feel(const std::vector<Token>& t) {
    FeelLine line{t[0], {}, {}};
    std::set<int> channels;
    // Without channels= the feel covers every channel, and channels= replaces that set rather than
    // narrowing it.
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

int Compiler::InstrumentNumber(const Token& name) {
    auto it = instrumentIndex_.find(name.text);
    if (it == instrumentIndex_.end()) Fail(name, "no instrument \"" + name.text + "\" is defined above");
    // Instruments are numbered from 1 in the order they were defined.
    return it->second + 1;
}

// Reads an optional "+N"/"-N" transposition and "*N" repetition from the start of `rest`.
void Compiler::Suffix(const Token& rest, int& transpose, int& repeat) {
    transpose = 0;
    repeat = 1;
    size_t star = rest.text.find('*');
    // Everything before * is the shift. "+3*2" gives transpose 3 and repeat 2, "-2" gives -2 and
    // 1, "*4" gives 0 and 4, and empty gives 0 and 1. A leading + is dropped before the number is
    // read, while a leading - is kept as its sign.
    std::string shift = rest.text.substr(0, star);
    if (!shift.empty()) {
        if (shift[0] != '+' && shift[0] != '-') Fail(rest, "expected +N, -N or *N after the name");
        transpose = Integer(Sub(rest, shift[0] == '+' ? 1 : 0, shift[0] == '+' ? shift.size() - 1 : shift.size()),
                            -95, 95);
    }
    if (star != std::string::npos) repeat = Integer(Sub(rest, star + 1), 1, 256);
}

// `requested` is the instrument a caller asked for with $track@NAME (-1: none); a
// track inside it that names its own instrument would override it silently.
void Compiler::Expand(const std::vector<Token>& tokens, size_t first, size_t last, int transpose, int instrument,
                      int requested, std::vector<xmw::Cell>& out, std::vector<std::string>& active) {
    // Flattens tokens[first, last) into cells on out. instrument and transpose are passed by
    // value, so an @name inside a group or track lasts only until that group or track ends. active
    // holds the chain of tracks being expanded, so a track that reaches itself can be spotted.
    for (size_t i = first; i < last; ++i) {
        const Token& token = tokens[i];
        const std::string& s = token.text;
        // | marks bars for the reader and adds no row.
        if (s == "|") continue;
        if (s == "[") {
            int depth = 1;
            size_t close = i + 1;
            // Finds the matching ] by counting nesting depth. The closing token carries the
            // group's suffix, so "[ C-4 D-4 ]+12*2" plays the two notes twice, 12 semitones up.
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
            // The track name ends at the first +, -, * or @. What follows is an optional
            // @instrument, then the +N/-N and *N suffix, as in "$riff@lead+5*2".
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
            // A track already being expanded higher up this chain forms a cycle. The same track
            // played twice in a row is fine, because it leaves active when its expansion is done.
            if (std::find(active.begin(), active.end(), name.text) != active.end())
                Fail(name, "track \"" + name.text + "\" uses itself");
            int shift, repeat;
            Suffix(Sub(token, end), shift, repeat);
            const TrackDef& track = it->second;
            // Applies when a caller asked for an instrument with @ and this reference asks for
            // none. In that case a track whose own ins= differs would silently play a different
            // instrument, so it is rejected.
            if (instead < 0 && requested >= 0 && track.instrument >= 0 && track.instrument != requested)
                Fail(name, "track \"" + name.text + "\" plays its own ins=" + instruments_[track.instrument - 1].name +
                               ", not the " + instruments_[requested - 1].name + " its caller asks for");
            active.push_back(name.text);
            // Instrument precedence runs from this reference's own @, to the track's ins=, to the
            // instrument current here. An explicit @ also becomes the request passed further down.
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
        // The limit covers the whole channel, since out collects every row across nested groups
        // and tracks.
        if (out.size() > MaxCells) Fail(token, "this expands to more than 4096 rows");
    }
}

// Reads one cell token: a note name, . for no note or == for key-off, then optional fields after :
// or an @instrument directly after the note. A trailing *N sets the repeat count returned through
// repeat.
xmw::Cell Compiler::ParseCell(const Token& token, int transpose, int instrument, int& repeat) {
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
        // '@' starts a new field but stays in it, while ':' is dropped. The search starts one past
        // a leading @ so it does not split there again, so "C-4@bass:v40:A04" gives C-4, @bass,
        // v40 and A04.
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
    // A . cell carries an instrument only when one is written in the cell, and @- in such a cell
    // is refused.
    if (head.text == ".") {
        if (explicitInstrument && cell.instrument == 0) Fail(head, "@- needs a note");
    } else if (head.text == "==") {
        // Key-off is 97, one past the highest stored note, 96.
        cell.note = 97;
    } else {
        int note = ParseNoteName(head.text);
        if (note < 0) Fail(head, "expected a note such as C-4, . (nothing) or == (key off), found \"" + head.text + "\"");
        note += transpose;
        if (note < 0 || note > 95) Fail(head, "transposed out of the note range C-0..B-7");
        // The transposed index must stay within 0..95, which the message names C-0..B-7, and it is
        // stored one higher.
        cell.note = static_cast<uint8_t>(note + 1);
        // Without an explicit @, the note takes the current instrument, and a negative current
        // instrument becomes 0.
        if (!explicitInstrument) cell.instrument = static_cast<uint8_t>(std::max(instrument, 0));
    }
    return cell;
}

// Reads v, an optional letter code, then a decimal number. A plain "v40" sets volume 40, stored as
// 0x10 + 40 = 0x38, while the coded forms put a 0..15 number in the low nibble of their command.
uint8_t Compiler::VolumeColumn(const Token& part) {
    const std::string& s = part.text;
    // The code is every character after v up to the first digit, so "vfd3" gives code fd and
    // number 3.
    size_t digits = 1;
    while (digits < s.size() && !(s[digits] >= '0' && s[digits] <= '9')) ++digits;
    std::string code = s.substr(1, digits - 1);
    Token number = Sub(part, digits);
    if (code.empty()) return static_cast<uint8_t>(0x10 + Integer(number, 0, 64));
    // Panning as heard; the slides swap, since the engine's "left" slide lowers pan towards its right output.
    if (code == "p") return static_cast<uint8_t>(0xC0 + EngineCoarsePan(Integer(number, 0, 15)));
    if (code == "l") return static_cast<uint8_t>(0xE0 + Integer(number, 0, 15));
    if (code == "r") return static_cast<uint8_t>(0xD0 + Integer(number, 0, 15));
    // The remaining codes map to fixed command bases, so "vs4" gives 0xA0 + 4 = 0xA4.
    static const std::map<std::string, int> codes = {
        {"d", 0x60}, {"u", 0x70}, {"fd", 0x80}, {"fu", 0x90}, {"s", 0xA0},
        {"v", 0xB0}, {"g", 0xF0}};
    auto it = codes.find(code);
    if (it == codes.end()) Fail(part, "unknown volume-column command \"" + s + "\"");
    return static_cast<uint8_t>(it->second + Integer(number, 0, 15));
}

// Reads a three-character effect. Its number is one character, 0-9 or A-Z (A is 10, so P is 25),
// followed by a two-digit uppercase hex parameter. "A04" gives effect 10 with parameter 0x04, and
// lowercase hex digits are refused.
void Compiler::Effect(const Token& part, xmw::Cell& cell) {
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

}  // namespace compose
