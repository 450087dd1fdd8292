// Playback rules: where the engine's own way of playing a module and a tracker's
// differ, one named switch per behaviour. All off (NativeRules) is the engine's own
// way, which the built-in tunes are written for; Ft2Rules is how module files made in
// FastTracker 2, or in trackers that copy it, expect to be played, ProTrackerRules how
// MOD files do, ScreamTracker3Rules how S3M files do and ImpulseTrackerRules how IT
// files do. A song records the set that
// suits it; a player reads the set it was started with.
#pragma once

struct PlaybackRules {
    // Pan 0 is the left side and 255 the right, with gains √((256 − p) / 256) and
    // √(p / 256); natively 255 is the left side and the gains are linear.
    bool squareRootPanLaw;
    // A tick lasts MixRate × 5 / (2 × tempo) frames, the fraction dropped; natively
    // the length is rounded.
    bool truncatedTickLength;
    // After a pattern loop (effect 14, x = 6) jumped back, a pattern that ends plainly
    // hands its loop's start row to the next pattern; natively that starts at row 0.
    bool loopRowCarriesOver;
    // A pattern delay (effect 14, x = 14, or SEx) plays the row again, each repeat
    // counting its ticks from 0 with its first tick an effect tick; natively the row's
    // ticks run on.
    bool patternDelayRepeatsRow;
    // Speed 0 holds the song on its row (65,536 ticks a row); natively it counts as 1.
    bool speedZeroHolds;
    // A note delay (effect 14, x = 13) keeps the old note playing until its tick and
    // then starts the cell's note or, without one, the previous note again.
    bool noteDelayKeepsOldNote;
    // Key-off mutes an instrument without volume envelope by its volume, which a volume
    // command raises again; effect 20 keys off on its tick (0: the row tick, holding
    // the cell's note back); natively key-off cuts through the envelope level.
    bool keyOffByVolume;
    // Arpeggio steps by the tick counted down from the speed and plays whole semitones
    // from the sliding period, up to C-8; natively it steps by the tick modulo 3.
    bool arpeggioFromTickCountdown;
    // Retrigger with parameter 0 (effect 14, x = 9) restarts the note on the row tick.
    bool retriggerOnRowTick;
    // Effect 21 moves the envelopes before they step, the panning envelope too when the
    // volume envelope's sustain is on; a position on a point lands on that point.
    bool envelopePositionBeforeStep;
    // Fine volume slides up and down keep a memory each.
    bool separateFineVolumeMemories;
    // A sample offset acts only beside a note that starts without a tone portamento,
    // and only on that note; one past the sample's end switches the voice off.
    bool sampleOffsetWithNoteOnly;
    // A note above B-9 once the relative note is added is dropped (its instrument number
    // still counts); one below C-0 plays as C-0.
    bool noteRangeLimits;
    // Multi-retrigger (effect 27) counts ticks across rows and remembers x and y apart;
    // natively it retriggers when the row's tick is a multiple of y.
    bool retriggerCountsAcrossRows;
    // The level tremolo or tremor reached holds until the next volume command; natively
    // each tick starts from the channel's volume again (and the level tremolo reached
    // stays once the effect ends).
    bool heldTremoloLevel;
    // Tremor counts its on and off phases down on the later ticks only, each phase taking
    // its length when it starts; natively it counts on every tick, the row tick included.
    bool tremorCountsLaterTicks;
    // Tremolo's waveform 3 is a square and its ramp turns with the vibrato's phase;
    // natively 3 plays the sine and the ramp follows the tremolo's own phase.
    bool ft2TremoloWaveforms;
    // A tone portamento takes its direction when its note is read and stops for good at
    // the target.
    bool portamentoStopsAtTarget;
    // A panning envelope that held at its sustain point stays there after key-off.
    bool panSustainSurvivesKeyOff;
    // After key-off, a sustain point that ends the envelope's loop ends the looping.
    bool releasedSustainEndsLoop;
    // Slides keep the period between 1 and 31999 (a step past 32767 wraps) and the
    // frequency has no 100 Hz floor.
    bool ft2PeriodLimits;
    // The volume column's slides act on the later ticks only, without memory; a pan
    // slide left by 0 pans fully left and pans stay within 0..255.
    bool volumeColumnSlidesLater;
    // Every channel's volume follows the global volume on every tick, so a change reaches
    // the channels to the left of its own one tick later; natively a channel's volume
    // takes it only when something else changes the volume.
    bool globalVolumeEveryTick;
    // Effect 17 remembers its parameter per channel; natively the song keeps one memory.
    bool globalSlideMemoryPerChannel;
    // On the ticks after the row tick the envelopes and the fade-out step after the
    // tick's effects (so a note a delay starts gives its first envelope point at once);
    // natively they step before the effects.
    bool envelopesStepAfterEffects;
    // With the Amiga frequency table a voice's step is 1712 × 8363 / period Hz with its
    // fraction kept (C-4 at 8363 Hz); natively the rate is 14317056 / period in whole Hz,
    // rounded down (C-4 at 8362 Hz).
    bool amigaRateKeepsFraction;
    // With linear frequencies a pitch beyond the table's octaves wraps as 16-bit
    // arithmetic does (a note slid far down comes round high again); natively it keeps
    // falling towards 0 Hz, or rising, without wrapping.
    bool linearPitchWraps;
    // The slides 1xx, 2xx, Axy and the volume slides of 5xy and 6xy remember their
    // parameter on the later ticks of their row only, so at speed 1 nothing is
    // remembered; natively the row tick stores it.
    bool slideMemoryOnLaterTicks;
    // A volume-column vibrato speed of 0 leaves the speed as it was; natively it sets 0.
    bool volumeColumnVibratoSpeedZeroKeeps;
    // An instrument number without a note gives back the volume and pan of the sample
    // that last played and restarts the envelopes, but never switches the sample, even
    // to a missing or empty instrument (the number counts for the notes after it);
    // natively the named instrument's sample gives its defaults.
    bool instrumentAloneKeepsSample;
    // Amiga periods come from FT2's table: ProTracker's periods of one octave in steps of
    // 1/8 semitone, the 1/16 steps between them summed, shifted to the note's octave
    // (C-4 1712, E-4 1356); natively each semitone's period is 13.375 × 2^((132 - note) / 12)
    // rounded, with the finetune a straight line to the next (E-4 1359).
    bool ft2AmigaPeriodTable;

