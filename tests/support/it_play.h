// An IT module from our writer played on the test player tick by tick, each tick mixed so
// that voices move, run out and ramp down (what past notes and sustain loops need).
#pragma once
#include <cstdint>

#include "channel.h"
#include "itwriter.h"
#include "loader_fixtures.h"

struct ItPlay {
    SongPtr song;  // empty when the module did not load
    explicit ItPlay(const itw::Module& module);
    ~ItPlay();
    ItPlay(const ItPlay&) = delete;
    ItPlay& operator=(const ItPlay&) = delete;
    // `count` ticks on, each mixed; channel 0 as it then stands.
    const Channel& Ticks(int32_t count);
};
