// Drives the real main form in-process: SDL's headless video driver, the manual
// wave device (no sound card), and a fake message box and URL opener.
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "output.h"
#include "song.h"
#include "waveout.h"

struct BoxCall {
    std::string text;
    std::string caption;
    int flags;
    std::vector<uint32_t> screenWhileOpen;  // the screen's pixels as the box opened
};

struct WindowFakes {
    static inline int Answer = IdNo;
    static inline std::vector<BoxCall> Boxes;
    static inline std::vector<std::string> Urls;
};

// The screen area of the skin: every label but the side panel's.
constexpr SDL_Rect ScreenArea{17, 82, 151, 77};

inline std::vector<uint32_t> WindowPixels(const SDL_Rect& area) {
    std::vector<uint32_t> pixels;
    SDL_Surface* surface = Form1 && Form1->Handle() ? SDL_GetWindowSurface(Form1->Handle()) : nullptr;
    if (surface == nullptr) return pixels;
    SDL_LockSurface(surface);
    for (int y = area.y; y < area.y + area.h; ++y)
        for (int x = area.x; x < area.x + area.w; ++x) {
            Uint8 r, g, b;
            const auto* row = static_cast<const uint8_t*>(surface->pixels) + static_cast<size_t>(y) * surface->pitch;
            Uint32 value = 0;
            SDL_memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
            SDL_GetRGB(value, surface->format, &r, &g, &b);
            pixels.push_back(static_cast<uint32_t>(r) << 16 | g << 8 | b);
        }
    SDL_UnlockSurface(surface);
    return pixels;
}

inline uint32_t WindowPixel(int x, int y) { return WindowPixels({x, y, 1, 1}).at(0); }

inline int FakeMessageBox(const char* text, const char* caption, int flags) {
    WindowFakes::Boxes.push_back({text, caption, flags, WindowPixels(ScreenArea)});
    return WindowFakes::Answer;
}

inline bool FakeUrlOpener(const char* url) {
    WindowFakes::Urls.push_back(url);
    return true;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SelectWaveBackend(WaveBackend::Manual);
        SetManualWaveOpenFails(false);
        WindowFakes::Answer = IdNo;
        WindowFakes::Boxes.clear();
        WindowFakes::Urls.clear();
        SetMessageBoxHandler(FakeMessageBox);
        SetUrlOpener(FakeUrlOpener);
        app = std::make_unique<TApplication>();
        ASSERT_EQ(Application, app.get());
        ASSERT_TRUE(Application->Initialize()) << Application->ErrorText();
        Application->Title = "PocketTuneCrate - rwk0371";
        Application->CreateForm(Form1);
        ASSERT_TRUE(Form1->Show());
        Application->ProcessMessages();
        opensAtStart = GetManualWaveState().opens;
    }

    void TearDown() override {
        FreeTune();
        app.reset();
        Form1 = nullptr;
        SetMessageBoxHandler(nullptr);
        SetUrlOpener(nullptr);
    }

    static void Send(SDL_Event event) {
        SDL_PushEvent(&event);
        Application->ProcessMessages();
    }

    static void Mouse(Uint32 type, int x, int y) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.windowID = Form1->WindowId();
            event.motion.x = x;
            event.motion.y = y;
            event.motion.state = SDL_BUTTON_LMASK;
        } else {
            event.button.windowID = Form1->WindowId();
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = x;
            event.button.y = y;
        }
        Send(event);
    }

    static void Click(int x, int y) {
        Mouse(SDL_MOUSEBUTTONDOWN, x, y);
        Mouse(SDL_MOUSEBUTTONUP, x, y);
    }

    // A click in the middle of a control, as a user would aim.
    static void Click(const TControl* control) {
        Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }

    static void Key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = Form1->WindowId();
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = code;
        event.key.keysym.mod = mod;
        Send(event);
    }

    static std::vector<std::string> Screen() {
        return {Form1->Label1->Caption, Form1->Label2->Caption, Form1->Label3->Caption};
    }

    // The current tune is what the wave device plays.
    static bool Playing() {
        return CurrentTune != nullptr && PlayingSong == CurrentTune && GetManualWaveState().started;
    }

    // The first bytes the device would play.
    static std::vector<uint8_t> RingStart() {
        ManualWaveState state = GetManualWaveState();
        if (state.header.data == nullptr) return {};
        return std::vector<uint8_t>(state.header.data, state.header.data + 8192);
    }

    std::unique_ptr<TApplication> app;
    uint32_t opensAtStart = 0;
};

inline const std::vector<std::string> DesignTexts = {"   PocketTuneCrate by", "   Telmar Ostrev",
                                                     "  Norvalia,Tesk 2006\r          rwk0371"};
