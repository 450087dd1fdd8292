// Program entry: the command line, one window a session (a second start hands its
// files to the first over the session bus), the application object with its title and
// icon, the main form, the loop.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "MediaPlayer.h"
#include "Unit1.h"

#ifndef TUNECRATE_VERSION
#define TUNECRATE_VERSION "unknown"
#endif

// The window's icon, embedded by the build (see cmake/App.cmake).
extern "C" const uint8_t tunecrate_icon[];
extern "C" const uint8_t tunecrate_icon_end[];

namespace {

const char* const Usage =
    "usage: tunecrate [OPTION]... [FILE]...\n"
    "Opens the player window. With FILEs, plays the first module file as if it had been\n"
    "dropped on the window and queues the others after it. When a window is open already,\n"
    "hands the FILEs to it (or, without any, raises it) and exits.\n"
    "  --enqueue     add the FILEs to the end of the queue without interrupting the music\n"
    "  --new-window  a window of its own even when one is open already\n"
    "  -h, --help    this text\n"
    "  --version     the program's version\n"
    "  --            what follows are files, even if they start with '-'\n";

// The window that gets the files may run in another folder.
std::string Absolute(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> files;
    bool enqueue = false;
    bool newWindow = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const bool option = !optionsEnded && arg[0] == '-' && arg[1] != '\0';
        if (option && std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (option && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            std::fputs(Usage, stdout);
            return 0;
        } else if (option && std::strcmp(arg, "--version") == 0) {
            std::printf("tunecrate %s\n", TUNECRATE_VERSION);
            return 0;
        } else if (option && std::strcmp(arg, "--enqueue") == 0) {
            enqueue = true;
        } else if (option && std::strcmp(arg, "--new-window") == 0) {
            newWindow = true;
        } else if (option) {
            std::fprintf(stderr, "tunecrate: unknown option '%s'\n%s", arg, Usage);
            return 2;
        } else {
            files.emplace_back(Absolute(arg));
        }
    }

    // Without a session bus the window simply opens.
    MediaBus bus;
    if (bus.Connect(PlayerIdentity(), FormMediaCommands(), newWindow) == MediaBus::Claim::Taken) {
        if (bus.HandOver(files, enqueue)) return 0;
        std::fprintf(stderr, "tunecrate: the open window does not answer; opening another\n");
    }

    TApplication application;
    if (Application->Initialize()) {
        Application->Title = "PocketTuneCrate - rwk0371";
        constexpr int IconSize = TUNECRATE_ICON_SIZE;
        if (tunecrate_icon_end - tunecrate_icon == IconSize * IconSize * 4)
            Application->SetIcon(tunecrate_icon, IconSize, IconSize);
        Application->CreateForm(Form1);
        // The files take the very road of files dropped on the window.
        Form1->OpenFiles(files, enqueue);
        ServeOnForm(bus, Form1);
        Application->Run();
    }
    if (*Application->ErrorText() != '\0') {
        std::fprintf(stderr, "tunecrate: cannot open a window: %s\n", Application->ErrorText());
        return 1;
    }
    return 0;
}
