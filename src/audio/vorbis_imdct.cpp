#include "audio/vorbis_imdct.h"

#include <cmath>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// The block's DCT-IV u (m = n/2 points) comes from an m/2-point FFT of
// (X[2j] + i X[m-1-2j]) turned by e^(-i pi j/m); the result turned by
// e^(-i pi (k+1/4)/m) gives u[2k] as its real part and -u[m-1-2k] as its
// imaginary part. The n outputs are u unfolded by its odd symmetries.
VorbisImdct::VorbisImdct(size_t n) : n_(n) {
  const size_t m = n / 2, c = m / 2;
  pre_.resize(c);
  post_.resize(c);
  for (size_t j = 0; j < c; ++j) {
    pre_[j] = std::polar(1.0f, float(-kPi * double(j) / double(m)));
    post_[j] = std::polar(1.0f, float(-kPi * (double(j) + 0.25) / double(m)));
  }
  fftTwiddle_.resize(c / 2 ? c / 2 : 1);
  for (size_t j = 0; j < c / 2; ++j) fftTwiddle_[j] = std::polar(1.0f, float(-2.0 * kPi * double(j) / double(c)));
  bitReverse_.resize(c);
  size_t bits = 0;
  while ((size_t(1) << bits) < c) ++bits;
  for (size_t j = 0; j < c; ++j) {
    size_t r = 0;
    for (size_t b = 0; b < bits; ++b)
      if (j & (size_t(1) << b)) r |= size_t(1) << (bits - 1 - b);
    bitReverse_[j] = r;
  }
  work_.resize(c);
  u_.resize(m);
}

void VorbisImdct::Run(const float* in, float* out) {
  const size_t m = n_ / 2, c = m / 2;
  for (size_t j = 0; j < c; ++j) work_[bitReverse_[j]] = std::complex<float>(in[2 * j], in[m - 1 - 2 * j]) * pre_[j];
  // Radix-2 decimation in time, in place.
  for (size_t len = 2; len <= c; len <<= 1) {
    const size_t half = len / 2, stride = c / len;
    for (size_t start = 0; start < c; start += len) {
      for (size_t k = 0; k < half; ++k) {
        const std::complex<float> t = work_[start + k + half] * fftTwiddle_[k * stride];
        const std::complex<float> a = work_[start + k];
        work_[start + k] = a + t;
        work_[start + k + half] = a - t;
      }
    }
  }
  for (size_t k = 0; k < c; ++k) {
    const std::complex<float> d = work_[k] * post_[k];
    u_[2 * k] = d.real();
    u_[m - 1 - 2 * k] = -d.imag();
  }
  const size_t q = m / 2;
  for (size_t i = 0; i < q; ++i) out[i] = u_[i + q];
  for (size_t i = q; i < 3 * q; ++i) out[i] = -u_[3 * q - 1 - i];
  for (size_t i = 3 * q; i < n_; ++i) out[i] = -u_[i - 3 * q];
}

void VorbisImdctDirect(const float* in, float* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    double sum = 0;
    for (size_t k = 0; k < n / 2; ++k)
      sum += double(in[k]) * std::cos(2.0 * kPi / double(n) * (double(i) + 0.5 + double(n) / 4) * (double(k) + 0.5));
    out[i] = float(sum);
  }
}
