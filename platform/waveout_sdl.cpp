// The SDL2 audio backend: the default output device, fed by SDL's audio thread
// through a callback that reads the looping buffer.
//
// SDL is loaded when the first device opens, not when the program starts: SDL
// brings some fifty libraries with it (sound servers, X11, Wayland), several MiB
// of memory that a program that never plays, like the offline renderer, has no
// use for.
#include <SDL.h>
#include <dlfcn.h>

#include "waveout_device.h"

namespace {
// Frames per SDL callback: small enough that the play position moves on every
// few milliseconds, large enough to be cheap.
constexpr Uint16 CallbackFrames = 1024;

struct SdlAudio {
    bool loaded;
    decltype(&SDL_InitSubSystem) initSubSystem;
    decltype(&SDL_QuitSubSystem) quitSubSystem;
    decltype(&SDL_OpenAudioDevice) openAudioDevice;
    decltype(&SDL_PauseAudioDevice) pauseAudioDevice;
    decltype(&SDL_CloseAudioDevice) closeAudioDevice;
};
SdlAudio Sdl{};

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(dlsym(library, name));
    return *function != nullptr;
}

// Only the thread that opens devices calls this. The library stays loaded.
bool LoadSdlAudio() {
    if (Sdl.loaded) return true;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    SdlAudio found{};
    if (!Find(library, "SDL_InitSubSystem", &found.initSubSystem) ||
        !Find(library, "SDL_QuitSubSystem", &found.quitSubSystem) ||
        !Find(library, "SDL_OpenAudioDevice", &found.openAudioDevice) ||
        !Find(library, "SDL_PauseAudioDevice", &found.pauseAudioDevice) ||
        !Find(library, "SDL_CloseAudioDevice", &found.closeAudioDevice)) {
        dlclose(library);
        return false;
    }
    found.loaded = true;
    Sdl = found;
    return true;
}

void SDLCALL FillFromLoop(void* userdata, Uint8* stream, int byteCount) {
    if (byteCount <= 0) return;
    ReadWaveLoop(*static_cast<WaveDevice*>(userdata), stream, static_cast<uint32_t>(byteCount));
}
}  // namespace

uint32_t OpenSdlWaveOut(WaveDevice& device, const WaveFormat& format) {
    if (!LoadSdlAudio()) return WaveErrorNoDevice;
    if (Sdl.initSubSystem(SDL_INIT_AUDIO) != 0) return WaveErrorNoDevice;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.framesPerSecond);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = 2;
    wanted.samples = CallbackFrames;
    wanted.callback = FillFromLoop;
    wanted.userdata = &device;
    // No changes allowed: SDL converts to whatever the hardware wants, so the
    // callback always sees our format and the byte count stays in our frames.
    const SDL_AudioDeviceID id = Sdl.openAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (id == 0) {
        Sdl.quitSubSystem(SDL_INIT_AUDIO);
        return WaveErrorNoDevice;
    }
    device.sdlDevice = id;  // SDL opens devices paused
    // The callback fills SDL's buffer, which is heard after the one playing now.
    device.queuedFrames = CallbackFrames;
    return WaveOk;
}

void StartSdlWaveOut(WaveDevice& device) { Sdl.pauseAudioDevice(device.sdlDevice, 0); }

void PauseSdlWaveOut(WaveDevice& device) { Sdl.pauseAudioDevice(device.sdlDevice, 1); }

void CloseSdlWaveOut(WaveDevice& device) {
    Sdl.closeAudioDevice(device.sdlDevice);  // joins SDL's audio thread
    device.sdlDevice = 0;
    Sdl.quitSubSystem(SDL_INIT_AUDIO);
}
