// The main form as the session bus sees it: the media player commands drive the form,
// and its state becomes the published properties.
#pragma once
#include "mediabus.h"

class TForm1;

// Identity, desktop entry and the module types the player takes.
MediaIdentity PlayerIdentity();
// Commands that act on Form1 when the bus calls them (nothing before it exists).
MediaCommands FormMediaCommands();
// The form's loop answers the bus every PollMs and tells it of each seek.
void ServeOnForm(MediaBus& bus, TForm1* form);
constexpr uint32_t BusPollMs = 50;

// The published state of the form's player.
MediaState FormMediaState(const TForm1& form);
