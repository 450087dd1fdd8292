// The player a test plays on. FreshTestPlayer makes a new one, so that no test sees
// what an earlier test left in a player; the engine itself keeps none.
#pragma once
#include "player.h"

// The test's player (made on first use).
Player& TestPlayer();
// A new player in place of the old one, which must no longer be in use.
Player& FreshTestPlayer();
