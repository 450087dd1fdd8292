// Texts from modules for people and for JSON.
#pragma once
#include <string>

// A name field as trackers wrote it: bytes of DOS code page 437 up to the first NUL,
// as UTF-8, trailing blanks removed.
std::string NameText(const char* bytes);
// The text as a JSON string, quotes included: quote, backslash and control
// characters escaped, everything else (UTF-8) as it is.
std::string JsonString(const std::string& text);
// Text from outside (a file name, an argument) made safe to print on a terminal:
// control characters, C1 controls and bytes that are not UTF-8 become \xHH, so that
// no newline or escape sequence in a name reaches the screen.
std::string TerminalText(const std::string& text);
