#include "filestream.h"
// Placeholder until the file callbacks are written.
void InstallFileStreamCallbacks() {}
