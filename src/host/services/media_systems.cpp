// The audio and graphics systems of the host: no sound output, and the
// frame figures of the presenter.
#include <algorithm>
#include <cmath>

#include "tov/host/services/audio_system.h"
#include "tov/host/services/graphics_system.h"

namespace tov::host {

// ---------------------------------------------------------------------------
// AudioSystem
// ---------------------------------------------------------------------------

AudioSystem::AudioSystem() = default;
AudioSystem::~AudioSystem() = default;

std::string_view AudioSystem::GetName() const { return "null"; }
// Fixed figures, as no output device is there to ask.
std::uint32_t AudioSystem::GetSampleRate() const { return 48000; }
std::uint32_t AudioSystem::GetChannelCount() const { return 2; }

void AudioSystem::SetMasterVolume(float volume) {
  // std::clamp returns a NaN unchanged, so it is refused here and the old volume stays. Infinities
  // do clamp: 1.5 or +infinity becomes 1, -0.2 becomes 0.
  if (std::isnan(volume)) return;
  std::lock_guard guard(lock_);
  volume_ = std::clamp(volume, 0.0f, 1.0f);
}

float AudioSystem::GetMasterVolume() const {
  std::lock_guard guard(lock_);
  return volume_;
}

// Kept apart from the volume, so unmuting brings back the level set before.
void AudioSystem::SetMuted(bool muted) {
  std::lock_guard guard(lock_);
  muted_ = muted;
}

bool AudioSystem::IsMuted() const {
  std::lock_guard guard(lock_);
  return muted_;
}

void AudioSystem::SetFocused(bool focused) {
  std::lock_guard guard(lock_);
  focused_ = focused;
  // Records every call in order, also one that repeats the current focus.
  focus_history_.push_back(focused);
}

bool AudioSystem::IsFocused() const {
  std::lock_guard guard(lock_);
  return focused_;
}

std::vector<bool> AudioSystem::GetFocusHistory() const {
  std::lock_guard guard(lock_);
  return focus_history_;
}

// ---------------------------------------------------------------------------
// GraphicsSystem
// ---------------------------------------------------------------------------

GraphicsSystem::GraphicsSystem() = default;
GraphicsSystem::~GraphicsSystem() = default;

std::string_view GraphicsSystem::GetName() const { return "host"; }

bool GraphicsSystem::IsReady() const {
  std::lock_guard guard(lock_);
  return ready_;
}

std::string GraphicsSystem::GetDriverName() const {
  std::lock_guard guard(lock_);
  return driver_name_;
}

void GraphicsSystem::OnWindowResized(std::int32_t width, std::int32_t height) {
  std::lock_guard guard(lock_);
  width_ = width;
  height_ = height;
  // Counts calls, not changes: the same size reported twice adds two.
  ++resizes_;
}

// Time and rate are averaged over the frames in the ring, while `samples` counts all frames
// accepted so far. An average of 20 ms gives a rate of 50.
gpu::FrameStats GraphicsSystem::GetFrameStats() const {
  std::lock_guard guard(lock_);
  gpu::FrameStats stats;
  stats.samples = samples_;
  // Returns before the division when no frame has been reported.
  if (ring_count_ == 0) return stats;
  const double average = ring_sum_ / static_cast<double>(ring_count_);
  stats.frame_time_ms = average;
  // Frames of 0 ms are accepted, so the average can be 0; the rate is then 0 instead of a division
  // by zero.
  stats.frame_rate = average > 0.0 ? 1000.0 / average : 0.0;
  return stats;
}

void GraphicsSystem::ReportFrame(double frame_time_ms) {
  // One NaN or infinity would spoil the running sum, so such a frame is ignored and not counted.
  if (!std::isfinite(frame_time_ms) || frame_time_ms < 0.0) return;
  std::lock_guard guard(lock_);
  // In a full ring the next slot holds the oldest frame, which must leave the sum before it is
  // overwritten. With a window of 3 holding 10, 20, 30, a frame of 40 makes the sum 60 - 10 + 40 =
  // 90.
  if (ring_count_ == kAverageWindow) {
    ring_sum_ -= ring_[ring_next_];
  } else {
    ++ring_count_;
  }
  ring_[ring_next_] = frame_time_ms;
  ring_sum_ += frame_time_ms;
  ring_next_ = (ring_next_ + 1) % kAverageWindow;
  ++samples_;
  // A running sum drifts by rounding over millions of frames; summing the
  // ring afresh once per lap keeps it exact enough and costs 60 additions.
  if (ring_next_ == 0) {
    // The index returns to 0 only when a lap is complete, so the ring is full here and the loop
    // covers every slot.
    ring_sum_ = 0.0;
    for (std::size_t i = 0; i < ring_count_; ++i) ring_sum_ += ring_[i];
  }
}

void GraphicsSystem::SetDriverName(std::string_view name) {
  std::lock_guard guard(lock_);
  driver_name_ = std::string(name);
}

void GraphicsSystem::SetReady(bool ready) {
  std::lock_guard guard(lock_);
  ready_ = ready;
}

void GraphicsSystem::GetLastWindowSize(std::int32_t& width, std::int32_t& height) const {
  std::lock_guard guard(lock_);
  width = width_;
  height = height_;
}

std::uint64_t GraphicsSystem::GetResizeCount() const {
  std::lock_guard guard(lock_);
  return resizes_;
}

}  // namespace tov::host
