// Sound file writers for render: WAV by our own writer (the exact bytes, nothing
// else linked), FLAC, Ogg Vorbis, Opus and MP3 through libsndfile, which is loaded
// only when one of those is asked for.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

enum class SoundFormat { Wav, Flac, Ogg, Opus, Mp3 };

// "wav", "flac", "ogg", "opus", "mp3".
const char* FormatName(SoundFormat format);
bool FormatByName(const std::string& name, SoundFormat* format);
// The format a file name's extension names (in any letter case), WAV for any other.
SoundFormat FormatOfPath(const std::string& path);
// The extension of the path's last part ("" when it has none), as written.
std::string ExtensionOf(const std::string& path);
// The format an extension names, in any letter case.
bool FormatByExtension(const std::string& extension, SoundFormat* format);

// What a compressed file says about its music: Vorbis comments in FLAC, Ogg Vorbis
// and Opus, an ID3v1 tag in MP3 (libsndfile writes no ID3v2; ID3v1 keeps 30 bytes of
// each field). Empty fields are left out; a WAV carries none of them.
struct SoundTags {
    std::string title;
    std::string artist;
    std::string encoder;  // the program and its version
    std::string comment;  // the module's message: its instrument names, a line each
    std::string track;    // the subsong's number
};

class SoundWriter {
public:
    virtual ~SoundWriter() = default;
    // Appends count frames of 16-bit stereo, left in the low half of each word.
    virtual bool Write(const uint32_t* frames, int32_t count) = 0;
    // Completes the file and closes its descriptor.
    virtual bool Finish() = 0;
    // Why the last call failed.
    const std::string& Error() const { return error_; }

protected:
    std::string error_;
};

// A writer for frameCount frames at 44100 Hz over the descriptor, which it takes over
// (closed even on failure). nullptr with the reason in *error.
std::unique_ptr<SoundWriter> StartSoundWriter(SoundFormat format, int descriptor, int64_t frameCount,
                                              std::string* error, const SoundTags& tags = {});
