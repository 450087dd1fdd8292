// The queue's order: which file follows at the end of a pass and on the next and
// previous keys, for each repeat mode, and shuffling.
#include <gtest/gtest.h>

#include <set>

#include "PlayQueue.h"

namespace {

PlayQueue QueueOf(int size, int current, RepeatMode repeat) {
    PlayQueue queue;
    for (int i = 0; i < size; ++i) queue.Append({"file" + std::to_string(i) + ".xm"});
    queue.Select(current);
    queue.Repeat = repeat;
    return queue;
}

}  // namespace

TEST(PlayQueueOrder, WhatFollowsByRepeatMode) {
    struct Row {
        int size, current;
        RepeatMode repeat;
        int afterPass, next, previous;
    };
    const Row rows[] = {
        {3, 0, RepeatMode::None, 1, 1, -1},
        {3, 2, RepeatMode::None, -1, -1, 1},
        {1, 0, RepeatMode::None, -1, -1, -1},
        {3, 1, RepeatMode::One, 1, 2, 0},
        {3, 2, RepeatMode::One, 2, 0, 1},
        {3, 2, RepeatMode::All, 0, 0, 1},
        {3, 0, RepeatMode::All, 1, 1, 2},
        {1, 0, RepeatMode::All, 0, 0, 0},  // one file alone loops
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " files, at " << row.current << ", repeat "
                                        << static_cast<int>(row.repeat));
        PlayQueue queue = QueueOf(row.size, row.current, row.repeat);
        EXPECT_EQ(queue.AfterPass(), row.afterPass);
        EXPECT_EQ(queue.Next(), row.next);
        EXPECT_EQ(queue.Previous(), row.previous);
        EXPECT_EQ(queue.HasNext(), row.next >= 0);
        EXPECT_EQ(queue.HasPrevious(), row.previous >= 0);
    }
}

TEST(PlayQueueOrder, AppendKeepsTheCurrentFileAndGivesTheFirstAdded) {
    PlayQueue queue;
    EXPECT_EQ(queue.Current(), -1);
    EXPECT_EQ(queue.Next(), -1);
    EXPECT_EQ(queue.Append({"a.xm", "b.xm"}), 0);
    EXPECT_EQ(queue.Next(), 0);  // nothing chosen yet: the first
    queue.Select(1);
    EXPECT_EQ(queue.Append({"c.xm"}), 2);
    EXPECT_EQ(queue.Current(), 1);
    EXPECT_EQ(queue.At(2), "c.xm");
    queue.Select(7);  // out of range: unchanged
    EXPECT_EQ(queue.Current(), 1);
}

TEST(PlayQueueOrder, ShuffleGoesToEveryOtherFileAndNeverStays) {
    PlayQueue queue = QueueOf(4, 2, RepeatMode::None);
    queue.Shuffle = true;
    std::set<int> reached;
    for (int i = 0; i < 200; ++i) {
        const int next = queue.Next();
        ASSERT_NE(next, 2);
        ASSERT_GE(next, 0);
        ASSERT_LT(next, 4);
        reached.insert(next);
    }
    EXPECT_EQ(reached, (std::set<int>{0, 1, 3}));
    PlayQueue alone = QueueOf(1, 0, RepeatMode::All);
    alone.Shuffle = true;
    EXPECT_EQ(alone.Next(), 0);
}
