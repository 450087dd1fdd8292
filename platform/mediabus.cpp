// The media player interfaces on the session bus, served with sd-bus.
#include "mediabus.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

namespace {

constexpr const char* RootInterface = "org.mpris.MediaPlayer2";
constexpr const char* PlayerInterface = "org.mpris.MediaPlayer2.Player";
// Our own: a second start hands its files to the window over it.
constexpr const char* WindowInterface = "tunecrate.Window";

MediaBus& Of(void* userdata) { return *static_cast<MediaBus*>(userdata); }

// Runs a command the player may leave unset; an unset one is refused.
template <class Command, class... Args>
int Run(sd_bus_message* message, sd_bus_error* error, Command& command, Args&&... args) {
    if (!command) return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "not supported");
    command(std::forward<Args>(args)...);
    return sd_bus_reply_method_return(message, "");
}

MediaState Current(MediaBus& bus) { return bus.Commands().state ? bus.Commands().state() : MediaState{}; }

// --- org.mpris.MediaPlayer2 -----------------------------------------------------------

int RootRaise(sd_bus_message* m, void* data, sd_bus_error* e) { return Run(m, e, Of(data).Commands().raise); }
int RootQuit(sd_bus_message* m, void* data, sd_bus_error* e) { return Run(m, e, Of(data).Commands().quit); }

int RootProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                 sd_bus_error*) {
    const MediaIdentity& identity = Of(data).Identity();
    const std::string name = property;
    if (name == "CanQuit" || name == "CanRaise") return sd_bus_message_append(reply, "b", 1);
    if (name == "HasTrackList" || name == "Fullscreen" || name == "CanSetFullscreen")
        return sd_bus_message_append(reply, "b", 0);
    if (name == "Identity") return sd_bus_message_append(reply, "s", identity.identity.c_str());
    if (name == "DesktopEntry") return sd_bus_message_append(reply, "s", identity.desktopEntry.c_str());
    if (name == "SupportedUriSchemes") return sd_bus_message_append(reply, "as", 1, "file");
    if (name == "SupportedMimeTypes") {
        int r = sd_bus_message_open_container(reply, 'a', "s");
        for (const std::string& type : identity.mimeTypes)
            if (r >= 0) r = sd_bus_message_append(reply, "s", type.c_str());
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    return -EINVAL;
}

const sd_bus_vtable RootTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", RootRaise, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", RootQuit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Fullscreen", "b", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSetFullscreen", "b", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", RootProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// --- org.mpris.MediaPlayer2.Player ----------------------------------------------------

int PlayerNext(sd_bus_message* m, void* data, sd_bus_error* e) { return Run(m, e, Of(data).Commands().next); }
int PlayerPrevious(sd_bus_message* m, void* data, sd_bus_error* e) {
    return Run(m, e, Of(data).Commands().previous);
}
int PlayerPause(sd_bus_message* m, void* data, sd_bus_error* e) { return Run(m, e, Of(data).Commands().pause); }
int PlayerPlayPause(sd_bus_message* m, void* data, sd_bus_error* e) {
    return Run(m, e, Of(data).Commands().playPause);
}
int PlayerStop(sd_bus_message* m, void* data, sd_bus_error* e) { return Run(m, e, Of(data).Commands().stop); }
int PlayerPlay(sd_bus_message* m, void* data, sd_bus_error* e) { return Run(m, e, Of(data).Commands().play); }

int PlayerSeek(sd_bus_message* m, void* data, sd_bus_error* e) {
    int64_t offset = 0;
    if (int r = sd_bus_message_read(m, "x", &offset); r < 0) return r;
    return Run(m, e, Of(data).Commands().seek, offset);
}

int PlayerSetPosition(sd_bus_message* m, void* data, sd_bus_error* e) {
    const char* track = nullptr;
    int64_t position = 0;
    if (int r = sd_bus_message_read(m, "ox", &track, &position); r < 0) return r;
    return Run(m, e, Of(data).Commands().setPosition, std::string(track), position);
}

int PlayerOpenUri(sd_bus_message* m, void* data, sd_bus_error* e) {
    const char* uri = nullptr;
    if (int r = sd_bus_message_read(m, "s", &uri); r < 0) return r;
    const std::string path = PathOfFileUri(uri);
    if (path.empty()) return sd_bus_error_set(e, SD_BUS_ERROR_NOT_SUPPORTED, "only file: URIs are supported");
    return Run(m, e, Of(data).Commands().open, std::vector<std::string>{path}, false);
}

int AppendMetadata(sd_bus_message* reply, const MediaMetadata& metadata) {
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    auto entry = [&](const char* key, const char* type, auto... values) {
        if (r >= 0) r = sd_bus_message_append(reply, "{sv}", key, type, values...);
    };
    entry("mpris:trackid", "o", metadata.trackId.c_str());
    if (metadata.trackId != MediaBus::NoTrack) {
        if (metadata.lengthUs >= 0) entry("mpris:length", "x", metadata.lengthUs);
        entry("xesam:title", "s", metadata.title.c_str());
        if (!metadata.artist.empty()) entry("xesam:artist", "as", 1, metadata.artist.c_str());
        if (!metadata.url.empty()) entry("xesam:url", "s", metadata.url.c_str());
    }
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int PlayerProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* data,
                   sd_bus_error*) {
    MediaBus& bus = Of(data);
    const std::string name = property;
    if (name == "Position") {
        const int64_t position = bus.Commands().positionUs ? bus.Commands().positionUs() : 0;
        return sd_bus_message_append(reply, "x", position);
    }
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return sd_bus_message_append(reply, "d", 1.0);
    if (name == "CanControl") return sd_bus_message_append(reply, "b", 1);
    const MediaState state = Current(bus);
    if (name == "PlaybackStatus") return sd_bus_message_append(reply, "s", state.playbackStatus.c_str());
    if (name == "LoopStatus") return sd_bus_message_append(reply, "s", state.loopStatus.c_str());
    if (name == "Shuffle") return sd_bus_message_append(reply, "b", static_cast<int>(state.shuffle));
    if (name == "Volume") return sd_bus_message_append(reply, "d", state.volume);
    if (name == "Metadata") return AppendMetadata(reply, state.metadata);
    if (name == "CanGoNext") return sd_bus_message_append(reply, "b", static_cast<int>(state.canGoNext));
    if (name == "CanGoPrevious") return sd_bus_message_append(reply, "b", static_cast<int>(state.canGoPrevious));
    if (name == "CanPlay") return sd_bus_message_append(reply, "b", static_cast<int>(state.canPlay));
    if (name == "CanPause") return sd_bus_message_append(reply, "b", static_cast<int>(state.canPause));
    if (name == "CanSeek") return sd_bus_message_append(reply, "b", static_cast<int>(state.canSeek));
    return -EINVAL;
}

int SetPlayerProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* value, void* data,
                      sd_bus_error* error) {
    MediaBus& bus = Of(data);
    const std::string name = property;
    if (name == "LoopStatus") {
        const char* loop = nullptr;
        if (int r = sd_bus_message_read(value, "s", &loop); r < 0) return r;
        const std::string status = loop;
        if (status != "None" && status != "Track" && status != "Playlist")
            return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist");
        if (bus.Commands().setLoopStatus) bus.Commands().setLoopStatus(status);
    } else if (name == "Shuffle") {
        int shuffle = 0;
        if (int r = sd_bus_message_read(value, "b", &shuffle); r < 0) return r;
        if (bus.Commands().setShuffle) bus.Commands().setShuffle(shuffle != 0);
    } else if (name == "Volume") {
        // 1 is the player's own level, the most it plays at; beyond 0..1 clamps.
        double volume = 1;
        if (int r = sd_bus_message_read(value, "d", &volume); r < 0) return r;
        if (std::isnan(volume)) return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "Volume is a number");
        if (bus.Commands().setVolume) bus.Commands().setVolume(std::clamp(volume, 0.0, 1.0));
    }
    return 0;
}

