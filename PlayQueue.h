// The window's queue of module files: which one is current, and which one comes
// after it at the end of its pass or on the next and previous keys.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

// At the end of the queue: None stops, One keeps the current file looping, All goes
// back to the first.
enum class RepeatMode { None, One, All };

class PlayQueue {
public:
    // Adds files at the end; gives the index of the first one added.
    int Append(const std::vector<std::string>& paths);
    int Size() const { return static_cast<int>(files.size()); }
    const std::string& At(int index) const { return files.at(static_cast<size_t>(index)); }
    // -1 before any file was chosen.
    int Current() const { return current; }
    void Select(int index) { current = index >= 0 && index < Size() ? index : current; }

    // The file that plays when the current one's pass ends: the current one itself to
    // loop it, -1 to stop.
    int AfterPass();
    // The files the next and previous keys go to; -1 where there is none (the ends of
    // the queue under None). With Shuffle on, Next is any other file.
    int Next();
    int Previous() const;
    bool HasNext() const;
    bool HasPrevious() const { return Previous() >= 0; }

    RepeatMode Repeat = RepeatMode::All;
    bool Shuffle = false;

private:
    int Following(bool wrap);
    std::vector<std::string> files;
    int current = -1;
    std::minstd_rand random{0x7c3a};
};
