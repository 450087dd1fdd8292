// Passes over the finished patterns of a module that add what a player hears as
// space and feel, written as plain cells so that they play in any player: an echo
// of one channel on another, swing and small seeded variations of timing and volume.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "xmwriter.h"

namespace compose {

struct EchoSpec {
    int from = 0, to = 0;    // channels, 0-based
    int rows = 3;            // delay in rows
    int volumePercent = 50;  // of the source note's volume
    int pan = -1;            // as heard (0 left .. 255 right) via 8xx where the effect column is free; < 0: none
    int instrument = 0;      // 1-based instrument the echo notes play; 0: the source's
};

// Writes the echo of channel `from` into channel `to`, which must be empty in every
// pattern: each note, key-off and note cut comes back `rows` later at the scaled
// volume, with the channel-local effects it carries. Echoes that would fall beyond
// a pattern's end are dropped; when the source's note ends there (key-off, cut or a
// new note), the echo is keyed off on the last row, whatever that row held, so that
// no echo outlasts its source.
// `patternNames` name the patterns in messages.
bool ApplyEcho(xmw::ModuleData& module, const EchoSpec& echo, const std::vector<std::string>& patternNames,
               std::string& error);

struct FeelSpec {
    int swingTicks = 0;    // delay of the off-beat rows
    int swingRows = 2;     // rows per swung pair: row r is off-beat when r % swingRows == swingRows / 2
    int timingTicks = 0;   // up to this many ticks of further delay, at random
    int volumeSpread = 0;  // up to this much louder or softer, at random
    uint32_t seed = 1;
};

// Applies the feel to the notes of the given channels (0-based). Delays go into a free
// effect column as note delay EDx (added to one already there) and never reach the
// song's slowest speed; volumes go into a free or set-volume volume column. Cells whose
// columns hold something else stay as they are. The variation of a cell depends only
// on the seed, the pattern, the channel and the row.
bool ApplyFeel(xmw::ModuleData& module, const std::vector<int>& channels, const FeelSpec& feel, std::string& error);

// Ties the notes of the given channels (0-based) into a legato line: a note that follows
// a still-sounding note of the same instrument glides to its pitch at once (tone
// portamento FF, no instrument number) instead of starting over, so the envelope and the
// sample play on; it gets the volume it would have started at, and a volume-column pan
// that repeats the one in force makes way for it. A key-off or note cut ends the line; a
// note with an effect or another volume-column command starts over. A pattern's first
// note is tied only when every place the order list plays the pattern (the wrap to the
// restart included, the song's start not) follows a pattern that ends on a sounding note
// of that instrument. Needs the order list; flow effects are not followed.
void ApplyLegato(xmw::ModuleData& module, const std::vector<int>& channels);

// Places the notes of a channel at a fixed panning, as heard (0 left .. 255 right):
// in the volume column where it is free (4-bit, the nearest of its 16 steps), else
// as 8xx where the effect column is free; other notes keep their instrument's pan.
bool ApplyChannelPan(xmw::ModuleData& module, int channel, int pan, std::string& error);

// The fewest ticks per row the module sets anywhere, its start included: a note
// delay must stay below it, or the note would never start.
int FewestTicksPerRow(const xmw::ModuleData& module);

}  // namespace compose
