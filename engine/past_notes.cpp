#include "past_notes.h"

#include "mixer.h"

namespace {

const Instrument* NoteInstrument(const Song& song, const Channel& note) {
    const bool instrumentMode = (song.flags & SongFlagInstrumentMode) != 0 && song.instrumentCount > 0;
    if (!instrumentMode || note.instrument >= song.instrumentCount) return nullptr;
    return &song.instruments[note.instrument];
}

int32_t PoolPlace(const Player& player, const PastNote& past) { return static_cast<int32_t>(&past - player.pastNotes); }

// The mixer mixes the past voices up to the highest one in use.
void CountVoicesInUse(Player& player) {
    int32_t inUse = PastVoiceCount;
    while (inUse > 0 && !player.pastNotes[inUse - 1].active) --inUse;
    player.mixer.pastVoicesInUse = inUse;
}

void Free(Player& player, PastNote& past) {
    past.active = 0;
    player.mixer.voices[MixedVoiceCount + PoolPlace(player, past)].sample = nullptr;
    CountVoicesInUse(player);
}

// A free place, else the quietest note's (the oldest of equals), which ends at once.
PastNote& TakePlace(Player& player) {
    PastNote* chosen = nullptr;
    for (PastNote& past : player.pastNotes) {
        if (!past.active) return past;
        const int32_t volume = past.note.voice->volume;
        if (chosen == nullptr || volume < chosen->note.voice->volume ||
            (volume == chosen->note.voice->volume && past.started - chosen->started > UINT32_MAX / 2)) {
            chosen = &past;
        }
    }
    return *chosen;
}

bool RampedDown(const Voice& voice) {
    return voice.leftVolume == 0 && voice.rightVolume == 0 && voice.rampFramesLeft == 0 &&
           (voice.rampLeft >> 8) == 0 && (voice.rampRight >> 8) == 0;
}

}  // namespace

void ClearPastNotes(Player& player) {
    for (PastNote& past : player.pastNotes) {
        if (past.active) player.mixer.voices[MixedVoiceCount + PoolPlace(player, past)].sample = nullptr;
        past.active = 0;
    }
    player.pastNoteClock = 0;
    player.mixer.pastVoicesInUse = 0;
}

PastNote* PushNoteAside(Player& player, Channel& channel, int32_t channelIndex) {
    Voice* voice = channel.voice;
    // A note already silent has nothing to play on.
    if (voice == nullptr || voice->sample == nullptr || voice->volume == 0 || channel.noteStopped) return nullptr;
    PastNote& past = TakePlace(player);
    const int32_t place = PoolPlace(player, past);
    Voice& own = player.mixer.voices[MixedVoiceCount + place];
    own = *voice;
    own.index = MixedVoiceCount + place;
    past.note = channel;
    past.note.voice = &own;
    past.active = 1;
    past.owner = static_cast<uint8_t>(channelIndex);
    past.started = player.pastNoteClock++;
    player.mixer.pastVoiceOwners[place] = past.owner;
    // The channel's voice is free: the next note starts on it from silence.
    voice->sample = nullptr;
    voice->nextSample = nullptr;
    voice->volume = voice->leftVolume = voice->rightVolume = 0;
    voice->rampLeft = voice->rampRight = 0;
    voice->rampFramesLeft = 0;
    if (player.mixer.pastVoicesInUse < place + 1) player.mixer.pastVoicesInUse = place + 1;
    return &past;
}

void ItReleaseKey(const Song& song, Channel& note) {
    note.keyOff = 1;
    const Instrument* instrument = NoteInstrument(song, note);
    if (instrument == nullptr) return;
    const ItEnvelope& volume = instrument->envelopes[ItVolumeEnvelope];
    if (!(note.envelopesOn & 1) || (volume.flags & ItEnvelopeLoop)) note.fading = 1;
}

void ActOnNote(const Song& song, Channel& note, uint8_t action) {
    switch (action) {
        case NoteActionCut:
            note.fading = 1;
            note.noteFade = 0;
            break;
        case NoteActionOff: ItReleaseKey(song, note); break;
        case NoteActionFade: note.fading = 1; break;
        default: break;
    }
}

void ActOnPastNotes(Player& player, int32_t owner, uint8_t action) {
    for (PastNote& past : player.pastNotes) {
        if (past.active && past.owner == owner) ActOnNote(*player.song, past.note, action);
    }
}

void CheckDuplicates(Player& player, int32_t owner, uint8_t instrument, uint8_t keyNote, const Sample* sample) {
    const Song& song = *player.song;
    if (instrument >= song.instrumentCount || (song.flags & SongFlagInstrumentMode) == 0) return;
    const Instrument& checking = song.instruments[instrument];
    const uint8_t type = checking.duplicateCheckType;
    if (type == 0) return;
    // The check action counts cut, off, fade from 0.
    const auto action = static_cast<uint8_t>(checking.duplicateCheckAction == 0 ? NoteActionCut
                                             : checking.duplicateCheckAction == 1 ? NoteActionOff
                                                                                   : NoteActionFade);
    for (PastNote& past : player.pastNotes) {
        if (!past.active || past.owner != owner || past.note.instrument != instrument) continue;
        const bool same = type == 1 ? past.note.keyNote == keyNote : type == 2 ? past.note.sample == sample : true;
        if (same) ActOnNote(song, past.note, action);
    }
}

void ReleaseEndedPastNote(Player& player, PastNote& past) {
    const Channel& note = past.note;
    const Voice& voice = *note.voice;
    if (voice.sample == nullptr) {
        Free(player, past);
        return;
    }
    const bool faded = note.fading && note.noteFade == 0;
    const bool envelopeEnded = (note.envelopeEnded & 1) && note.envVolume == 0;
    if ((faded || envelopeEnded) && RampedDown(voice)) Free(player, past);
}
