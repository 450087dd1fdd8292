// S3M modules written by our S3M writer, for the loader and rule tests and the fuzzer's seeds.
#pragma once
#include <vector>

#include "s3mwriter.h"

// Two patterns on four channels (left, right, right, left) and a switched-off fifth: a
// looped 8-bit sample, an unlooped 16-bit stereo one and an AdLib instrument; notes,
// a cut and effects on every channel; orders with a skip mark and an end mark.
s3mw::Module SmallS3m();
// One looped sample (a square wave) on channel 0, left; an empty pattern 0 to fill.
s3mw::Module OneSampleS3m();

struct NamedS3m {
    const char* name;
    s3mw::Module module;
};
std::vector<NamedS3m> SeedS3ms();