    // ProTracker's ways (MOD files):
    // Each channel has its own pan from the song (Song::channelPans), which no sample
    // and no note changes.
    bool channelPans;
    // Portamento up and down keep the period within the Amiga's 113..856 (in the engine's
    // Amiga periods, four times those).
    bool amigaPeriodLimits;
    // An instrument number counts on its row tick whatever its note does: its sample's
    // volume at once, and the sample itself where no note starts it (alone, beside a
    // tone portamento or a note delay) from its loop start once the playing sample
    // reaches its loop end or its end.
    bool sampleSwapAtLoopEnd;
    // Amiga periods play at the PAL Amiga's clock, 3,546,895 Hz over the period (in the
    // Amiga's own units), rather than 14,317,056 Hz over the engine's.
    bool palAmigaClock;
    // A tempo set by effect 15 (32 and above) takes effect from the tick after the one
    // that sets it, as the Amiga's timer takes a new count when it next runs out; on the
    // song's first tick, before the timer runs, at once.
    bool tempoFromNextTick;
    // A sample offset (effect 9) moves where the channel's notes start until the next
    // instrument number: beside a note once for that note and once more after it; an
    // offset reaching the end leaves the notes only their loop.
    bool sampleOffsetMovesStart;
    // Retrigger (effect 14, x = 9) with y of 1 or more restarts on the row tick too when
    // the cell has no note, and on a pattern delay's repeats only then at their tick 0.
    bool retriggerRowTickWithoutNote;
    // The fine slides (effect 14, x = 1, 2, 10 and 11) act again at the start of each
    // repeat of a row that a pattern delay holds.
    bool fineEffectsOnRepeats;
    // The note of a note delay (effect 14, x = 13) that its row ends before starting
    // gives its period to the playing note on the next row (Amiga periods only).
    bool delayedNotePeriodNextRow;
    // A song whose channels all start hard left or hard right (Song::channelPans 0 or
    // 255) plays at HardPanStereoPercent stereo separation unless the listener sets
    // one, as the Amiga's hard pans are harsh on headphones; otherwise a song plays
    // at 100 %, as written.
    bool hardPansNarrowed;
    // Portamento up and down (1xx, 2xx), the volume slides (Axy, and those of 5xy and
    // 6xy) and the fine slides (effect 14, x = 1, 2, 10, 11) act by their own parameter,
    // 0 doing nothing; otherwise each remembers its last non-zero parameter.
    bool slidesWithoutMemory;
    // Effect 14, x = 5 sets the channel's finetune (y a signed nibble, eighths of a
    // semitone) for the note beside it and the notes after it, until an instrument
    // number brings back its sample's; otherwise it sets the sample's own for the later
    // notes of the sample, leaving the note beside it as it was.
    bool finetuneByChannel;
    // Arpeggio's x and y steps (Amiga periods) go from the first note of the channel's
    // finetune row of ProTracker's three octaves (C-1..B-3) at or above the period's
    // pitch, reading on into the next finetune's row past B-3, and its base step plays
    // the period as it stands; otherwise the steps are semitones from the note last read.
    bool arpeggioFromPeriodTable;
    // Effect 14, x = 3 with y 1 makes a tone portamento sound in semitones: each later
    // tick plays the note of the three octaves at or above the sliding period's pitch;
    // otherwise effect 14, x = 3 does nothing.
    bool glissando;
    // Vibrato (effects 4 and 6) adds its offset to the period in the first half of its
    // cycle, so an Amiga pitch falls first; otherwise it takes it away there.
    bool vibratoPeriodRisesFirst;
    // Vibrato leaves the row tick at the channel's period and moves it on the later ticks
    // only; otherwise the row tick plays the offset where the vibrato's phase stands.
    bool vibratoLaterTicksOnly;
    // Vibrato's and tremolo's sine is ProTracker's table, 255 × sin rounded down (its
    // peak 255); otherwise 256 × sin rounded (its peak 256).
    bool amigaSineTable;
    // Every note that starts (not one a tone portamento holds back) sets the vibrato's
    // and tremolo's phases back to 0 where their waveforms ask for it (below 4);
    // otherwise only an instrument number does.
    bool notesResetWavePhases;
    // The level tremolo reaches sounds on tremolo's own ticks only: the row tick and the
    // ticks of other effects play the channel's volume; otherwise heldTremoloLevel says.
    bool tremoloOnItsTicksOnly;
    // A note delay (effect 14, x = 13) beside no note does nothing on its tick; otherwise,
    // under noteDelayKeepsOldNote, it starts the previous note again there.
    bool noteDelayNeedsNote;
    // A position jump or pattern break on a row that a pattern delay (effect 14, x = 14)
    // holds lands one row past its target; otherwise on the target itself.
    bool delayedJumpSkipsRow;

