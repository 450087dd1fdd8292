#include "loader.h"

#include "it_loader.h"
#include "mod_loader.h"
#include "s3m_loader.h"
#include "support.h"
#include "xm_loader.h"

const ModuleFormat ModuleFormats[] = {
    {"XM", RecognisesXM, LoadXM},
    {"MOD", RecognisesMOD, LoadMOD},
    {"S3M", RecognisesS3M, LoadS3M},
    {"IT", RecognisesIT, LoadIT},
    // Last: without a signature only a plausible header tells this layout.
    {"MOD", RecognisesSoundtracker, LoadMOD},
};
const int32_t ModuleFormatCount = sizeof(ModuleFormats) / sizeof(ModuleFormats[0]);

namespace {

// The first row whose content test knows the stream, or nullptr; the stream is back at
// its start either way.
const ModuleFormat* RecogniseFormat(SongStream* stream) {
    const uint32_t size = MeasureSize(stream);
    Source source{stream, size};
    uint8_t head[ModuleHeadBytes];
    const uint32_t headBytes = ReadBytes(source, head, sizeof(head));
    SeekTo(source, 0);
    for (int32_t k = 0; k < ModuleFormatCount; ++k) {
        if (ModuleFormats[k].recognises(head, headBytes, size)) return &ModuleFormats[k];
    }
    return nullptr;
}

}  // namespace

LoadResult LoadSong(const StreamCallbackSet& callbacks, const char* name, SampleLoaderCallback sampleLoader) {
    LoadResult result{nullptr, {}};
    SongStream* stream = StreamOpen(callbacks, name, 0, 0);
    if (stream == nullptr) {
        result.error.Set("the module could not be opened");
        return result;
    }
    const ModuleFormat* format = RecogniseFormat(stream);
    if (format == nullptr) {
        StreamClose(stream);
        result.error.Set("unknown format");
        return result;
    }
    auto* song = static_cast<Song*>(MemAllocZeroed(1, sizeof(Song)));
    song->text = static_cast<ModuleText*>(MemAllocZeroed(1, sizeof(ModuleText)));
    song->sampleLoader = sampleLoader;
    const bool loaded = format->load(*song, stream, result.error);
    StreamClose(stream);
    if (!loaded) {
        ReleaseSong(song);
        return result;
    }
    result.song = song;
    return result;
}
