#include "modulation.h"
// Placeholder until the modulation routines are written.
int32_t AmigaPeriod(int32_t, int32_t) { return 0; }
int32_t LinearPeriod(uint8_t, int32_t) { return 0; }
int32_t PeriodFrequency(const Song&, int32_t, int32_t) { return 0; }
int32_t VibratoWave(uint8_t, int8_t) { return 0; }
int32_t TremoloWave(uint8_t, int8_t) { return 0; }
void StepTonePortamento(Channel&) {}
void ApplyVibrato(Channel&) {}
void ApplyTremolo(Channel&) {}
void ApplyTremor(Channel&) {}
void ApplyVolumeColumn(Channel&, uint8_t) {}
void StepEnvelope(Channel&, int32_t&, int32_t&, int32_t&, int32_t&, uint8_t&, int32_t&, uint8_t, uint8_t,
                  const EnvelopePoint*, uint8_t, uint8_t, uint8_t, uint8_t) {}
void StepVolumeEnvelope(Channel&, const Instrument&) {}
void StepPanningEnvelope(Channel&, const Instrument&) {}
void ApplyAutoVibrato(Channel&, const Instrument&) {}
void ResetChannelForSample(Channel&, const Sample&) {}
void UpdateVoice(Channel&, Sample&, Song&) {}