    // Scream Tracker 3's ways (S3M files):
    // Cells hold ST3's effect letters ('A'..'Z') and play as ST3 plays them: notes,
    // instruments, the volume column and the effects of a row by its rules; natively
    // (and under the other rules) a cell's effect is FT2's number.
    bool screamTrackerEffects;
    // Effects D, E, F, I, J, K, L, Q, R and S given 0 take the last non-zero parameter
    // of any of them on the channel; otherwise each letter remembers its own.
    bool sharedEffectMemory;
    // A note's period comes from its sample's C2Spd: the period of the note at 8363 Hz
    // scaled by 8363 / C2Spd (C-4 at C2Spd Hz); otherwise from the finetune.
    bool periodsFromC2Spd;
    // Periods keep within ST3's range: a slide down stops at 32767 and a slide up that
    // reaches 0 stops the note, while a note or slide above the top (period 64) plays
    // at the top; when the song asks for the Amiga's limits, slides stay within 113..856
    // in the Amiga's units. Otherwise slides only keep the period above 0.
    bool st3PeriodLimits;
    // Volume slides (D) act on the row tick as well as the later ones (ST3.00's way, or
    // the header's flag; the loader sets it from the file).
    bool fastVolumeSlides;

    // Impulse Tracker's ways (IT files):
    // Cells play as Impulse Tracker plays them: a note of 120 through the instrument's
    // keyboard (or the sample the cell names, in sample mode), the volume column's
    // commands, the letters M, N, P, W, Y, S9x and SAx, the sample's, instrument's,
    // channel's and song's volumes (the song's 0..128), the instruments' envelopes and
    // fade-out, the samples' sustain loops while a key is held, notes that play on past
    // the next note (new note actions, duplicate checks, S70..S76), and a pattern
    // break's row in hex for any length of pattern; otherwise a cell with letters plays
    // as Scream Tracker 3 plays it and a new note always cuts the old one.
    bool impulseTrackerEffects;
    // The header's "old effects": vibrato moves on the later ticks only, twice as deep,
    // and an offset past the sample's end plays from its end; otherwise vibrato moves
    // on every tick and such an offset is ignored.
    bool oldEffects;
    // The header's "compatible Gxx": the tone portamento keeps its own memory and an
    // instrument number beside it restarts the envelopes while the sounding sample plays
    // on; otherwise E, F and G share one memory and an instrument number beside it brings
    // in the sample its key names, the pitch sliding on from where it stands.
    bool compatibleGxx;
    // A row's pattern loop and jump act in channel order, each moving where the song
    // goes next over the earlier ones (a loop back keeps the song in its pattern whatever
    // a jump or break said before it), a break does not undo a loop back, and a break's
    // row waits until a pattern ends, plainly or not; otherwise a jump and a break of
    // one row combine whatever their order and a loop back moves only the row.
    bool flowCommandsInChannelOrder;
    // A pattern loop that has played all its repeats starts its next loop on the row
    // after its end; otherwise at the start it had.
    bool loopEndMovesLoopStart;
    // The first pattern delay (SEx) of a row counts, SE0 too, which leaves the row as it
    // is; otherwise the first of 1 or more.
    bool firstRowDelayCounts;
    // A fine pattern delay (S6x) lengthens every repeat of a row a pattern delay plays
    // again; otherwise the row once.
    bool fineRowDelayEachRepeat;
    // A note delay of 0 (SD0) waits one tick as SD1 does; otherwise the note starts on
    // the row tick.
    bool noteDelayZeroIsOne;
    // An instrument number without a note, on a channel whose last note no longer
    // sounds (cut by SCx, not by the note column; its sample run out; or its volume
    // envelope ended at 0), plays that note again from its start; otherwise it only
    // gives back the sample's volume.
    bool instrumentAloneRestartsSilentNote;
    // Multi-retrigger (Q) restarts only a sample that still plays; otherwise one that
    // has played out as well.
    bool retriggerNeedsSoundingSample;
    // The pan panbrello (Y) reached holds on the rows after it until a pan is set or a
    // note starts; otherwise each tick without panbrello plays the pan as it was set.
    bool panbrelloHolds;
};

