// The player on the desktop's session bus: the media player interfaces that desktops,
// media keys and tools such as playerctl use (org.mpris.MediaPlayer2 and its .Player),
// and the hand-over of files from a second start to the window already open.
//
// Everything runs on the caller's thread: Poll() answers what has come in and tells the
// bus what changed, so the commands run where the window runs and need no locks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

struct MediaMetadata {
    std::string trackId;  // an object path; the "no track" path when nothing is loaded
    int64_t lengthUs = -1;  // -1: not known, left out
    std::string title;
    std::string artist;  // "" left out
    std::string url;     // "" left out
    bool operator==(const MediaMetadata&) const = default;
};

// What the bus publishes as properties; compared between polls to signal changes.
struct MediaState {
    std::string playbackStatus = "Stopped";  // Playing, Paused, Stopped
    std::string loopStatus = "Playlist";     // None, Track, Playlist
    bool shuffle = false;
    double volume = 1.0;
    MediaMetadata metadata;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canPlay = false;
    bool canPause = false;
    bool canSeek = false;
    bool operator==(const MediaState&) const = default;
};

// What the bus asks of the player. Unset commands are refused.
struct MediaCommands {
    std::function<void()> raise, quit, play, pause, playPause, stop, next, previous;
    std::function<void(int64_t offsetUs)> seek;
    std::function<void(const std::string& trackId, int64_t positionUs)> setPosition;
    // Files to play (the first at once, the rest queued) or, with enqueue, to queue.
    std::function<void(const std::vector<std::string>& paths, bool enqueue)> open;
    std::function<void(const std::string& loopStatus)> setLoopStatus;
    std::function<void(bool shuffle)> setShuffle;
    std::function<void(double volume)> setVolume;  // 0..1, clamped before the call
    std::function<MediaState()> state;
    std::function<int64_t()> positionUs;
};

struct MediaIdentity {
    std::string identity;      // "TuneCrate"
    std::string desktopEntry;  // the desktop entry's name without ".desktop"
    std::vector<std::string> mimeTypes;
};

class MediaBus {
public:
    static constexpr const char* BusName = "org.mpris.MediaPlayer2.tunecrate";
    static constexpr const char* ObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* NoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

    enum class Claim {
        Owned,  // this process answers as BusName (or its instance name)
        Taken,  // another process has the name: HandOver reaches it
        NoBus,  // no session bus: the player works without one
    };

    MediaBus() = default;
    MediaBus(const MediaBus&) = delete;
    MediaBus& operator=(const MediaBus&) = delete;
    ~MediaBus();

    // Connects to the session bus and serves the interfaces; then takes BusName or,
    // with `instance`, BusName + ".instance" + the process id, which is never taken.
    Claim Connect(const MediaIdentity& identity, MediaCommands commands, bool instance);
    // Asks the owner of BusName to open the files (or, with none, to raise its window).
    bool HandOver(const std::vector<std::string>& paths, bool enqueue);
    // Answers every call that has come in, then signals what changed since the last poll.
    void Poll();
    // Tells the desktop that the position jumped.
    void Seeked(int64_t positionUs);
    bool Connected() const { return bus != nullptr; }

    // For the interface's callbacks.
    const MediaIdentity& Identity() const { return identity; }
    MediaCommands& Commands() { return commands; }
    const MediaState& Published() const { return published; }

private:
    sd_bus* bus = nullptr;
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    sd_bus_slot* windowSlot = nullptr;
    MediaIdentity identity;
    MediaCommands commands;
    MediaState published;
};

// "file:///a%20b.xm" -> "/a b.xm"; "" for any other kind of URI.
std::string PathOfFileUri(const std::string& uri);
// "/a b.xm" -> "file:///a%20b.xm".
std::string FileUriOfPath(const std::string& path);
