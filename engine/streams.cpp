#include "streams.h"
// Placeholder until the stream layer is written.
StreamCallbackSet StreamCallbacks{};
const char* TuneResourceType = "TUN";
void SetStreamCallbacks(StreamOpenCallback, StreamCloseCallback, StreamReadCallback, StreamSeekCallback,
                        StreamTellCallback) {}
bool StreamCallbacksInstalled() { return false; }
SongStream* StreamOpen(const char*, uint8_t, int32_t) { return nullptr; }
void StreamClose(SongStream*) {}
int32_t StreamRead(uint8_t*, uint32_t, SongStream*) { return 0; }
void StreamSeek(SongStream*, int32_t, uint8_t) {}
int32_t StreamTell(SongStream*) { return 0; }
void* ResOpen(const char*) { return nullptr; }
void ResClose(void*) {}
int32_t ResRead(uint8_t*, uint32_t, void*) { return 0; }
void ResSeek(void*, int32_t, uint8_t) {}
uint32_t ResTell(void*) { return 0; }
