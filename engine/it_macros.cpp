#include "it_macros.h"

#include <cstdio>

namespace {

struct Defaults {
    ItMidiMacros macros{};
    Defaults() {
        std::snprintf(macros.parametered[0], ItMacroChars, "F0F000z");
        for (int k = 0; k < 16; ++k) std::snprintf(macros.fixed[k], ItMacroChars, "F0F001%02X", k * 8);
    }
};
const Defaults Default;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A letter's value; false for a character that stands for nothing.
bool LetterValue(char c, const ItMacroValues& v, uint8_t& byte) {
    switch (c) {
        case 'z': byte = v.param; return true;
        case 'h': byte = v.hostChannel; return true;
        case 'c': byte = v.midiChannel; return true;
        case 'n': byte = v.note; return true;
        case 'v': byte = v.velocity; return true;
        case 'u': byte = v.volume; return true;
        case 'x': byte = v.pan; return true;
        case 'y': byte = v.finalPan; return true;
        case 'o': byte = v.offset; return true;
        case 'p': byte = v.program; return true;
        case 'a': byte = v.bankLow; return true;
        case 'b': byte = v.bankHigh; return true;
        default: return false;
    }
}

// The listener: waits for F0 F0, then a parameter number, then its value.
struct Listener {
    int state = 0;  // bytes of the current F0 F0 p v message seen
    uint8_t which = 0;
    ItMacroFilter result{-1, -1};
    void Take(uint8_t byte) {
        switch (state) {
            case 0:
            case 1: state = byte == 0xF0 ? state + 1 : 0; break;
            case 2:
                which = byte;
                state = 3;
                break;
            default:
                if (byte < 0x80) {
                    if (which == 0) result.cutoff = byte;
                    if (which == 1) result.resonance = byte;
                }
                state = byte == 0xF0 ? 1 : 0;
                break;
        }
    }
};

}  // namespace

const ItMidiMacros& DefaultItMidiMacros() { return Default.macros; }

const char* ItMacroFor(const Song& song, uint8_t param, uint8_t selected) {
    const ItMidiMacros& macros = song.midiMacros != nullptr ? *song.midiMacros : Default.macros;
    return param < 0x80 ? macros.parametered[selected & 0x0F] : macros.fixed[param - 0x80];
}

ItMacroFilter RunItMacro(const char* macro, const ItMacroValues& values) {
    Listener listener;
    int pending = -1;  // a first hex digit waiting for its second
    for (int32_t k = 0; k < ItMacroChars && macro[k] != '\0'; ++k) {
        const char c = macro[k];
        const int digit = HexDigit(c);
        if (digit >= 0) {
            if (pending < 0) {
                pending = digit;
            } else {
                listener.Take(static_cast<uint8_t>(pending * 16 + digit));
                pending = -1;
            }
            continue;
        }
        uint8_t byte = 0;
        if (!LetterValue(c, values, byte)) continue;
        if (pending >= 0) listener.Take(static_cast<uint8_t>(pending));
        pending = -1;
        listener.Take(byte);
    }
    if (pending >= 0) listener.Take(static_cast<uint8_t>(pending));
    return listener.result;
}
