#pragma once
// The overlay's work per frame, kept without memory per frame: a sum, the
// worst, and a histogram of tenths of a millisecond for the 99th percentile.
#include <cstdint>

struct FrameWork {
    static constexpr int Bins = 501;  // the last holds 50 ms and more

    uint64_t frames = 0;
    double sumMs = 0;
    double worstMs = 0;
    uint32_t bins[Bins] = {};

    void Add(double ms) {
        ++frames;
        sumMs += ms;
        if (ms > worstMs) worstMs = ms;
        ++bins[ms >= (Bins - 1) * 0.1 ? Bins - 1 : static_cast<int>(ms * 10.0)];
    }
    double MeanMs() const { return frames ? sumMs / static_cast<double>(frames) : 0.0; }
    // The lower edge of the tenth of a millisecond that holds the 99th
    // percentile: at most 1 % of the frames took longer than the next tenth.
    double P99Ms() const {
        uint64_t above = 0;
        for (int bin = Bins - 1; bin >= 0; --bin) {
            above += bins[bin];
            if (above > frames / 100) return bin * 0.1;
        }
        return 0.0;
    }
};
