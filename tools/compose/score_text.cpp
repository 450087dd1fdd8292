// The words of a score: tokens, numbers, notes and key=value pairs.
#include <charconv>

#include "score_compiler.h"

namespace compose {

void Fail(const Token& at, const std::string& message) { throw ScoreError{at.line, at.column, message}; }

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

Token Sub(const Token& token, size_t offset, size_t count) {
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

std::pair<Token, Token> KeyValue(const Token& token) {
    size_t eq = token.text.find('=');
    if (eq == std::string::npos || eq == 0) Fail(token, "expected key=value, found \"" + token.text + "\"");
    return {Sub(token, 0, eq), Sub(token, eq + 1)};
}

}  // namespace compose
