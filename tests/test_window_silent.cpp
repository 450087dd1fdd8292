// The main form when its tunes cannot be had: this executable embeds no tune but
// a MUSIC4 that the loader refuses. Every key must still show its texts and stay
// silent.
#include "window/window_harness.h"
#include "output.h"

namespace {

struct KeyRow {
    TImage* TForm1::*image;
    const char* title;
};

const KeyRow Keys[] = {
    {&TForm1::Image2, "Tune  : That night"},     {&TForm1::Image3, "Tune  : Titans_of_demo"},
    {&TForm1::Image10, "Tune  : I miss You"},    {&TForm1::Image6, "Tune  : Dream"},
    {&TForm1::Image4, "Tune  : My Quillon"},     {&TForm1::Image7, "Tune  : Littlegerscener"},
    {&TForm1::Image8, "Tune  : Memories"},       {&TForm1::Image5, "Tune  : Flip my friend"},
    {&TForm1::Image9, "Tune  : next2me"},
};

}  // namespace

using MissingTunes = WindowTest;

TEST_F(MissingTunes, EveryKeyShowsItsTextsAndStaysSilent) {
    for (const KeyRow& row : Keys) {
        SCOPED_TRACE(row.title);
        Click(Form1->*row.image);
        EXPECT_EQ(Screen()[0], "Artist   : Vorna");
        EXPECT_EQ(Screen()[1], row.title);
        EXPECT_EQ(CurrentTune, nullptr);
        EXPECT_EQ(PlayingSong, nullptr);
        Click(Form1->Image15);  // play again
        Click(Form1->Image14);  // stop
        EXPECT_EQ(Screen()[1], row.title);
        EXPECT_EQ(GetManualWaveState().opens, opensAtStart);
    }
}

TEST_F(MissingTunes, QuitStillEndsTheApplication) {
    Click(Form1->Image6);
    Click(Form1->Image11);
    EXPECT_TRUE(Application->Terminated);
    EXPECT_EQ(CurrentTune, nullptr);
}
