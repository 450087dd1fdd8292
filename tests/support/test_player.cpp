#include "test_player.h"

#include <memory>

namespace {
std::unique_ptr<Player> Current;
}  // namespace

Player& TestPlayer() {
    if (!Current) Current = std::make_unique<Player>();
    return *Current;
}

Player& FreshTestPlayer() {
    Current = std::make_unique<Player>();
    return *Current;
}
