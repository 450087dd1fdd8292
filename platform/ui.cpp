// The application object and its message loop, the message box, opening a URL
// and finding a font file.
#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>

#include "ui.h"

TApplication* Application = nullptr;

namespace {

MessageBoxHandler BoxHandler = nullptr;
UrlOpener Opener = nullptr;

// Longest the loop sleeps: how long a click or a key may wait for it.
constexpr uint32_t InputLatencyMs = 20;

uint32_t EventWindowId(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPCOMPLETE: return event.drop.windowID;
    default: return 0;
    }
}

// The box's lines are separated by a line feed and a carriage return, which the
// SDL box would show as two breaks or a stray glyph: one "\n" per break.
std::string BoxText(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\r' && *p != '\n') {
            out += *p;
            continue;
        }
        out += '\n';
        if ((p[1] == '\r' || p[1] == '\n') && p[1] != *p) ++p;
    }
    return out;
}

int SdlMessageBox(const char* text, const char* caption, int flags) {
    const SDL_MessageBoxButtonData yesNo[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IdYes, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IdNo, "No"},
    };
    const SDL_MessageBoxButtonData ok[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IdNo, "OK"},
    };
    bool askYesNo = (flags & MbYesNo) != 0;
    std::string body = BoxText(text);
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;  // and no icon
    box.window = Application && Application->MainForm ? Application->MainForm->Handle() : nullptr;
    box.title = caption;
    box.message = body.c_str();
    box.numbuttons = askYesNo ? 2 : 1;
    box.buttons = askYesNo ? yesNo : ok;
    int answer = IdNo;
    if (SDL_ShowMessageBox(&box, &answer) != 0 || answer < 0) return IdNo;
    return answer;
}

}  // namespace

TApplication::TApplication() : TComponent(nullptr) {
    if (Application == nullptr) Application = this;
}

TApplication::~TApplication() {
    forms.clear();
    SDL_FreeSurface(icon);
    if (ttfStarted) TTF_Quit();
    if (sdlStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (Application == this) Application = nullptr;
}

bool TApplication::Initialize() {
    // Paint into the window surface ourselves: a renderer behind it would
    // recreate the window and lose its shape.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Closing the window goes through the form's close handler first.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!sdlStarted) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        sdlStarted = true;
    }
    // SDL falls back to an invisible screen when it finds no display; a window
    // nobody can see is only wanted when asked for by name (as the tests do).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || SDL_strstr(asked, driver) == nullptr)) {
        error = "no display";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdlStarted = false;
        return false;
    }
    if (!ttfStarted) {
        // Without the font renderer the labels stay blank; the player still works.
        ttfStarted = TTF_Init() == 0;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    SDL_EventState(SDL_DROPBEGIN, SDL_ENABLE);
    SDL_EventState(SDL_DROPCOMPLETE, SDL_ENABLE);
    return true;
}

void TApplication::ProcessMessages() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            // Ctrl+C, a session's end: close the main form like its close button.
            if (MainForm) MainForm->Close();
            else Terminate();
        } else {
            uint32_t id = EventWindowId(event);
            for (auto& form : forms)
                if (id != 0 && form->WindowId() == id) form->HandleEvent(event);
        }
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
        if (Terminated) return;
    }
    for (auto& form : forms) {
        form->RunTimers();
        if (Terminated) return;
    }
    for (auto& form : forms) form->Update();
}

void TApplication::Run() {
    if (MainForm == nullptr || !MainForm->Show()) {
        error = MainForm ? SDL_GetError() : "no main form";
        Terminated = true;
        return;
    }
    while (!Terminated) {
        ProcessMessages();
        if (Terminated) break;
        uint32_t wait = InputLatencyMs, now = SDL_GetTicks();
        for (auto& form : forms) {
            if (uint32_t end = form->NextFlashEnd(); end != 0) wait = std::min(wait, end > now ? end - now + 1 : 1);
            if (uint32_t due = form->RunTimers(); due != 0) wait = std::min(wait, due);
        }
        // Sleeps rather than waits in SDL: its wait marks the window to be woken by the
        // next event, and an event from the window's own destruction then goes to a
        // window the X server no longer has, an error that ends the program.
        if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) SDL_Delay(wait);
    }
}

void TApplication::Minimize() {
    if (MainForm && MainForm->Handle()) SDL_MinimizeWindow(MainForm->Handle());
}

int TApplication::MessageBox(const char* text, const char* caption, int flags) {
    // The box blocks the loop: show what the handler just changed first.
    for (auto& form : forms) form->Update();
    int answer = BoxHandler ? BoxHandler(text, caption, flags) : SdlMessageBox(text, caption, flags);
    // Input that reached our window while the box was open is dropped, as for a
    // window disabled under a modal box; pumping first catches what the system
    // has not handed to SDL yet.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
    for (auto& form : forms) form->CancelPress();
    return answer;
}

bool TApplication::SetIcon(const uint8_t* rgba, int width, int height) {
    if (rgba == nullptr || width <= 0 || height <= 0) return false;
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (picture == nullptr) return false;
    for (int y = 0; y < height; ++y)
        SDL_memcpy(static_cast<uint8_t*>(picture->pixels) + static_cast<size_t>(y) * picture->pitch,
                   rgba + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    SDL_FreeSurface(icon);
    icon = picture;
    for (auto& form : forms)
        if (form->Handle() != nullptr) SDL_SetWindowIcon(form->Handle(), icon);
    return true;
}

void SetMessageBoxHandler(MessageBoxHandler handler) { BoxHandler = handler; }
void SetUrlOpener(UrlOpener opener) { Opener = opener; }

bool OpenUrl(const char* url) {
    if (Opener) return Opener(url);
    // Hands the link to the desktop's handler (xdg-open) and returns at once.
    return SDL_OpenURL(url) == 0;
}

std::string FindFontFile(const std::string& family) {
    if (!FcInit()) return "";
    std::string file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (pattern == nullptr) {
        FcFini();
        return "";
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path != nullptr)
            file = reinterpret_cast<const char*>(path);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    // Nothing else here uses fontconfig: let it go rather than hold its
    // configuration for the whole run.
    FcFini();
    return file;
}
