#include "it_fixtures.h"

#include <cmath>

namespace {

std::vector<int16_t> Square(size_t frames, int period, int16_t level) {
    std::vector<int16_t> out(frames);
    for (size_t k = 0; k < frames; ++k) out[k] = (k / (period / 2)) % 2 ? static_cast<int16_t>(-level) : level;
    return out;
}

std::vector<int16_t> Sine(size_t frames, double period, int16_t level) {
    std::vector<int16_t> out(frames);
    for (size_t k = 0; k < frames; ++k) out[k] = static_cast<int16_t>(level * std::sin(6.283185307 * k / period));
    return out;
}

}  // namespace

itw::Module SmallIt() {
    itw::Module m;
    m.title = "small it";
    m.message = "first line\nsecond line";
    m.orders = {0, 254, 1, 255, 0};
    m.channelPans = {0, 64, 32 | 128, 100};
    m.channelVolumes = {64, 48, 64, 64};

    itw::Sample looped;
    looped.name = "square";
    looped.frames = Square(2000, 40, 24000);
    looped.loopStart = 1000;
    looped.loopEnd = 2000;
    itw::Sample pong;
    pong.name = "sine 16";
    pong.sixteenBit = true;
    pong.frames = Sine(3000, 50.0, 20000);
    pong.loopStart = 500;
    pong.loopEnd = 3000;
    pong.pingPong = true;
    pong.sustainStart = 100;
    pong.sustainEnd = 600;
    pong.c5speed = 16726;
    pong.globalVolume = 48;
    pong.panUsed = true;
    pong.pan = 16;
    itw::Sample stereo;
    stereo.name = "stereo";
    stereo.frames = Square(800, 20, 16000);
    stereo.right = Square(800, 20, -16000);
    stereo.isSigned = false;
    m.samples = {looped, pong, stereo};

    itw::Instrument lead;
    lead.name = "lead";
    lead.fadeout = 64;
    lead.keyboard.resize(120);
    for (int n = 0; n < 120; ++n) lead.keyboard[n] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n < 60 ? 1 : 2)};
    lead.volume.flags = 0x01 | 0x04;
    lead.volume.nodes = {{64, 0}, {32, 10}, {48, 20}, {0, 40}};
    lead.volume.sustainStart = 1;
    lead.volume.sustainEnd = 2;
    lead.panning.flags = 0x01;
    lead.panning.nodes = {{-32, 0}, {32, 16}};
    lead.pitch.flags = 0x01 | 0x02;
    lead.pitch.nodes = {{0, 0}, {4, 8}, {0, 16}};
    lead.pitch.loopStart = 0;
    lead.pitch.loopEnd = 2;
    itw::Instrument plain;
    plain.name = "plain";
    plain.sample = 3;
    plain.defaultPan = 48;
    m.instruments = {lead, plain};

    itw::Pattern first;
    first.At(0, 0) = itw::Note(48, 1, 64);
    first.At(0, 1) = itw::Note(60, 2);
    first.At(0, 1).effect = 'H' - 'A' + 1;
    first.At(0, 1).param = 0x44;
    first.At(0, 2) = itw::Note(72, 1);
    first.At(0, 3) = itw::Note(36, 2, 128 + 16);
    first.At(4, 0) = itw::Effect('D', 0x02);
    first.At(8, 0).note = 255;
    first.At(8, 1) = itw::Note(62, 0, 203 + 4);
    first.At(8, 1).effect = 'G' - 'A' + 1;
    first.At(8, 1).param = 0x10;
    first.At(12, 1) = itw::Effect('M', 0x20);
    first.At(16, 0) = itw::Note(50, 1, 65 + 3);
    first.At(20, 0).note = 253;
    first.At(24, 1).note = 254;
    first.At(28, 3) = itw::Effect('X', 0xC0);
    first.At(32, 0) = itw::Effect('W', 0x0F);
    first.At(36, 3) = itw::Effect('P', 0x20);
    first.At(40, 0) = itw::Note(55, 1);
    first.At(40, 0).effect = 'O' - 'A' + 1;
    first.At(40, 0).param = 0x03;
    first.At(44, 3) = itw::Effect('Y', 0x48);
    first.At(48, 0) = itw::Effect('V', 0x60);
    first.At(63, 0) = itw::Effect('C', 0x10);
    itw::Pattern second;
    second.Resize(32);
    second.At(0, 0) = itw::Note(60, 1);
    second.At(0, 0).effect = 'J' - 'A' + 1;
    second.At(0, 0).param = 0x47;
    second.At(4, 1) = itw::Note(64, 2, 95 + 2);
    second.At(8, 2) = itw::Effect('N', 0x01);
    second.At(12, 0) = itw::Effect('S', 0x91);
    second.At(31, 0) = itw::Effect('B', 0x02);
    m.patterns = {first, second};
    return m;
}

itw::Module OneSampleIt() {
    itw::Module m;
    m.title = "one sample";
    m.flags = 0x09;  // stereo, linear slides, sample mode
    m.orders = {1, 255};
    m.channelPans = {0};
    itw::Sample s;
    s.name = "square";
    s.frames = Square(1024, 64, 20000);
    s.loopStart = 0;
    s.loopEnd = 1024;
    m.samples = {s};
    itw::Pattern empty, notes;
    notes.At(0, 0) = itw::Note(60, 1);
    m.patterns = {empty, notes};
    return m;
}

std::vector<NamedIt> SeedIts() {
    std::vector<NamedIt> seeds{{"small-it", SmallIt()}, {"one-sample-it", OneSampleIt()}};
    itw::Module old = SmallIt();
    old.oldInstruments = true;
    seeds.push_back({"old-instruments-it", old});
    itw::Module amiga = SmallIt();
    amiga.flags = 0x01 | 0x04 | 0x10 | 0x20;  // Amiga slides, old effects, compatible Gxx
    seeds.push_back({"amiga-it", amiga});
    itw::Module packed = OneSampleIt();
    packed.samples[0].compressed = true;
    packed.samples[0].compressedBytes = std::vector<uint8_t>(300, 0x5A);
    seeds.push_back({"compressed-it", packed});
    return seeds;
}
