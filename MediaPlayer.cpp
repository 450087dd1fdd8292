// The main form as the session bus sees it.
#include "MediaPlayer.h"

#include "Unit1.h"
#include "waveout.h"

#include <algorithm>
#include <climits>

#ifndef TUNECRATE_APP_ID
#define TUNECRATE_APP_ID "tunecrate"
#endif

namespace {

// Builds the track's object path from how the tune was started: a catalogue key gives its key
// number (key 3 gives "/org/tunecrate/tune/3"), while a queue file gives its current queue index,
// so the same file queued twice gets two ids. Without a loaded tune or a source it is NoTrack.
std::string TrackId(const TForm1& form) {
    const TForm1::NowPlaying& now = form.Now();
    if (CurrentTune == nullptr || now.source == TForm1::Source::None) return MediaBus::NoTrack;
    if (now.source == TForm1::Source::Catalogue) return "/org/tunecrate/tune/" + std::to_string(now.key);
    return "/org/tunecrate/queue/" + std::to_string(form.Queue.Current());
}

// Only None and One have names of their own; All and any other value fall out of the switch and
// report "Playlist".
const char* LoopStatus(RepeatMode repeat) {
    switch (repeat) {
    case RepeatMode::None: return "None";
    case RepeatMode::One: return "Track";
    case RepeatMode::All: break;
    }
    return "Playlist";
}

// The milliseconds are widened to 64 bits before the multiplication, so positions past about 2,147
// seconds do not overflow. It gives 0 until the form exists.
int64_t PositionUs() { return Form1 != nullptr ? int64_t{Form1->PositionMs()} * 1000 : 0; }

}  // namespace

// The module types of the loader table, under the names the desktop entry gives them.
MediaIdentity PlayerIdentity() {
    return {"TuneCrate",
            TUNECRATE_APP_ID,
            {"audio/x-xm", "audio/xm", "audio/x-mod", "audio/mod", "audio/x-s3m", "audio/s3m",
             "audio/x-it", "audio/it"}};
}

MediaState FormMediaState(const TForm1& form) {
    MediaState state;
    switch (form.State()) {
    case TForm1::PlayState::Playing: state.playbackStatus = "Playing"; break;
    case TForm1::PlayState::Paused: state.playbackStatus = "Paused"; break;
    case TForm1::PlayState::Stopped: state.playbackStatus = "Stopped"; break;
    }
    state.loopStatus = LoopStatus(form.Queue.Repeat);
    state.shuffle = form.Queue.Shuffle;
    state.volume = WaveVolume();
    const TForm1::NowPlaying& now = form.Now();
    state.metadata.trackId = TrackId(form);
    if (state.metadata.trackId != MediaBus::NoTrack) {
        // A length that was not measured (negative) is published as -1, not scaled to -1000.
        state.metadata.lengthUs = now.lengthMs >= 0 ? int64_t{now.lengthMs} * 1000 : -1;
        state.metadata.title = now.title;
        state.metadata.artist = now.artist;
        if (!now.path.empty()) state.metadata.url = FileUriOfPath(now.path);
    }
    // These call the same queue checks the next and previous keys rely on, so the bus offers only
    // what the keys would do.
    state.canGoNext = form.Queue.Size() > 0 && form.Queue.HasNext();
    state.canGoPrevious = form.Queue.Size() > 0 && form.Queue.HasPrevious();
    state.canPlay = state.canPause = CurrentTune != nullptr;
    // Seeking needs a measured, positive length as well as a loaded tune.
    state.canSeek = CurrentTune != nullptr && now.lengthMs > 0;
    return state;
}

MediaCommands FormMediaCommands() {
    // Each command finds the form when it runs.
    auto on = [](auto action) {
        // The forwarder looks up Form1 on every call, so a command that arrives before the form is
        // created does nothing.
        return [action](auto&&... args) {
            if (Form1 != nullptr) action(*Form1, args...);
        };
    };
    MediaCommands commands;
    commands.raise = on([](TForm1& form) { form.BringToFront(); });
    // Quit goes through the quit key's handler, which stops and frees the tune before ending the
    // application.
    commands.quit = on([](TForm1& form) { form.Image11Click(&form); });
    commands.play = on([](TForm1& form) { form.Play(); });
    commands.pause = on([](TForm1& form) { form.Pause(); });
    commands.playPause = on([](TForm1& form) { form.PlayPause(); });
    commands.stop = on([](TForm1& form) { form.Stop(); });
    commands.next = on([](TForm1& form) { form.NextFile(); });
    commands.previous = on([](TForm1& form) { form.PreviousFile(); });
    commands.seek = on([](TForm1& form, int64_t offsetUs) {
        // The offset is turned from microseconds into milliseconds and clamped so the cast to
        // int32_t keeps the sign; 5,000,000 µs becomes 5000 ms.
        form.SeekBy(static_cast<int32_t>(std::clamp<int64_t>(offsetUs / 1000, INT32_MIN / 2, INT32_MAX / 2)));
    });
    commands.setPosition = on([](TForm1& form, const std::string& track, int64_t positionUs) {
        // Only for the track that plays, and within it.
        const int64_t lengthUs = int64_t{form.Now().lengthMs} * 1000;
        // If the length is unknown (negative), only negative positions are refused, and lengthUs
        // is not checked.
        if (track != TrackId(form) || positionUs < 0 || (form.Now().lengthMs >= 0 && positionUs > lengthUs)) return;
        // This clamp matters when the length is unknown and any non-negative position gets
        // through.
        form.SeekTo(static_cast<int32_t>(std::min<int64_t>(positionUs / 1000, INT32_MAX)));
    });
    commands.open = on([](TForm1& form, const std::vector<std::string>& paths, bool enqueue) {
        form.OpenFiles(paths, enqueue);
    });
    commands.setLoopStatus = on([](TForm1& form, const std::string& loop) {
        // Any string other than "None" or "Track" selects All.
        form.Queue.Repeat = loop == "None" ? RepeatMode::None : loop == "Track" ? RepeatMode::One : RepeatMode::All;
    });
    commands.setShuffle = on([](TForm1& form, bool shuffle) { form.Queue.Shuffle = shuffle; });
    // The device's level: heard at once, the song's own mix untouched.
    commands.setVolume = [](double volume) { SetWaveVolume(volume); };
    commands.state = []() { return Form1 != nullptr ? FormMediaState(*Form1) : MediaState{}; };
    commands.positionUs = PositionUs;
    return commands;
}

void ServeOnForm(MediaBus& bus, TForm1* form) {
    auto* timer = new TTimer(form);
    timer->Interval = BusPollMs;
    // The lambda keeps the last seek count it saw. It signals only when the form's count has
    // changed since the previous tick, so two seeks within one poll give a single Seeked with the
    // latest position.
    timer->OnTimer = [&bus, form, seeks = form->Seeks](TObject*) mutable {
        bus.Poll();
        if (form->Seeks != seeks) {
            seeks = form->Seeks;
            bus.Seeked(int64_t{form->PositionMs()} * 1000);
        }
    };
}
