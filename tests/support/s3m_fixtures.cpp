#include "s3m_fixtures.h"

s3mw::Module OneSampleS3m() {
    s3mw::Module module;
    module.title = "one sample";
    module.channelSettings = {0};
    module.orders = {0, 255};
    s3mw::Instrument square;
    square.name = "square";
    for (int k = 0; k < 64; ++k) square.frames.push_back(k < 32 ? 8000 : -8000);
    square.loopStart = 0;
    square.loopEnd = 64;
    module.instruments.push_back(square);
    module.patterns.resize(1);
    return module;
}

s3mw::Module SmallS3m() {
    s3mw::Module module = OneSampleS3m();
    module.title = "small s3m";
    module.channelSettings = {0, 8, 9, 1, 0x80 | 2};
    module.orders = {0, 254, 1, 255, 0};
    s3mw::Instrument stereo;
    stereo.name = "stereo";
    stereo.sixteenBit = true;
    for (int k = 0; k < 100; ++k) {
        stereo.frames.push_back(static_cast<int16_t>(k * 300));
        stereo.right.push_back(static_cast<int16_t>(-k * 100));
    }
    stereo.c2spd = 16726;
    stereo.volume = 48;
    module.instruments.push_back(stereo);
    s3mw::Instrument adlib;
    adlib.name = "fm bass";
    adlib.type = 2;
    module.instruments.push_back(adlib);
    module.patterns.resize(2);
    s3mw::Pattern& first = module.patterns[0];
    first.At(0, 0) = s3mw::Note(4, 0, 1, 40);
    first.At(0, 1) = s3mw::Note(5, 7, 2);
    first.At(0, 1).effect = 'H' - 'A' + 1;
    first.At(0, 1).param = 0x82;
    first.At(0, 2) = s3mw::Note(3, 0, 3);
    first.At(0, 3) = s3mw::Effect('A', 4);
    first.At(0, 4) = s3mw::Note(4, 0, 1);
    first.At(4, 0) = s3mw::Effect('D', 0x04);
    first.At(8, 1) = s3mw::Effect('Q', 0x73);
    first.At(12, 0) = s3mw::Note(254, 0, 0);
    first.At(12, 0).note = 254;
    first.At(16, 3) = s3mw::Effect('C', 0x00);
    s3mw::Pattern& second = module.patterns[1];
    second.At(0, 0) = s3mw::Note(4, 4, 1);
    second.At(0, 0).effect = 'J' - 'A' + 1;
    second.At(0, 0).param = 0x37;
    second.At(2, 1) = s3mw::Effect('S', 0xB0);
    second.At(3, 1) = s3mw::Effect('S', 0xB1);
    second.At(5, 2) = s3mw::Effect('T', 0x90);
    second.At(8, 3) = s3mw::Effect('B', 0x00);
    return module;
}

std::vector<NamedS3m> SeedS3ms() {
    s3mw::Module fast = SmallS3m();
    fast.flags = 0x40 | 0x10;
    fast.version = 0x1300;
    fast.unsignedSamples = false;
    fast.pans = std::vector<uint8_t>(32, 0x20 | 7);
    return {{"small_s3m", SmallS3m()}, {"one_sample_s3m", OneSampleS3m()}, {"fast_amiga_s3m", fast}};
}