constexpr PlaybackRules NativeRules{};
constexpr PlaybackRules Ft2Rules{
    .squareRootPanLaw = true,
    .truncatedTickLength = true,
    .loopRowCarriesOver = true,
    .patternDelayRepeatsRow = true,
    .speedZeroHolds = true,
    .noteDelayKeepsOldNote = true,
    .keyOffByVolume = true,
    .arpeggioFromTickCountdown = true,
    .retriggerOnRowTick = true,
    .envelopePositionBeforeStep = true,
    .separateFineVolumeMemories = true,
    .sampleOffsetWithNoteOnly = true,
    .noteRangeLimits = true,
    .retriggerCountsAcrossRows = true,
    .heldTremoloLevel = true,
    .tremorCountsLaterTicks = true,
    .ft2TremoloWaveforms = true,
    .portamentoStopsAtTarget = true,
    .panSustainSurvivesKeyOff = true,
    .releasedSustainEndsLoop = true,
    .ft2PeriodLimits = true,
    .volumeColumnSlidesLater = true,
    .globalVolumeEveryTick = true,
    .globalSlideMemoryPerChannel = true,
    .envelopesStepAfterEffects = true,
    .amigaRateKeepsFraction = true,
    .linearPitchWraps = true,
    .slideMemoryOnLaterTicks = true,
    .volumeColumnVibratoSpeedZeroKeeps = true,
    .instrumentAloneKeepsSample = true,
    .ft2AmigaPeriodTable = true,
    .channelPans = false,
    .amigaPeriodLimits = false,
    .sampleSwapAtLoopEnd = false,
    .palAmigaClock = false,
    .tempoFromNextTick = false,
    .sampleOffsetMovesStart = false,
    .retriggerRowTickWithoutNote = false,
    .fineEffectsOnRepeats = false,
    .delayedNotePeriodNextRow = false,
    .hardPansNarrowed = false,
    .slidesWithoutMemory = false,
    .finetuneByChannel = false,
    .arpeggioFromPeriodTable = false,
    .glissando = false,
    .vibratoPeriodRisesFirst = false,
    .vibratoLaterTicksOnly = false,
    .amigaSineTable = false,
    .notesResetWavePhases = false,
    .tremoloOnItsTicksOnly = false,
    .noteDelayNeedsNote = false,
    .delayedJumpSkipsRow = false,
    .screamTrackerEffects = false,
    .sharedEffectMemory = false,
    .periodsFromC2Spd = false,
    .st3PeriodLimits = false,
    .fastVolumeSlides = false,
    .impulseTrackerEffects = false,
    .oldEffects = false,
    .compatibleGxx = false,
    .flowCommandsInChannelOrder = false,
    .loopEndMovesLoopStart = false,
    .firstRowDelayCounts = false,
    .fineRowDelayEachRepeat = false,
    .noteDelayZeroIsOne = false,
    .instrumentAloneRestartsSilentNote = false,
    .retriggerNeedsSoundingSample = false,
    .panbrelloHolds = false,
};
constexpr PlaybackRules ProTrackerRules{
    .squareRootPanLaw = true,
    .truncatedTickLength = true,
    .loopRowCarriesOver = true,
    .patternDelayRepeatsRow = true,
    .speedZeroHolds = true,
    .noteDelayKeepsOldNote = true,
    .keyOffByVolume = true,
    .arpeggioFromTickCountdown = false,
    .retriggerOnRowTick = false,
    .envelopePositionBeforeStep = true,
    .separateFineVolumeMemories = true,
    .sampleOffsetWithNoteOnly = true,
    .noteRangeLimits = true,
    .retriggerCountsAcrossRows = true,
    .heldTremoloLevel = true,
    .tremorCountsLaterTicks = true,
    .ft2TremoloWaveforms = true,
    .portamentoStopsAtTarget = true,
    .panSustainSurvivesKeyOff = true,
    .releasedSustainEndsLoop = true,
    .ft2PeriodLimits = true,
    .volumeColumnSlidesLater = true,
    .globalVolumeEveryTick = true,
    .globalSlideMemoryPerChannel = true,
    .envelopesStepAfterEffects = true,
    .amigaRateKeepsFraction = false,
    .linearPitchWraps = false,
    .slideMemoryOnLaterTicks = false,
    .volumeColumnVibratoSpeedZeroKeeps = false,
    .instrumentAloneKeepsSample = false,
    .ft2AmigaPeriodTable = false,
    .channelPans = true,
    .amigaPeriodLimits = true,
    .sampleSwapAtLoopEnd = true,
    .palAmigaClock = true,
    .tempoFromNextTick = true,
    .sampleOffsetMovesStart = true,
    .retriggerRowTickWithoutNote = true,
    .fineEffectsOnRepeats = true,
    .delayedNotePeriodNextRow = true,
    .hardPansNarrowed = true,
    .slidesWithoutMemory = true,
    .finetuneByChannel = true,
    .arpeggioFromPeriodTable = true,
    .glissando = true,
    .vibratoPeriodRisesFirst = true,
    .vibratoLaterTicksOnly = true,
    .amigaSineTable = true,
    .notesResetWavePhases = true,
    .tremoloOnItsTicksOnly = true,
    .noteDelayNeedsNote = true,
    .delayedJumpSkipsRow = true,
    .screamTrackerEffects = false,
    .sharedEffectMemory = false,
    .periodsFromC2Spd = false,
    .st3PeriodLimits = false,
    .fastVolumeSlides = false,
    .impulseTrackerEffects = false,
    .oldEffects = false,
    .compatibleGxx = false,
    .flowCommandsInChannelOrder = false,
    .loopEndMovesLoopStart = false,
    .firstRowDelayCounts = false,
    .fineRowDelayEachRepeat = false,
    .noteDelayZeroIsOne = false,
    .instrumentAloneRestartsSilentNote = false,
    .retriggerNeedsSoundingSample = false,
    .panbrelloHolds = false,
};
constexpr PlaybackRules ScreamTracker3Rules{
    .squareRootPanLaw = true,
    .truncatedTickLength = true,
    .loopRowCarriesOver = false,
    .patternDelayRepeatsRow = false,
    .speedZeroHolds = false,
    .noteDelayKeepsOldNote = true,
    .keyOffByVolume = false,
    .arpeggioFromTickCountdown = false,
    .retriggerOnRowTick = false,
    .envelopePositionBeforeStep = false,
    .separateFineVolumeMemories = false,
    .sampleOffsetWithNoteOnly = false,
    .noteRangeLimits = false,
    .retriggerCountsAcrossRows = false,
    .heldTremoloLevel = true,
    .tremorCountsLaterTicks = false,
    .ft2TremoloWaveforms = false,
    .portamentoStopsAtTarget = false,
    .panSustainSurvivesKeyOff = false,
    .releasedSustainEndsLoop = false,
    .ft2PeriodLimits = false,
    .volumeColumnSlidesLater = false,
    .globalVolumeEveryTick = true,
    .globalSlideMemoryPerChannel = false,
    .envelopesStepAfterEffects = false,
    .amigaRateKeepsFraction = false,
    .linearPitchWraps = false,
    .slideMemoryOnLaterTicks = false,
    .volumeColumnVibratoSpeedZeroKeeps = false,
    .instrumentAloneKeepsSample = false,
    .ft2AmigaPeriodTable = false,
    .channelPans = true,
    .amigaPeriodLimits = false,
    .sampleSwapAtLoopEnd = false,
    .palAmigaClock = false,
    .tempoFromNextTick = false,
    .sampleOffsetMovesStart = false,
    .retriggerRowTickWithoutNote = false,
    .fineEffectsOnRepeats = false,
    .delayedNotePeriodNextRow = false,
    .hardPansNarrowed = false,
    .slidesWithoutMemory = false,
    .finetuneByChannel = false,
    .arpeggioFromPeriodTable = false,
    .glissando = false,
    .vibratoPeriodRisesFirst = false,
    .vibratoLaterTicksOnly = false,
    .amigaSineTable = false,
    .notesResetWavePhases = false,
    .tremoloOnItsTicksOnly = false,
    .noteDelayNeedsNote = false,
    .delayedJumpSkipsRow = false,
    .screamTrackerEffects = true,
    .sharedEffectMemory = true,
    .periodsFromC2Spd = true,
    .st3PeriodLimits = true,
    .fastVolumeSlides = false,
    .impulseTrackerEffects = false,
    .oldEffects = false,
    .compatibleGxx = false,
    .flowCommandsInChannelOrder = false,
    .loopEndMovesLoopStart = false,
    .firstRowDelayCounts = false,
    .fineRowDelayEachRepeat = false,
    .noteDelayZeroIsOne = false,
    .instrumentAloneRestartsSilentNote = false,
    .retriggerNeedsSoundingSample = false,
    .panbrelloHolds = false,
};

