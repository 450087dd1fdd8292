// The keys `play` reads from a terminal: a character, or an arrow key's escape sequence
// in either cursor mode, one read at a time.
#include <gtest/gtest.h>

#include <string>

#include "cli_terminal.h"

namespace {

TEST(PlayKeys, EachKeysBytesMeanItsCommand) {
    struct Case {
        std::string bytes;
        Key key;
    };
    const Case cases[] = {
        {"q", Key::Quit},
        {"Q", Key::Quit},
        {"r", Key::Restart},
        {" ", Key::Pause},
        {"n", Key::NextFile},
        {"P", Key::PreviousFile},
        // Left and right seek by time, up and down step through the orders.
        {"\033[D", Key::Back},
        {"\033OD", Key::Back},
        {"\033[C", Key::Forward},
        {"\033OC", Key::Forward},
        {"\033[A", Key::NextOrder},
        {"\033OA", Key::NextOrder},
        {"\033[B", Key::PreviousOrder},
        {"\033OB", Key::PreviousOrder},
        // A read holding more than one key: the first counts.
        {"\033[Cq", Key::Forward},
        {"nq", Key::NextFile},
        // Other keys and sequences, a lone escape, and nothing.
        {"x", Key::Other},
        {"\033", Key::Other},
        {"\033[1;5D", Key::Other},
        {"\033[H", Key::Other},
        {"", Key::None},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyOfBytes(c.bytes), c.key) << "key " << c.bytes.substr(c.bytes[0] == '\033');
}

// Every row of the table is reached by its own bytes: no row hides behind another.
TEST(PlayKeys, NoRowOfTheTableIsShadowed) {
    for (int i = 0; i < KeyCount; ++i) EXPECT_EQ(KeyOfBytes(KeyTable[i].bytes), KeyTable[i].key) << i;
}

}  // namespace
