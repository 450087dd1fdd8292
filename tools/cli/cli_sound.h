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
                                              std::string* error);
