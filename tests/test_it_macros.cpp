// Impulse Tracker's MIDI macros as the filter hears them: the default configuration, the
// macro a Z parameter picks, each letter's value, and the cutoff and resonance messages
// found among the bytes (others ignored).
#include <gtest/gtest.h>

#include <cstring>

#include "it_macros.h"

namespace {

ItMacroValues Values() {
    ItMacroValues v{};
    v.param = 0x40;
    v.hostChannel = 5;
    v.note = 60;
    v.velocity = 100;
    v.volume = 77;
    v.pan = 64;
    v.finalPan = 70;
    v.offset = 0x12;
    return v;
}

TEST(ItMacros, MessagesSetCutoffAndResonance) {
    struct Case {
        const char* macro;
        uint8_t param;
        int16_t cutoff, resonance;
    };
    const Case cases[] = {
        {"F0F000z", 0x40, 0x40, -1},             // the default SF0: cutoff from Z00..Z7F
        {"F0F00128", 0x85, -1, 0x28},            // a default fixed macro: resonance 40
        {"F0F0007F F0F00108", 0x90, 0x7F, 8},    // two messages in one macro
        {"zz0060 zz0160", 0xF0, 0x60, 0x60},     // a fixed macro's z is its whole parameter
        {"f0 f0 00 30", 0x00, -1, -1},           // lower-case letters are no hex digits
        {"F0F000h", 0x00, 5, -1},                // host channel
        {"F0F000n", 0x00, 60, -1},               // note
        {"F0F000v F0F001u", 0x00, 100, 77},      // velocity, volume
        {"F0F000o", 0x00, 0x12, -1},             // sample offset
        {"F0F000x F0F001y", 0x00, 64, 70},       // pans
        {"F0F00080", 0x00, -1, -1},              // a value of 128 or more is no value
        {"9c n v", 0x00, -1, -1},                // a note on: not the filter's
        {"F0F002 40", 0x00, -1, -1},             // another parameter: ignored
        {"F0 F0 00 4", 0x00, 4, -1},             // a lone last digit is a byte of its own
        {"F0F000 F0F00021", 0x00, 0x21, -1},     // a message cut off by a new one gives way to it
        {"", 0x00, -1, -1},
    };
    for (const Case& c : cases) {
        ItMacroValues v = Values();
        v.param = c.param;
        const ItMacroFilter f = RunItMacro(c.macro, v);
        EXPECT_EQ(f.cutoff, c.cutoff) << c.macro;
        EXPECT_EQ(f.resonance, c.resonance) << c.macro;
    }
}

TEST(ItMacros, AMacroIsReadToItsThirtySecondCharacterAtMost) {
    char macro[ItMacroChars];
    std::memset(macro, ' ', sizeof(macro));
    std::memcpy(macro + 24, "F0F00033", 8);  // fills the last of 32, no NUL after it
    EXPECT_EQ(RunItMacro(macro, Values()).cutoff, 0x33);
}

TEST(ItMacros, ZParametersPickTheSelectedOrTheFixedMacro) {
    Song song{};
    EXPECT_STREQ(ItMacroFor(song, 0x00, 0), "F0F000z");
    EXPECT_STREQ(ItMacroFor(song, 0x7F, 1), "");
    for (int k = 0; k < 16; ++k) {
        char expected[16];
        std::snprintf(expected, sizeof(expected), "F0F001%02X", k * 8);
        EXPECT_STREQ(ItMacroFor(song, static_cast<uint8_t>(0x80 + k), 0), expected);
    }
    EXPECT_STREQ(ItMacroFor(song, 0x90, 0), "");
    ItMidiMacros own{};
    std::strcpy(own.parametered[3], "F0F001z");
    std::strcpy(own.fixed[0x7F], "F0F00011");
    song.midiMacros = &own;
    EXPECT_STREQ(ItMacroFor(song, 0x10, 3), "F0F001z");
    EXPECT_STREQ(ItMacroFor(song, 0x10, 0x13), "F0F001z");  // the selection is 0..15
    EXPECT_STREQ(ItMacroFor(song, 0xFF, 0), "F0F00011");
    EXPECT_STREQ(ItMacroFor(song, 0x80, 0), "");  // an embedded configuration replaces every default
}

}  // namespace
