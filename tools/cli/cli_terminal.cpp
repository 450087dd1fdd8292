#include "cli_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Characters on screen of UTF-8 text: every byte that does not continue a character.
size_t Columns(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Join(const std::vector<StatusPart>& parts, const std::vector<bool>& kept) {
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!kept[i]) continue;
        if (!line.empty()) line += "  ";
        line += parts[i].text;
    }
    return line;
}

}  // namespace

RawTerminal::RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawTerminal::~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

const KeyRow KeyTable[] = {
    {"q", Key::Quit},           {"Q", Key::Quit},         {"r", Key::Restart},       {"R", Key::Restart},
    {" ", Key::Pause},          {"n", Key::NextFile},     {"N", Key::NextFile},      {"p", Key::PreviousFile},
    {"P", Key::PreviousFile},   {"\033[D", Key::Back},    {"\033OD", Key::Back},     {"\033[C", Key::Forward},
    {"\033OC", Key::Forward},   {"\033[A", Key::NextOrder}, {"\033OA", Key::NextOrder}, {"\033[B", Key::PreviousOrder},
    {"\033OB", Key::PreviousOrder},
};
const int KeyCount = int(sizeof(KeyTable) / sizeof(KeyTable[0]));

Key KeyOfBytes(const std::string& bytes) {
    if (bytes.empty()) return Key::None;
    for (const KeyRow& row : KeyTable)
        if (bytes.compare(0, std::char_traits<char>::length(row.bytes), row.bytes) == 0) return row.key;
    return Key::Other;
}

Key WaitForKey(int milliseconds) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, milliseconds) <= 0 || (input.revents & POLLIN) == 0) return Key::None;
    // A whole escape sequence arrives in one read.
    char keys[8];
    const ssize_t count = read(STDIN_FILENO, keys, sizeof(keys));
    if (count <= 0) return Key::None;
    return KeyOfBytes(std::string(keys, size_t(count)));
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

std::string FitStatusLine(const std::vector<StatusPart>& parts, int columns) {
    const size_t room = columns > 1 ? size_t(columns - 1) : 1;
    std::vector<bool> kept(parts.size(), true);
    std::string line = Join(parts, kept);
    while (Columns(line) > room) {
        // Leave out the part that goes first; the first part stays to the end.
        int worst = -1;
        for (size_t i = 1; i < parts.size(); ++i)
            if (kept[i] && (worst < 0 || parts[i].drop > parts[size_t(worst)].drop)) worst = int(i);
        if (worst < 0) break;
        kept[size_t(worst)] = false;
        line = Join(parts, kept);
    }
    // Cut what still does not fit, at a character boundary.
    std::string cut;
    size_t shown = 0;
    for (char c : line) {
        const bool starts = (c & 0xC0) != 0x80;
        if (starts && shown == room) break;
        if (starts) ++shown;
        cut += c;
    }
    return cut;
}