constexpr uint64_t Changes = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable PlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", PlayerNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", PlayerPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", PlayerPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", PlayerPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", PlayerStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", PlayerPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", PlayerSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", PlayerSetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", PlayerOpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", PlayerProperty, 0, Changes),
    SD_BUS_WRITABLE_PROPERTY("LoopStatus", "s", PlayerProperty, SetPlayerProperty, 0,
                             Changes | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Rate", "d", PlayerProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_WRITABLE_PROPERTY("Shuffle", "b", PlayerProperty, SetPlayerProperty, 0,
                             Changes | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Metadata", "a{sv}", PlayerProperty, 0, Changes),
    SD_BUS_WRITABLE_PROPERTY("Volume", "d", PlayerProperty, SetPlayerProperty, 0,
                             Changes | SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("Position", "x", PlayerProperty, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", PlayerProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", PlayerProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", PlayerProperty, 0, Changes),
    SD_BUS_PROPERTY("CanGoPrevious", "b", PlayerProperty, 0, Changes),
    SD_BUS_PROPERTY("CanPlay", "b", PlayerProperty, 0, Changes),
    SD_BUS_PROPERTY("CanPause", "b", PlayerProperty, 0, Changes),
    SD_BUS_PROPERTY("CanSeek", "b", PlayerProperty, 0, Changes),
    SD_BUS_PROPERTY("CanControl", "b", PlayerProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// --- tunecrate.Window -------------------------------------------------------------------

int WindowOpen(sd_bus_message* m, void* data, sd_bus_error* e) {
    char** paths = nullptr;
    int enqueue = 0;
    int r = sd_bus_message_read_strv(m, &paths);
    if (r >= 0) r = sd_bus_message_read(m, "b", &enqueue);
    std::vector<std::string> files;
    for (char** path = paths; path != nullptr && *path != nullptr; ++path) {
        files.emplace_back(*path);
        free(*path);
    }
    free(paths);
    if (r < 0) return r;
    if (files.empty()) return Run(m, e, Of(data).Commands().raise);
    return Run(m, e, Of(data).Commands().open, files, enqueue != 0);
}

const sd_bus_vtable WindowTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Open", "asb", "", WindowOpen, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PathOfFileUri(const std::string& uri) {
    std::string rest;
    if (uri.rfind("file:///", 0) == 0) rest = uri.substr(7);
    else if (uri.rfind("file://localhost/", 0) == 0) rest = uri.substr(16);
    else return "";
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() + 0 && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
            const char byte = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            if (byte == '\0') return "";
            path += byte;
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string FileUriOfPath(const std::string& path) {
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

MediaBus::~MediaBus() {
    sd_bus_slot_unref(windowSlot);
    sd_bus_slot_unref(playerSlot);
    sd_bus_slot_unref(rootSlot);
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
}

MediaBus::Claim MediaBus::Connect(const MediaIdentity& who, MediaCommands what, bool instance) {
    identity = who;
    commands = std::move(what);
    if (sd_bus_open_user(&bus) < 0) {
        bus = nullptr;
        return Claim::NoBus;
    }
    if (sd_bus_add_object_vtable(bus, &rootSlot, ObjectPath, RootInterface, RootTable, this) < 0 ||
        sd_bus_add_object_vtable(bus, &playerSlot, ObjectPath, PlayerInterface, PlayerTable, this) < 0 ||
        sd_bus_add_object_vtable(bus, &windowSlot, ObjectPath, WindowInterface, WindowTable, this) < 0) {
        return Claim::NoBus;
    }
    const std::string name = instance ? std::string(BusName) + ".instance" + std::to_string(getpid()) : BusName;
    const int r = sd_bus_request_name(bus, name.c_str(), 0);
    if (r == -EEXIST) return Claim::Taken;
    if (r < 0) return Claim::NoBus;
    published = Current(*this);
    return Claim::Owned;
}

bool MediaBus::HandOver(const std::vector<std::string>& paths, bool enqueue) {
    if (bus == nullptr) return false;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    std::vector<const char*> list;
    for (const std::string& path : paths) list.push_back(path.c_str());
    list.push_back(nullptr);
    int r = sd_bus_message_new_method_call(bus, &call, BusName, ObjectPath, WindowInterface, "Open");
    if (r >= 0) r = sd_bus_message_append_strv(call, const_cast<char**>(list.data()));
    if (r >= 0) r = sd_bus_message_append(call, "b", static_cast<int>(enqueue));
    if (r >= 0) r = sd_bus_call(bus, call, 0, &error, &reply);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    return r >= 0;
}

void MediaBus::Poll() {
    if (bus == nullptr) return;
    // A failing connection (the bus went away) ends the service; the player goes on.
    int r;
    while ((r = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (r < 0) {
        sd_bus_flush_close_unref(bus);
        bus = nullptr;
        return;
    }
    const MediaState state = Current(*this);
    std::vector<const char*> changed;
    if (state.playbackStatus != published.playbackStatus) changed.push_back("PlaybackStatus");
    if (state.loopStatus != published.loopStatus) changed.push_back("LoopStatus");
    if (state.shuffle != published.shuffle) changed.push_back("Shuffle");
    if (state.volume != published.volume) changed.push_back("Volume");
    if (!(state.metadata == published.metadata)) changed.push_back("Metadata");
    if (state.canGoNext != published.canGoNext) changed.push_back("CanGoNext");
    if (state.canGoPrevious != published.canGoPrevious) changed.push_back("CanGoPrevious");
    if (state.canPlay != published.canPlay) changed.push_back("CanPlay");
    if (state.canPause != published.canPause) changed.push_back("CanPause");
    if (state.canSeek != published.canSeek) changed.push_back("CanSeek");
    published = state;
    if (!changed.empty()) {
        changed.push_back(nullptr);
        sd_bus_emit_properties_changed_strv(bus, ObjectPath, PlayerInterface, const_cast<char**>(changed.data()));
    }
    sd_bus_flush(bus);
}

void MediaBus::Seeked(int64_t positionUs) {
    if (bus == nullptr) return;
    sd_bus_emit_signal(bus, ObjectPath, PlayerInterface, "Seeked", "x", positionUs);
    sd_bus_flush(bus);
}
