#pragma once
#include <complex>
#include <cstddef>
#include <vector>

// The inverse MDCT of one Vorbis block: n/2 coefficients to n samples, with
// y[i] = sum_k X[k] cos(2pi/n (i + 1/2 + n/4)(k + 1/2)). Computed through an
// n/8-point complex FFT, so a long block costs about as much as its FFT.
class VorbisImdct {
 public:
  // `n`: a power of two, 64 or more.
  explicit VorbisImdct(size_t n);
  size_t Size() const { return n_; }
  // `in`: n/2 coefficients; `out`: n samples.
  void Run(const float* in, float* out);

 private:
  size_t n_;
  std::vector<std::complex<float>> pre_, post_, fftTwiddle_, work_;
  std::vector<size_t> bitReverse_;
  std::vector<float> u_;
};

// The same by its definition, O(n^2): the fast one's reference in tests.
void VorbisImdctDirect(const float* in, float* out, size_t n);
