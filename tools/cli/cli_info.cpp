// tunecrate-cli info: what a module holds, as text or as one JSON object.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_text.h"
#include "it_loader.h"
#include "loader.h"
#include "mod_loader.h"
#include "s3m_loader.h"
#include "xm_loader.h"
#include "output.h"
#include "playlength.h"
#include "resources.h"

namespace {

constexpr int64_t LengthLimitFrames = int64_t{60} * 60 * MixRate;  // one hour

// The bit depth each sample declares; the loader widens every loaded sample to 16 bits
// and only its sample-loader callback still sees the declared depth.
uint8_t DeclaredBits[128][16];

void RecordDeclaredBits(uint8_t*, int32_t, int32_t bits, int32_t instrumentIndex, int32_t sampleIndex) {
    // Leaving the buffer zero is enough: info needs no frames.
    if (instrumentIndex >= 0 && instrumentIndex < 128 && sampleIndex >= 0 && sampleIndex < 16) {
        DeclaredBits[instrumentIndex][sampleIndex] = static_cast<uint8_t>(bits);
    }
}

// Text fields of the module header, as the loader read them.
struct HeaderText {
    std::string format;   // the loader table's name: "XM", "MOD"
    std::string variant;  // the format's variant and channels: "ProTracker M.K., 4 channels"
    std::string name;
    std::string tracker;
    int version = 0;
    uint32_t extensions = 0;  // the format loader's extension bits
    bool amigaFilter = false;  // a MOD that switches the Amiga's filter (E0x), which is not played
};

// What the loader met beyond the format's usual layout: the words for the text, the key for JSON.
struct ExtensionName {
    uint32_t bit;
    const char* text;
    const char* key;
};
constexpr ExtensionName XmExtensionNames[] = {
    {ExtensionOldLayout, "1.02/1.03 layout", "old-layout"},
    {ExtensionDeclaredSizes, "declared header sizes", "declared-header-sizes"},
    {ExtensionAdpcmSamples, "4-bit ADPCM samples", "adpcm-samples"},
    {ExtensionManySamples, "instruments of more than 16 samples (16 kept)", "more-than-16-samples"},
};
constexpr ExtensionName ModExtensionNames[] = {
    {ModExtensionFifteenSamples, "15-sample layout", "fifteen-samples"},
    {ModExtensionSplitPatterns, "8 channels in 4-channel halves", "split-patterns"},
    {ModExtensionByteLoopStart, "loop starts in bytes", "byte-loop-starts"},
    {ModExtensionTruncated, "file ends early", "truncated"},
};
constexpr ExtensionName S3mExtensionNames[] = {
    {S3mExtensionAdlib, "AdLib instruments (played silent)", "adlib-instruments"},
    {S3mExtensionStereoSamples, "stereo samples (mixed to one)", "stereo-samples"},
    {S3mExtensionPackedSamples, "packed samples (played silent)", "packed-samples"},
    {S3mExtensionTruncated, "file ends early", "truncated"},
    {S3mExtensionFastSlides, "fast volume slides", "fast-volume-slides"},
    {S3mExtensionAmigaLimits, "Amiga period limits", "amiga-limits"},
};

constexpr ExtensionName ItExtensionNames[] = {
    {ItExtensionInstrumentMode, "instruments", "instrument-mode"},
    {ItExtensionLinearSlides, "linear slides", "linear-slides"},
    {ItExtensionOldEffects, "old effects", "old-effects"},
    {ItExtensionCompatibleGxx, "compatible Gxx", "compatible-gxx"},
    {ItExtensionOldInstruments, "1.x instruments", "old-instruments"},
    {ItExtensionCompressedSamples, "compressed samples", "compressed-samples"},
    {ItExtensionCompressedNotDecoded, "damaged compressed samples (silent where they fail)", "compressed-damaged"},
    {ItExtensionStereoSamples, "stereo samples (mixed to one)", "stereo-samples"},
    {ItExtensionSustainLoops, "sustain loops", "sustain-loops"},
    {ItExtensionNewNoteActions, "new note actions", "new-note-actions"},
    {ItExtensionSurround, "surround channels (played at the centre)", "surround"},
    {ItExtensionFilters, "resonant filters", "filters"},
    {ItExtensionChannelsDropped, "channels beyond 32 (played silent)", "channels-beyond-32"},
    {ItExtensionInstrumentsDropped, "instruments beyond 128 (played silent)", "instruments-beyond-128"},
    {ItExtensionTruncated, "file ends early", "truncated"},
};
// What an IT file may ask for that is not played yet: the words for the text, the key for JSON.
constexpr ExtensionName ItNotPlayedNames[] = {
    {ItExtensionSampleVibrato, "the samples' own vibrato", "sample-vibrato"},
};

bool SwitchesAmigaFilter(const Song& song) {
    for (int32_t p = 0; p < song.patternSlotCount; ++p) {
        const Pattern& pattern = song.patterns[p];
        if (pattern.notes == nullptr) continue;
        for (int64_t k = 0; k < int64_t{pattern.rowCount} * song.channelCount; ++k) {
            if (pattern.notes[k].effect == 0x0E && (pattern.notes[k].param >> 4) == 0) return true;
        }
    }
    return false;
}

HeaderText LoadedHeaderText(const Song& song) {
    const ModuleText& loaded = *song.text;
    HeaderText header{NameText(loaded.format), "", NameText(loaded.name), NameText(loaded.tracker),
                      loaded.version, loaded.extensions, false};
    const std::string channels = ", " + std::to_string(song.channelCount) + " channels";
    if (header.format == "MOD") {
        header.amigaFilter = SwitchesAmigaFilter(song);
        header.variant = (loaded.extensions & ModExtensionFifteenSamples)
                             ? "Soundtracker, 15 samples" + channels
                             : header.tracker + " " + NameText(loaded.signature) + channels;
    } else if (header.format == "S3M") {
        header.variant = header.tracker + channels;
    } else if (header.format == "IT") {
        char version[24];
        std::snprintf(version, sizeof(version), "%X.%02X", (loaded.compatibleVersion >> 8) & 0x0F,
                      loaded.compatibleVersion & 0xFF);
        header.variant = "Impulse Tracker " + std::string(version) + " format" + channels;
    } else {
        char version[16];
        std::snprintf(version, sizeof(version), "%d.%02d", loaded.version >> 8, loaded.version & 0xFF);
        header.variant = "FastTracker 2 XM " + std::string(version) + channels;
    }
    return header;
}

// The extensions' words, or their JSON strings, separated by commas; "none" in words.
std::string ExtensionList(const std::string& format, uint32_t extensions, bool json) {
    std::string list;
    const ExtensionName* names = XmExtensionNames;
    size_t count = std::size(XmExtensionNames);
    if (format == "MOD") {
        names = ModExtensionNames;
        count = std::size(ModExtensionNames);
    } else if (format == "S3M") {
        names = S3mExtensionNames;
        count = std::size(S3mExtensionNames);
    } else if (format == "IT") {
        names = ItExtensionNames;
        count = std::size(ItExtensionNames);
    }
    for (size_t k = 0; k < count; ++k) {
        const ExtensionName& e = names[k];
        if (!(extensions & e.bit)) continue;
        if (!list.empty()) list += ", ";
        list += json ? JsonString(e.key) : e.text;
    }
    return list.empty() && !json ? "none" : list;
}

const char* LoopName(uint8_t loopMode) {
    switch (loopMode) {
        case LoopForward: return "forward";
        case LoopPingPong: return "ping-pong";
        default: return "none";
    }
}

struct SampleRow {
    int instrument;  // 1-based, as a tracker shows it
    int sample;      // 1-based within the instrument
    const Sample* data;
    int bits;
    std::string name;
};

// An IT file's not-played list, or their JSON strings, separated by commas; empty when none.
std::string ItNotPlayed(const HeaderText& header, bool json) {
    std::string list;
    if (header.format != "IT") return list;
    for (const ExtensionName& e : ItNotPlayedNames) {
        if (!(header.extensions & e.bit)) continue;
        if (!list.empty()) list += ", ";
        list += json ? JsonString(e.key) : e.text;
    }
    return list;
}

std::vector<SampleRow> SampleRows(const Song& song) {
    std::vector<SampleRow> rows;
    // An IT song's samples are the song's own: instrument 0 in the rows.
    for (int k = 0; k < song.sampleCount; ++k) {
        const Sample& s = song.samples[k];
        rows.push_back({0, k + 1, &s, s.bits, NameText(song.text->songSampleNames[k])});
    }
    for (int i = 0; i < song.instrumentCount; ++i) {
        const Instrument& instrument = song.instruments[i];
        for (int j = 0; j < instrument.sampleCount; ++j) {
            const Sample* s = instrument.samples[j];
            // A sample without frames never reached the loader callback and keeps its declared depth.
            int bits = s->length > 0 && i < 128 ? DeclaredBits[i][j] : s->bits;
            const std::string name = i < 128 ? NameText(song.text->sampleNames[i][j]) : "";
            rows.push_back({i + 1, j + 1, s, bits, name});
        }
    }
    return rows;
}

// The subsongs with the length of one pass of each.
struct SubsongRow {
    int32_t startOrder;
    int64_t frames;  // as MeasurePlayLength gives them
};

std::string LengthText(int64_t lengthFrames) {
    if (lengthFrames > LengthLimitFrames) return "longer than 60 minutes";
    if (lengthFrames < 0) return "unknown (too many rows to follow)";
    const int64_t seconds = (lengthFrames + MixRate / 2) / MixRate;
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string LengthJson(int64_t lengthFrames) {
    if (lengthFrames > LengthLimitFrames || lengthFrames < 0) return "null";
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(lengthFrames) / MixRate);
    return text;
}

void PrintText(const std::string& title, const HeaderText& header, uint64_t fileSize, const Song& song,
               int64_t lengthFrames, const std::vector<SubsongRow>& subsongs) {
    std::vector<SampleRow> rows = SampleRows(song);
    std::printf("%s\n", title.c_str());
    std::printf("  name             %s\n", header.name.c_str());
    std::printf("  tracker          %s\n", header.tracker.c_str());
    std::printf("  format           %s\n", header.variant.c_str());
    if (header.format == "XM") std::printf("  format version   %d.%02d\n", header.version >> 8, header.version & 0xFF);
    std::printf("  extensions       %s\n", ExtensionList(header.format, header.extensions, false).c_str());
    if (header.amigaFilter) std::printf("  not played       E0x, the Amiga's filter switch\n");
    const std::string itNotPlayed = ItNotPlayed(header, false);
    if (!itNotPlayed.empty()) std::printf("  not played       %s\n", itNotPlayed.c_str());
    std::printf("  file size        %llu bytes\n", static_cast<unsigned long long>(fileSize));
    std::printf("  channels         %d\n", song.channelCount);
    std::printf("  song length      %d orders, restart at %d\n", song.songLength, song.restartPosition);
    std::printf("  length           %s\n", LengthText(lengthFrames).c_str());
    // A module of several songs lists each: where it starts and how long one pass lasts.
    if (subsongs.size() > 1) {
        std::printf("  subsongs         %zu\n", subsongs.size());
        for (size_t k = 0; k < subsongs.size(); ++k)
            std::printf("  %5zu            order %d, %s\n", k + 1, subsongs[k].startOrder,
                        LengthText(subsongs[k].frames).c_str());
    }
    std::printf("  patterns         %d\n", song.patternSlotCount);
    std::printf("  instruments      %d\n", song.instrumentCount);
    std::printf("  samples          %zu\n", rows.size());
    std::printf("  frequency table  %s\n", (song.flags & SongFlagLinearFrequencies) ? "linear" : "Amiga");
    std::printf("  speed            %d ticks per row\n", song.defaultSpeed);
    std::printf("  tempo            %d BPM\n", song.defaultBpm);
    // Trackers keep the song's message in these names.
    if (song.instrumentCount > 0) std::printf("\n  ins  name\n");
    for (int i = 0; i < song.instrumentCount && i < 128; ++i)
        std::printf("  %3d  %s\n", i + 1, NameText(song.text->instrumentNames[i]).c_str());
    if (song.text->message != nullptr) {
        std::printf("\n  message\n");
        std::string line;
        for (const char* c = song.text->message;; ++c) {
            if (*c == '\n' || *c == '\0') {
                std::printf("  | %s\n", TerminalText(line).c_str());
                line.clear();
                if (*c == '\0') break;
            } else {
                line += *c;
            }
        }
    }
    if (rows.empty()) return;
    std::printf("\n  ins smp     frames  loop                          bits  vol  fine  pan  note  name\n");
    for (const SampleRow& r : rows) {
        const Sample& s = *r.data;
        char loop[48];
        if (s.loopMode == LoopForward || s.loopMode == LoopPingPong) {
            std::snprintf(loop, sizeof(loop), "%s %u+%u", LoopName(s.loopMode), s.loopStart, s.loopLength);
        } else {
            std::snprintf(loop, sizeof(loop), "none");
        }
        std::printf("  %3d %3d %10u  %-28s  %4d  %3d  %4d  %3u  %+4d  %s\n", r.instrument, r.sample, s.length, loop,
                    r.bits, s.volume, s.finetune, s.panning, s.relativeNote, r.name.c_str());
    }
}

// `file` is the path as a JSON string, or null for a tune.
void PrintJson(const HeaderText& header, uint64_t fileSize, const Song& song, int64_t lengthFrames,
               const std::vector<SubsongRow>& subsongs, const std::string& file) {
    std::vector<SampleRow> rows = SampleRows(song);
    char version[24] = "null";
    if (header.format == "XM") std::snprintf(version, sizeof(version), "\"%d.%02d\"", header.version >> 8, header.version & 0xFF);
    if (header.format == "IT") {
        std::snprintf(version, sizeof(version), "\"%X.%02X\"", (header.version >> 8) & 0x0F, header.version & 0xFF);
    }
    std::printf("{\"file\": %s, \"format\": %s, \"variant\": %s, \"name\": %s, \"tracker\": %s, \"version\": %s, "
                "\"extensions\": [%s], \"notPlayed\": [%s], \"fileSize\": %llu, ",
                file.c_str(), JsonString(header.format).c_str(), JsonString(header.variant).c_str(),
                JsonString(header.name).c_str(), JsonString(header.tracker).c_str(), version,
                ExtensionList(header.format, header.extensions, true).c_str(),
                header.amigaFilter ? "\"amiga-filter\"" : ItNotPlayed(header, true).c_str(),
                static_cast<unsigned long long>(fileSize));
    if (header.format == "IT") {
        std::printf("\"message\": %s, ", song.text->message != nullptr ? JsonString(song.text->message).c_str() : "null");
        std::printf("\"samples\": [");
        const std::vector<SampleRow> own = SampleRows(song);
        for (int k = 0; k < song.sampleCount; ++k) {
            const Sample& s = *own[k].data;
            std::printf("%s{\"number\": %d, \"name\": %s, \"length\": %u, \"loop\": \"%s\", \"c5speed\": %u, "
                        "\"volume\": %d, \"globalVolume\": %d}",
                        k ? ", " : "", k + 1, JsonString(own[k].name).c_str(), s.length, LoopName(s.loopMode), s.c2spd,
                        s.volume, s.globalVolume);
        }
        std::printf("], ");
    }
    std::printf("\"channels\": %d, \"songLength\": %d, \"restartPosition\": %d, ", song.channelCount,
                song.songLength, song.restartPosition);
    std::printf("\"lengthSeconds\": %s, \"subsongs\": [", LengthJson(lengthFrames).c_str());
    for (size_t k = 0; k < subsongs.size(); ++k)
        std::printf("%s{\"number\": %zu, \"startOrder\": %d, \"lengthSeconds\": %s}", k ? ", " : "", k + 1,
                    subsongs[k].startOrder, LengthJson(subsongs[k].frames).c_str());
    std::printf("], ");
    std::printf("\"patterns\": %d, \"linearFrequencies\": %s, \"speed\": %d, \"bpm\": %d, ",
                song.patternSlotCount, (song.flags & SongFlagLinearFrequencies) ? "true" : "false", song.defaultSpeed,
                song.defaultBpm);
    // Each instrument with its samples; rows come instrument by instrument.
    std::printf("\"instruments\": [");
    size_t k = 0;
    for (int i = 0; i < song.instrumentCount && i < 128; ++i) {
        std::printf("%s{\"number\": %d, \"name\": %s, \"samples\": [", i ? ", " : "", i + 1,
                    JsonString(NameText(song.text->instrumentNames[i])).c_str());
        for (bool first = true; k < rows.size() && rows[k].instrument == i + 1; ++k, first = false) {
            const Sample& s = *rows[k].data;
            std::printf("%s{\"number\": %d, \"name\": %s, \"length\": %u, \"loop\": \"%s\", \"loopStart\": %u, "
                        "\"loopLength\": %u, \"bits\": %d, \"volume\": %d, \"finetune\": %d, \"panning\": %u, "
                        "\"relativeNote\": %d}",
                        first ? "" : ", ", rows[k].sample, JsonString(rows[k].name).c_str(), s.length,
                        LoopName(s.loopMode), s.loopStart, s.loopLength, rows[k].bits, s.volume, s.finetune,
                        s.panning, s.relativeNote);
        }
        std::printf("]}");
    }
    std::printf("]}");
}

}  // namespace

