// The window's queue of module files.
#include "PlayQueue.h"

// The return value is the size before the insert: adding two files to a queue of three returns 3.
int PlayQueue::Append(const std::vector<std::string>& paths) {
    const int first = Size();
    files.insert(files.end(), paths.begin(), paths.end());
    return first;
}

// When no file is current, this gives the first file. With Shuffle on, a pick in 0..Size-2 is
// shifted up past the current index (Size 4, current 1: pick 1 becomes 2), and wrap is ignored.
int PlayQueue::Following(bool wrap) {
    if (current < 0 || files.empty()) return files.empty() ? -1 : 0;
    if (Shuffle && Size() > 1) {
        // Any file but the current one, each as likely.
        const int pick = static_cast<int>(random() % static_cast<uint32_t>(Size() - 1));
        return pick >= current ? pick + 1 : pick;
    }
    if (current + 1 < Size()) return current + 1;
    return wrap ? 0 : -1;
}

int PlayQueue::AfterPass() {
    if (Repeat == RepeatMode::One) return current;
    return Following(Repeat == RepeatMode::All);
}

int PlayQueue::Next() { return Following(Repeat != RepeatMode::None); }

// This answers like Next without drawing from the generator.
bool PlayQueue::HasNext() const {
    if (current < 0) return !files.empty();
    return Repeat != RepeatMode::None || current + 1 < Size() || (Shuffle && Size() > 1);
}

// Shuffle is not considered here. From the first file, One and All wrap to the last.
int PlayQueue::Previous() const {
    if (current < 0 || files.empty()) return files.empty() ? -1 : 0;
    if (current > 0) return current - 1;
    return Repeat != RepeatMode::None ? Size() - 1 : -1;
}
