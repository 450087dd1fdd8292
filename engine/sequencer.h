// The sequencer: the channel table, the row tick, the effects of the other ticks and
// the tick clock.
#pragma once
#include <cstdint>

#include "channel.h"
#include "player.h"
#include "song.h"

// The instrument and sample a channel's instrument and note select this tick;
// never nullptr (EmptyInstrument / EmptySample stand in).
struct InstrumentSample {
    const Instrument* instrument;
    const Sample* sample;
    bool instrumentValid;  // the instrument index was below instrumentCount
};
InstrumentSample LookUpInstrumentSample(const Song& song, const Channel& channel);

// The player back at the start of its song: its playback fields as the song's header
// sets them, its tempo, no finetune changed, and its first channelCount channels cleared
// and bound to voice c each.
void RewindSong(Player& player);

void ProcessRow(Player& player);
void ProcessTickEffects(Player& player);
// One tick: the row tick or the effect ticks, then the clock advances.
void TickUpdate(Player& player);

struct SongPosition {
    int32_t order;
    int32_t row;
};
// The order and row the next row tick will play, as TickUpdate chooses them.
SongPosition NextRowPosition(const Player& player);
// True when the last row tick found the end of the order list and chose the restart
// position as the next order.
bool LastRowWrappedToRestart(const Player& player);

// Effects that change where the song goes or how long a row lasts: speed, tempo, jump,
// break, pattern loop and pattern delay.
bool SteersFlow(const PatternNote& cell);
// For the play-length measure: the next row's tick with only the effects that steer
// the song, none of its sound, and its other ticks skipped; `steered` false says the
// row has no such effect. Gives the frames the row lasts; the player then stands at the
// next row tick, as after the row's last TickUpdate.
int64_t SkimRow(Player& player, bool steered);
