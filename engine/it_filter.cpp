#include "it_filter.h"

#include <algorithm>

#include "it_macros.h"
#include "resonant_filter.h"

void ItInstrumentFilter(const Instrument* instrument, Channel& channel) {
    if (instrument == nullptr) return;
    if (instrument->filterCutoff & 0x80) channel.cutoff = instrument->filterCutoff & 0x7F;
    if (instrument->filterResonance & 0x80) channel.resonance = instrument->filterResonance & 0x7F;
}

void ItMacroEffect(const Player& player, Channel& channel, uint8_t param) {
    const Voice* voice = channel.voice;
    ItMacroValues values{};
    values.param = param;
    values.hostChannel = static_cast<uint8_t>(&channel - player.channels);
    values.note = channel.keyNote;
    // Velocity and volume never reach 0: a message with 0 would mean a note off.
    values.velocity = static_cast<uint8_t>(std::clamp(channel.volume * 2, 1, 127));
    // The volume the voice played at on the last tick (128 full).
    values.volume = static_cast<uint8_t>(std::clamp(voice != nullptr ? voice->volume : 0, 1, 127));
    values.pan = static_cast<uint8_t>(std::clamp(channel.pan / 2, 0, 127));
    values.finalPan = values.pan;
    values.offset = channel.effectMemory['O' - 'A'];
    const ItMacroFilter filter = RunItMacro(ItMacroFor(*player.song, param, channel.activeMacro), values);
    if (filter.cutoff >= 0) channel.cutoff = static_cast<uint8_t>(filter.cutoff);
    if (filter.resonance >= 0) channel.resonance = static_cast<uint8_t>(filter.resonance);
    if (filter.cutoff >= 0 || filter.resonance >= 0) channel.filterChanged = 1;
}

void ItFilterEnvelope(Channel& channel, int32_t value) {
    channel.filterEnvelope = static_cast<int8_t>(std::clamp(value + 32, 0, 64));
}

// Set anew when a note starts, a macro changed it or the envelope moves it. A note or a
// macro that leaves a full cutoff without resonance switches the filter off; the envelope
// reaching the top leaves it as it was (on at its last setting, or off). The history is
// cleared only where the filter starts (a new note's, or one switched on), so that a
// change of cutoff or resonance does not click.
void ItUpdateFilter(Channel& channel, Voice& voice, bool noteStarts) {
    if (noteStarts) channel.filterOn = 0;
    const bool envelope = channel.filterEnvelope >= 0;
    if (!noteStarts && !channel.filterChanged && !envelope) return;
    const bool envelopeOnly = !noteStarts && !channel.filterChanged;
    channel.filterChanged = 0;
    const int32_t halfSteps = envelope ? channel.cutoff * channel.filterEnvelope / 32 : channel.cutoff * 2;
    if (halfSteps >= FilterHalfStepsMax && channel.resonance == 0) {
        if (envelopeOnly) return;
        channel.filterOn = 0;
        voice.filterOn = 0;
        return;
    }
    const bool restart = noteStarts || !channel.filterOn || !voice.filterOn;
    channel.filterOn = 1;
    SetResonantFilter(voice.filter, halfSteps, channel.resonance, MixRate);
    if (restart) {
        voice.filter.y1 = 0;
        voice.filter.y2 = 0;
    }
    voice.filterOn = 1;
}