namespace {

// Describes one module; false (said on stderr) when it cannot be loaded.
bool DescribeModule(const std::string& path, int tune, const CommandLine& line, bool firstOutput) {
    std::memset(DeclaredBits, 0, sizeof(DeclaredBits));
    std::string error;
    Song* song = LoadModuleArgument(path, tune, &error, line.mode, RecordDeclaredBits);
    const std::string title = ModuleTitle(path, tune);
    if (song == nullptr) {
        std::fprintf(stderr, "tunecrate-cli: cannot load %s: %s\n", title.c_str(), error.c_str());
        return false;
    }

    const HeaderText header = LoadedHeaderText(*song);
    uint64_t fileSize = 0;
    if (tune) {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (FindEmbeddedResource("TUN", ("MUSIC" + std::to_string(tune)).c_str(), &data, &size)) fileSize = size;
    } else {
        std::error_code code;
        fileSize = std::filesystem::file_size(path, code);
        if (code) fileSize = 0;
    }
    // The first subsong's pass is the song's, measured to one frame past the limit,
    // which tells a song that reaches it from one that ends there.
    static_assert(SubsongLengthLimit == LengthLimitFrames + 1);
    Subsongs found;
    FindSubsongs(*song, &found);
    const int64_t lengthFrames = found.frames[0];
    std::vector<SubsongRow> subsongs;
    for (int32_t k = 0; k < found.count; ++k) subsongs.push_back({found.startOrders[k], found.frames[k]});

    if (line.json) {
        if (!firstOutput) std::printf(",\n");
        PrintJson(header, fileSize, *song, lengthFrames, subsongs, tune != 0 ? "null" : JsonString(TerminalText(path)));
    } else {
        if (!firstOutput) std::printf("\n");
        PrintText(title, header, fileSize, *song, lengthFrames, subsongs);
    }
    ReleaseSong(song);
    return true;
}

}  // namespace

int RunInfo(int argc, char** argv) {
    const VerbRow& verb = *FindVerb("info");
    CommandLine line;
    if (const std::optional<int> done = ParseCommandLine(verb, argc, argv, &line)) return *done;
    if (const char* problem = ModuleChoiceProblem(line, true)) return UsageError(verb, problem);
    if (line.tune != 0) line.inputs = {""};
    // Several files make a JSON array; one file stays one object.
    const bool array = line.json && line.inputs.size() > 1;
    if (array) std::printf("[");
    int status = 0;
    bool first = true;
    for (const std::string& path : line.inputs) {
        if (DescribeModule(path, line.tune, line, first)) {
            first = false;
        } else {
            status = 1;
        }
        std::fflush(stdout);
    }
    if (array) {
        std::printf("]\n");
    } else if (line.json && !first) {
        std::printf("\n");
    }
    return status;
}
