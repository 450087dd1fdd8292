// The effects of a cell: what the row tick does for each effect number, and what
// the later ticks of the row do, including the volume column's tick part.
#pragma once
#include <cstdint>

#include "channel.h"
#include "player.h"
#include "song.h"

// Effect numbers as stored in the file.
enum Effect : uint8_t {
    Arpeggio = 0,
    PortaUp = 1,
    PortaDown = 2,
    TonePorta = 3,
    Vibrato = 4,
    TonePortaVolSlide = 5,
    VibratoVolSlide = 6,
    Tremolo = 7,
    SetPanning = 8,
    SampleOffset = 9,
    VolumeSlide = 10,
    PositionJump = 11,
    SetVolume = 12,
    PatternBreak = 13,
    Extended = 14,
    SetSpeedTempo = 15,
    SetGlobalVolume = 16,
    GlobalVolumeSlide = 17,
    KeyOffEffect = 20,
    EnvelopePosition = 21,
    PanningSlide = 25,
    MultiRetrigger = 27,
    Tremor = 29,
    ExtraFinePorta = 33,
};

// Sub-effects of effect 14 (the high nibble of the parameter).
enum ExtendedEffect : uint8_t {
    FinePortaUp = 1,
    FinePortaDown = 2,
    GlissandoControl = 3,
    VibratoControl = 4,
    SetFinetune = 5,
    PatternLoop = 6,
    TremoloControl = 7,
    CoarsePanning = 8,
    Retrigger = 9,
    FineVolumeUp = 10,
    FineVolumeDown = 11,
    NoteCut = 12,
    NoteDelay = 13,
    PatternDelay = 14,
};

// Flow-control writes of one row tick.
struct RowFlow {
    bool jumpSeen;  // a position jump on an earlier channel of this row
    bool rowDelaySeen;  // under Scream Tracker 3's rules: a pattern delay on an earlier channel
};

// What the row tick saved before the row changed the channel, for note delay.
struct SavedLevels {
    int32_t volume, period, pan;
};

// The update requests a note makes.
constexpr uint8_t NoteRequests = FlagFrequency | FlagVolume | FlagPan | FlagTrigger;

// The order list has 256 entries; a song length beyond that cannot be played.
int32_t PlayableLength(const Song& song);

// The cell's effect on the row tick, after its note and volume column.
void RowEffect(Player& player, Channel& channel, const PatternNote& cell, const Sample& sample,
               const Instrument& instrument, RowFlow& flow, const SavedLevels& saved);
// The volume column's part on the ticks after the row tick.
void VolumeByteTick(const PlaybackRules& rules, Channel& channel, uint8_t volumeByte);
// The cell's effect on the ticks after the row tick.
void TickEffect(Player& player, Channel& channel, const PatternNote& cell, const Sample& sample);
