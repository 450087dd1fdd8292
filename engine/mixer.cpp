#include "mixer.h"
// Placeholder until the mixer is written.
Voice Voices[VoiceCount];
int32_t RampLength = 128;
float RampLengthReciprocal = 1.0f / 128;
float MixRateReciprocal = 1.0f / 44100;
void ComputeMixerConstants() {}
void MixVoices(float*, int32_t) {}
uint64_t PackBlockInfo(const BlockInfo&) { return 0; }
BlockInfo UnpackBlockInfo(uint64_t) { return {}; }
void RenderBlock() {}
void FloatToPcm16(uint32_t*, const float*, int32_t) {}
