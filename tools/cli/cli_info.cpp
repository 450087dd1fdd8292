// tunecrate-cli info: what a module holds, as text or as one JSON object.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "output.h"
#include "resources.h"
#include "sequencer.h"
#include "song.h"
#include "streams.h"
#include "playlength.h"

namespace {

constexpr int64_t LengthLimitFrames = int64_t{60} * 60 * MixRate;  // one hour

int Usage(const char* message) {
    if (message) std::fprintf(stderr, "tunecrate-cli info: %s\n", message);
    std::fputs("usage: tunecrate-cli info FILE|--tune N [--json]\n", stderr);
    return 2;
}

// The bit depth each sample declares; the loader widens every loaded sample to 16 bits
// and only its sample-loader callback still sees the declared depth.
uint8_t DeclaredBits[128][16];

void RecordDeclaredBits(uint8_t*, int32_t, int32_t bits, int32_t instrumentIndex, int32_t sampleIndex) {
    // Leaving the buffer zero is enough: info needs no frames.
    if (instrumentIndex >= 0 && instrumentIndex < 128 && sampleIndex >= 0 && sampleIndex < 16) {
        DeclaredBits[instrumentIndex][sampleIndex] = static_cast<uint8_t>(bits);
    }
}

// Text fields of the module header that the loader skips, read through the stream the
// module was loaded from.
struct HeaderText {
    std::string name;
    std::string tracker;
    int version = 0;
};

std::string FieldText(const uint8_t* bytes, size_t width) {
    std::string text;
    for (size_t k = 0; k < width && bytes[k] != 0; ++k) {
        text += bytes[k] >= 0x20 && bytes[k] < 0x7F ? static_cast<char>(bytes[k]) : '?';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

HeaderText ReadHeaderText(const std::string& streamName) {
    HeaderText header;
    SongStream* stream = StreamOpen(streamName.c_str(), 0, 0);
    if (stream == nullptr) return header;
    uint8_t bytes[60] = {};
    StreamRead(bytes, sizeof(bytes), stream);
    StreamClose(stream);
    header.name = FieldText(bytes + 17, 20);
    header.tracker = FieldText(bytes + 38, 20);
    header.version = bytes[58] | bytes[59] << 8;
    return header;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

const char* LoopName(uint8_t loopMode) {
    switch (loopMode) {
        case 2: return "forward";
        case 4: return "ping-pong";
        default: return "none";
    }
}

struct SampleRow {
    int instrument;  // 1-based, as a tracker shows it
    int sample;      // 1-based within the instrument
    const Sample* data;
    int bits;
};

std::vector<SampleRow> SampleRows(const Song& song) {
    std::vector<SampleRow> rows;
    for (int i = 0; i < song.instrumentCount; ++i) {
        const Instrument& instrument = song.instruments[i];
        for (int j = 0; j < instrument.sampleCount; ++j) {
            const Sample* s = instrument.samples[j];
            // A sample without frames never reached the loader callback and keeps its declared depth.
            int bits = s->length > 0 && i < 128 ? DeclaredBits[i][j] : s->bits;
            rows.push_back({i + 1, j + 1, s, bits});
        }
    }
    return rows;
}

void PrintText(const std::string& title, const HeaderText& header, uint64_t fileSize, const Song& song,
               int64_t lengthFrames) {
    std::vector<SampleRow> rows = SampleRows(song);
    std::printf("%s\n", title.c_str());
    std::printf("  name             %s\n", header.name.c_str());
    std::printf("  tracker          %s\n", header.tracker.c_str());
    std::printf("  format version   %d.%02d\n", header.version >> 8, header.version & 0xFF);
    std::printf("  file size        %llu bytes\n", static_cast<unsigned long long>(fileSize));
    std::printf("  channels         %d\n", song.channelCount);
    std::printf("  song length      %d orders, restart at %d\n", song.songLength, song.restartPosition);
    if (lengthFrames > LengthLimitFrames) {
        std::printf("  length           over 60:00\n");
    } else {
        int64_t seconds = (lengthFrames + MixRate / 2) / MixRate;
        std::printf("  length           %lld:%02lld\n", static_cast<long long>(seconds / 60),
                    static_cast<long long>(seconds % 60));
    }
    std::printf("  patterns         %d\n", song.patternSlotCount);
    std::printf("  instruments      %d\n", song.instrumentCount);
    std::printf("  samples          %zu\n", rows.size());
    std::printf("  frequency table  %s\n", (song.flags & 1) ? "linear" : "Amiga");
    std::printf("  speed            %d ticks per row\n", song.defaultSpeed);
    std::printf("  tempo            %d BPM\n", song.defaultBpm);
    if (rows.empty()) return;
    std::printf("\n  ins smp     frames  loop                          bits  vol  fine  pan  note\n");
    for (const SampleRow& r : rows) {
        const Sample& s = *r.data;
        char loop[48];
        if (s.loopMode == 2 || s.loopMode == 4) {
            std::snprintf(loop, sizeof(loop), "%s %u+%u", LoopName(s.loopMode), s.loopStart, s.loopLength);
        } else {
            std::snprintf(loop, sizeof(loop), "none");
        }
        std::printf("  %3d %3d %10u  %-28s  %4d  %3d  %4d  %3u  %+4d\n", r.instrument, r.sample, s.length, loop,
                    r.bits, s.volume, s.finetune, s.panning, s.relativeNote);
    }
}

void PrintJson(const HeaderText& header, uint64_t fileSize, const Song& song, int64_t lengthFrames) {
    std::vector<SampleRow> rows = SampleRows(song);
    std::printf("{\"name\": %s, \"tracker\": %s, \"version\": \"%d.%02d\", \"fileSize\": %llu, ",
                JsonString(header.name).c_str(), JsonString(header.tracker).c_str(), header.version >> 8,
                header.version & 0xFF, static_cast<unsigned long long>(fileSize));
    std::printf("\"channels\": %d, \"songLength\": %d, \"restartPosition\": %d, ", song.channelCount,
                song.songLength, song.restartPosition);
    if (lengthFrames > LengthLimitFrames) {
        std::printf("\"lengthSeconds\": null, ");
    } else {
        std::printf("\"lengthSeconds\": %.3f, ", static_cast<double>(lengthFrames) / MixRate);
    }
    std::printf("\"patterns\": %d, \"instruments\": %d, \"linearFrequencies\": %s, \"speed\": %d, \"bpm\": %d, ",
                song.patternSlotCount, song.instrumentCount, (song.flags & 1) ? "true" : "false", song.defaultSpeed,
                song.defaultBpm);
    std::printf("\"samples\": [");
    for (size_t k = 0; k < rows.size(); ++k) {
        const Sample& s = *rows[k].data;
        std::printf("%s{\"instrument\": %d, \"sample\": %d, \"length\": %u, \"loop\": \"%s\", \"loopStart\": %u, "
                    "\"loopLength\": %u, \"bits\": %d, \"volume\": %d, \"finetune\": %d, \"panning\": %u, "
                    "\"relativeNote\": %d}",
                    k ? ", " : "", rows[k].instrument, rows[k].sample, s.length, LoopName(s.loopMode), s.loopStart,
                    s.loopLength, rows[k].bits, s.volume, s.finetune, s.panning, s.relativeNote);
    }
    std::printf("]}\n");
}

}  // namespace

int RunInfo(int argc, char** argv) {
    std::string path;
    int tune = 0;
    bool json = false;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--json") {
            json = true;
        } else if (arg == "--tune") {
            if (a + 1 >= argc) return Usage("--tune needs a number from 1 to 9");
            const std::string value = argv[++a];
            if (value.size() != 1 || value[0] < '1' || value[0] > '9') {
                return Usage("--tune needs a number from 1 to 9");
            }
            tune = value[0] - '0';
        } else if (arg == "-h" || arg == "--help") {
            std::fputs("usage: tunecrate-cli info FILE|--tune N [--json]\n", stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (!path.empty()) {
            return Usage("give one module");
        } else {
            path = arg;
        }
    }
    if (path.empty() == (tune == 0)) return Usage(tune ? "give a file or --tune, not both" : "give a module");

    std::memset(DeclaredBits, 0, sizeof(DeclaredBits));
    std::string error;
    Song* song = LoadModuleArgument(path, tune, &error, RecordDeclaredBits);
    const std::string title = tune ? "tune " + std::to_string(tune) : path;
    if (song == nullptr) {
        std::fprintf(stderr, "tunecrate-cli: cannot load %s: %s\n", title.c_str(), error.c_str());
        return 1;
    }

    // The stream callbacks are still the ones the module came through.
    const std::string streamName = tune ? "MUSIC" + std::to_string(tune) : path;
    HeaderText header = ReadHeaderText(streamName);
    uint64_t fileSize = 0;
    if (tune) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (FindEmbeddedResource("TUN", streamName.c_str(), &data, &size)) fileSize = size;
    } else {
        std::error_code code;
        fileSize = std::filesystem::file_size(path, code);
        if (code) fileSize = 0;
    }
    // One frame past the limit tells a song that reaches it from one that ends there.
    const int64_t lengthFrames = MeasurePlayLength(*song, 1, LengthLimitFrames + 1);

    if (json) {
        PrintJson(header, fileSize, *song, lengthFrames);
    } else {
        PrintText(title, header, fileSize, *song, lengthFrames);
    }
    FreeSong(song);
    return 0;
}