constexpr PlaybackRules ImpulseTrackerRules{
    .squareRootPanLaw = true,
    .truncatedTickLength = true,
    .loopRowCarriesOver = false,
    .patternDelayRepeatsRow = true,
    .speedZeroHolds = false,
    .noteDelayKeepsOldNote = true,
    .keyOffByVolume = false,
    .arpeggioFromTickCountdown = false,
    .retriggerOnRowTick = false,
    .envelopePositionBeforeStep = false,
    .separateFineVolumeMemories = false,
    .sampleOffsetWithNoteOnly = false,
    .noteRangeLimits = false,
    .retriggerCountsAcrossRows = false,
    .heldTremoloLevel = true,
    .tremorCountsLaterTicks = false,
    .ft2TremoloWaveforms = false,
    .portamentoStopsAtTarget = false,
    .panSustainSurvivesKeyOff = false,
    .releasedSustainEndsLoop = false,
    .ft2PeriodLimits = false,
    .volumeColumnSlidesLater = false,
    .globalVolumeEveryTick = true,
    .globalSlideMemoryPerChannel = true,
    .envelopesStepAfterEffects = false,
    .amigaRateKeepsFraction = false,
    .linearPitchWraps = false,
    .slideMemoryOnLaterTicks = false,
    .volumeColumnVibratoSpeedZeroKeeps = false,
    .instrumentAloneKeepsSample = false,
    .ft2AmigaPeriodTable = false,
    .channelPans = true,
    .amigaPeriodLimits = false,
    .sampleSwapAtLoopEnd = false,
    .palAmigaClock = false,
    .tempoFromNextTick = false,
    .sampleOffsetMovesStart = false,
    .retriggerRowTickWithoutNote = false,
    .fineEffectsOnRepeats = false,
    .delayedNotePeriodNextRow = false,
    .hardPansNarrowed = false,
    .slidesWithoutMemory = false,
    .finetuneByChannel = false,
    .arpeggioFromPeriodTable = false,
    .glissando = false,
    .vibratoPeriodRisesFirst = false,
    .vibratoLaterTicksOnly = false,
    .amigaSineTable = false,
    .notesResetWavePhases = false,
    .tremoloOnItsTicksOnly = false,
    .noteDelayNeedsNote = false,
    .delayedJumpSkipsRow = false,
    .screamTrackerEffects = true,
    .sharedEffectMemory = false,
    .periodsFromC2Spd = true,
    .st3PeriodLimits = false,
    .fastVolumeSlides = false,
    .impulseTrackerEffects = true,
    .oldEffects = false,
    .compatibleGxx = false,
    .flowCommandsInChannelOrder = true,
    .loopEndMovesLoopStart = true,
    .firstRowDelayCounts = true,
    .fineRowDelayEachRepeat = true,
    .noteDelayZeroIsOne = true,
    .instrumentAloneRestartsSilentNote = true,
    .retriggerNeedsSoundingSample = true,
    .panbrelloHolds = true,
};
