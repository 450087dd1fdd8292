#include "sequencer.h"
// Placeholder until the sequencer is written.
Channel Channels[MaxChannels];
InstrumentSample LookUpInstrumentSample(const Song&, const Channel&) { return {&EmptyInstrument, &EmptySample, false}; }
void SetBPM(Song& song, int32_t bpm) { song.bpm = bpm; song.samplesPerTick = 882; }
void ProcessRow(Song&) {}
void ProcessTickEffects(Song&) {}
void TickUpdate(Song&) {}
int64_t MeasurePlayLength(Song&, int32_t, int64_t) { return 0; }
