// Stream callbacks that read a module from a file on disk.
#pragma once
#include <cstdint>

// Installs the five file callbacks with SetStreamCallbacks; LoadSong's name is then a path.
void InstallFileStreamCallbacks();
