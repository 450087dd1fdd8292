// The score compiler's inner parts, shared by its source files: tokens and their
// errors, the definitions a score builds up, and the compiler that reads it line by
// line (score.cpp: statements and the module; score_instruments.cpp: instrument
// blocks; score_cells.cpp: tracks, patterns, cells and the lines that rework them).
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feel.h"
#include "score.h"
#include "synth.h"

namespace compose {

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

[[noreturn]] void Fail(const Token& at, const std::string& message);
// Splits a line into blank-separated tokens; `;` starts a comment, "..." is one token.
std::vector<Token> Tokenise(std::string_view line, int lineNumber);
Token Sub(const Token& token, size_t offset, size_t count = std::string::npos);
bool IsName(const std::string& s);
double Number(const Token& token, double low, double high);
int Integer(const Token& token, int low, int high);
// "C-4" or "C#4": 0-based note (C-0 = 0 ... B-7 = 95), or -1 when the text is no note.
int ParseNoteName(const std::string& s);
int NoteValue(const Token& token);
// key=value
std::pair<Token, Token> KeyValue(const Token& token);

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

    void Run(std::string_view text);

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
    void Statement(const std::vector<Token>& t);
    static void Expect(const std::vector<Token>& t, size_t count);

    // ---- instruments ----
    void NewInstrument(const Token& name);
    void InstrumentLine(const std::vector<Token>& t);
    void SeedLayer(InstrumentDef& ins);
    void SampleKey(InstrumentDef& ins, const Token& token);
    void LayerKey(LayerRecipe& l, const Token& token);
    void Envelope(const std::vector<Token>& t, xmw::EnvelopeData& env, bool volume);
    void AutoVibrato(InstrumentDef& ins, const std::vector<Token>& t);
    void BuildInstrument(InstrumentDef& ins);

    // ---- tracks and patterns ----
    void NewTrack(const std::vector<Token>& t);
    void NewPattern(const std::vector<Token>& t);
    void PatternLine(const std::vector<Token>& t);

    // parts melody=5 drums=1-3 bass=4 sustained=6-8
    void Parts(const std::vector<Token>& t);

    // "1-3,10": channels, 1-based.
    static std::set<int> ChannelList(const Token& value, int channels);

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
    void Echo(const std::vector<Token>& t);

    // pan CHANNEL=P ...  (as heard)
    std::vector<std::pair<Token, std::pair<int, int>>> pans_;
    void Pan(const std::vector<Token>& t);

    // feel [swing=TICKS pair=ROWS] [timing=TICKS] [volume=SPREAD] [seed=N] [channels=LIST]
    void Feel(const std::vector<Token>& t);
    int InstrumentNumber(const Token& name);

    // Reads an optional "+N"/"-N" transposition and "*N" repetition from the start of `rest`.
    void Suffix(const Token& rest, int& transpose, int& repeat);
    static constexpr size_t MaxCells = 4096;

    // `requested` is the instrument a caller asked for with $track@NAME (-1: none); a
    // track inside it that names its own instrument would override it silently.
    void Expand(const std::vector<Token>& tokens, size_t first, size_t last, int transpose, int instrument,
                int requested, std::vector<xmw::Cell>& out, std::vector<std::string>& active);
    xmw::Cell ParseCell(const Token& token, int transpose, int instrument, int& repeat);
    static uint8_t VolumeColumn(const Token& part);
    static void Effect(const Token& part, xmw::Cell& cell);

    // ---- the module ----
    void Finish();
};

}  // namespace compose
