/*
 * Compiles a score's text into a module in two stages. Run splits the text into lines, tokenises
 * each one and hands it to Statement, which applies or stores a keyword line, or else appends the
 * line to the block that the last instrument, track, pattern or order line opened. Finish then
 * builds the instruments, expands the stored patterns into cells, resolves the order list and its
 * restart mark, applies the legato, echo, pan and feel lines, and measures one pass with the
 * engine. CompileScore wraps this and turns a ScoreError into a "file:line:column: message"
 * string.
 */
#include "score.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "feel.h"
#include "loader.h"
#include "memorystream.h"
#include "playlength.h"
#include "score_compiler.h"

namespace compose {
namespace {

// The module as the engine loads it, measured by the engine itself; a pass is cut at
// an hour.
PassLength MeasurePass(const xmw::ModuleData& module) {
    // Measures by writing the module out as XM and loading it into the engine, so the length
    // follows the engine's own flow handling and tick rounding. A negative result clamps to 0, and
    // a module the engine fails to load measures 0 frames.
    const std::vector<uint8_t> bytes = xmw::WriteXM(module);
    ServeMemoryBytes(bytes.data(), bytes.size());
    PassLength length;
    if (Song* song = LoadSong(MemoryStreamCallbacks(), "score").song) {
        length.frames = std::max<int64_t>(MeasurePlayLength(*song, 1, int64_t{3600} * 44100), 0);
        ReleaseSong(song);
    }
    return length;
}

}  // namespace

void Compiler::Run(std::string_view text) {
    int lineNumber = 0;
    size_t at = 0;
    // The loop runs while at is not past the end, so a last line with no newline is still read.
    // lineNumber counts every line, blank ones included, so errors point at the right line.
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

void Compiler::Statement(const std::vector<Token>& t) {
    // A leading keyword starts a statement; any other first word continues the block opened by the
    // last instrument, track, pattern or order line. Every keyword that is not a block header
    // closes the block, so a stray line after, say, a speed line fails as an unknown statement.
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
        // Pattern lines check channel numbers against this count, and Finish sizes each pattern's
        // columns by it, so the count cannot change once a pattern exists.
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
        // Each field runs 0..59, so "3:05" declares 185 s.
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
        // The order list may run over several lines, and every later order line appends rather
        // than replaces.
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

void Compiler::Expect(const std::vector<Token>& t, size_t count) {
    // Too few tokens are reported at the last token, and too many at the first extra one.
    if (t.size() < count) Fail(t.back(), "\"" + t[0].text + "\" needs a value");
    if (t.size() > count) Fail(t[count], "unexpected \"" + t[count].text + "\"");
}

void Compiler::Finish() {
    xmw::ModuleData& m = score_.module;
    // Instruments are built in definition order, so instrument n is the nth one defined.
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
            // A pattern without rows= takes the length of its longest channel, while one with
            // rows= rejects any longer channel. Shorter channels keep the cells EmptyPattern gives
            // them for their remaining rows.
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
        // "|:" marks the entry after it as the restart position, so "a |: b c" restarts at index
        // 1; with no mark the restart is 0.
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
    // The reworking lines act on the finished patterns in this order: legato first, then echoes,
    // pans and feels, each group in source order. Errors are reported at the line that asked for
    // the change.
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
    // Checked only when a time line exists and the option is on, and a gap of one second or more
    // fails. For a declared 2:00, a measured 2:00.9 passes and 2:01.0 fails.
    if (options_.checkTime && score_.declaredSeconds >= 0.0 &&
        std::fabs(score_.pass.Seconds() - score_.declaredSeconds) >= 1.0)
        Fail(timeAt_, "one pass lasts " + FormatLength(score_.pass.Seconds()) + ", not " +
                          FormatLength(score_.declaredSeconds));
}

std::string FormatLength(double seconds) {
    // Rounds to whole milliseconds first: 83.4567 s gives 83457 ms, shown as "1:23.457". Minutes
    // are not wrapped at 60.
    long millis = std::lround(seconds * 1000.0);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld.%03ld", millis / 60000, millis / 1000 % 60, millis % 1000);
    return text;
}

bool CompileScore(std::string_view text, const std::string& fileName, Score& score, std::string& error,
                  const CompileOptions& options) {
    // The score is reset first, so nothing from an earlier use carries over; after a failure it
    // holds whatever was built before the error.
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
