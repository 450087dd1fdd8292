// The SDL2 audio backend: the default output device, fed by SDL's audio thread
// through a callback that reads the looping buffer.
#include <SDL.h>

#include "waveout_device.h"

namespace {
// Frames per SDL callback: small enough that the play position moves on every
// few milliseconds, large enough to be cheap.
constexpr Uint16 CallbackFrames = 1024;

void SDLCALL FillFromLoop(void* userdata, Uint8* stream, int byteCount) {
    if (byteCount <= 0) return;
    ReadWaveLoop(*static_cast<WaveDevice*>(userdata), stream, static_cast<uint32_t>(byteCount));
}
}  // namespace

uint32_t OpenSdlWaveOut(WaveDevice& device, const WaveFormat& format) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return WaveErrorNoDevice;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.framesPerSecond);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = CallbackFrames;
    wanted.callback = FillFromLoop;
    wanted.userdata = &device;
    // No changes allowed: SDL converts to whatever the hardware wants, so the
    // callback always sees our format and the byte count stays in our frames.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (id == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return WaveErrorNoDevice;
    }
    device.sdlDevice = id;  // SDL opens devices paused
    return WaveOk;
}

void StartSdlWaveOut(WaveDevice& device) { SDL_PauseAudioDevice(device.sdlDevice, 0); }

void PauseSdlWaveOut(WaveDevice& device) { SDL_PauseAudioDevice(device.sdlDevice, 1); }

void CloseSdlWaveOut(WaveDevice& device) {
    SDL_CloseAudioDevice(device.sdlDevice);  // joins SDL's audio thread
    device.sdlDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
