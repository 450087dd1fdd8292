// The terminal side of play: keys one at a time, and a status line that fits the
// terminal's width and is redrawn in place.
#pragma once
#include <string>
#include <termios.h>
#include <vector>

// Back and Forward seek by time, PreviousOrder and NextOrder by the song's orders.
enum class Key { None, Quit, Restart, Pause, Back, Forward, PreviousOrder, NextOrder, NextFile, PreviousFile, Other };

// What a terminal sends for a key: a character, or the escape sequence of an arrow key
// in either of the two cursor modes.
struct KeyRow {
    const char* bytes;
    Key key;
};
extern const KeyRow KeyTable[];
extern const int KeyCount;
// The key that `bytes` (one read from the terminal) begins with; Key::Other for any
// other character or escape sequence, Key::None for nothing.
Key KeyOfBytes(const std::string& bytes);

// Keys one at a time, no echo; Ctrl-C still raises SIGINT. Restored on destruction.
class RawTerminal {
public:
    RawTerminal();
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

// Waits up to `milliseconds` for a key on standard input; Key::None when none came.
Key WaitForKey(int milliseconds);

// Columns of the terminal on standard output; 80 when it does not say.
int TerminalColumns();

// One part of a status line; parts with a higher `drop` go first when the line is
// too long for the terminal.
struct StatusPart {
    std::string text;
    int drop;
};
// The parts that fit in `columns` - 1 columns (so the cursor never wraps), two
// spaces apart; the first part is cut if even it alone does not fit.
std::string FitStatusLine(const std::vector<StatusPart>& parts, int columns);
