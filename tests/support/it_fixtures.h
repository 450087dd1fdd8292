// IT modules written by our IT writer, for the loader and rule tests and the fuzzer's seeds.
#pragma once
#include <vector>

#include "itwriter.h"

// Instrument mode on three channels: two instruments (one with volume, panning and pitch
// envelopes, a fade-out and a keyboard that maps two samples; one in its plain form),
// an 8-bit looped sample, a 16-bit ping-pong one with a sustain loop, a stereo one;
// notes, key-off, cut and fade, volume-column commands and effects; orders with a skip
// mark and an end mark; a message.
itw::Module SmallIt();
// Sample mode: one looped square wave on channel 0, linear slides.
itw::Module OneSampleIt();

struct NamedIt {
    const char* name;
    itw::Module module;
};
std::vector<NamedIt> SeedIts();
