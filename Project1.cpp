// Program entry: the application object, its title, the main form, the loop.
#include <cstdio>

#include "Unit1.h"

int main() {
    TApplication application;
    if (Application->Initialize()) {
        Application->Title = "PocketTuneCrate - rwk0371";
        Application->CreateForm(Form1);
        Application->Run();
    }
    if (*Application->ErrorText() != '\0') {
        std::fprintf(stderr, "tunecrate: cannot open a window: %s\n", Application->ErrorText());
        return 1;
    }
    return 0;
}
