// The record's transform with FFTW (single precision, estimated plan).
#include <fftw3.h>

#include <mutex>
#include <new>

#include "host/audio/real_fft.h"

namespace trevo {
namespace {

// FFTW's planner is not thread safe; spectra on several threads share it.
std::mutex& plannerMutex()
{
  static std::mutex m;
  return m;
}

// Memory from the fftwf_alloc functions must go back through fftwf_free, not delete.
struct FftwFree {
  void operator()(void* p) const noexcept { fftwf_free(p); }
};

}  // namespace

struct RealFft::Impl {
  std::unique_ptr<float, FftwFree> input{fftwf_alloc_real(kFftSize)};
  std::unique_ptr<fftwf_complex, FftwFree> output{fftwf_alloc_complex(kFftBins)};
  // Bound to the two buffers above, so they must stay where they are for as long as it lives.
  fftwf_plan plan = nullptr;

  Impl()
  {
    if (!input || !output) throw std::bad_alloc();
    {
      std::lock_guard lock(plannerMutex());
      plan = fftwf_plan_dft_r2c_1d(kFftSize, input.get(), output.get(), FFTW_ESTIMATE);
    }
    if (plan == nullptr) throw std::bad_alloc();
  }
  ~Impl()
  {
    // Destroying a plan touches the planner's shared state too, hence the same lock. The buffers
    // are freed after this body, so the plan goes first.
    std::lock_guard lock(plannerMutex());
    fftwf_destroy_plan(plan);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

RealFft::RealFft() : impl_(std::make_unique<Impl>()) {}
RealFft::~RealFft() = default;

float* RealFft::input() noexcept
{
  return impl_->input.get();
}

void RealFft::transform(float* re, float* im)
{
  // No lock here: separate objects may execute at once, each on its own buffers.
  fftwf_execute(impl_->plan);
  const fftwf_complex* x = impl_->output.get();
  for (int k = 0; k < kFftBins; ++k) {
    re[k] = x[k][0];
    im[k] = x[k][1];
  }
}

}  // namespace trevo
