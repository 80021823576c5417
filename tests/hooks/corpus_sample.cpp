// Ordinary C++ for the decoder benchmark's corpus: floating point, integer tricks,
// a switch, strings and a virtual call, compiled for i686 at several levels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The free functions here share no state and do not call each other, so each can change alone.
// SumAreas reaches Circle's Area by virtual dispatch and mixes double with float operands.
// Classify picks from nearly dense cases, Mix does 64-bit multiplication and division on narrower
// signed and unsigned inputs, and Join and CountWords walk library containers.
struct Shape {
    virtual ~Shape() = default;
    virtual double Area() const = 0;
};
struct Circle : Shape {
    double r;
    explicit Circle(double radius) : r(radius) {}
    double Area() const override { return 3.14159265 * r * r; }
};

double SumAreas(const std::vector<Shape*>& shapes) {
    double sum = 0;
    for (const Shape* s : shapes) sum += s->Area();
    return std::sqrt(sum) + std::sin(sum) * std::floor(sum / 3.0f);
}

int Classify(int v) {
    switch (v) {
        case 0: return 10;
        case 1: return 27;
        case 2: return -4;
        case 3: return 99;
        case 4: return v * 7;
        case 7: return v << 3;
        default: return v / 13 + v % 7;
    }
}

uint64_t Mix(uint64_t a, uint32_t b, int8_t c, int16_t d) {
    a ^= a >> 33;
    a *= 0xff51afd7ed558ccdULL;
    a += uint64_t(b) * uint64_t(c) - d;
    // Setting the low bit keeps the divisor nonzero even when b is 0.
    return a / (b | 1) + (a % 1000003);
}

std::string Join(const std::vector<std::string>& parts, char sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    // The separators are reversed with the text: "ab" and "c" joined by ',' give "c,ba".
    std::reverse(out.begin(), out.end());
    return out;
}

float Blend(const float* a, const float* b, int n, float t) {
    float acc = 0;
    for (int i = 0; i < n; ++i) acc += a[i] * (1 - t) + b[i] * t;
    return acc;
}

int CountWords(const std::map<std::string, int>& m, const std::string& prefix) {
    int n = 0;
    for (const auto& [k, v] : m)
        if (k.compare(0, prefix.size(), prefix) == 0) n += v;
    return n;
}
