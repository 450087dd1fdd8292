// Texts from modules for people and for JSON.
#pragma once
#include <string>

// A name field as trackers wrote it: bytes of DOS code page 437 up to the first NUL,
// as UTF-8, trailing blanks removed.
std::string NameText(const char* bytes);
// The text as a JSON string, quotes included: quote, backslash and control
// characters escaped, everything else (UTF-8) as it is.
std::string JsonString(const std::string& text);
