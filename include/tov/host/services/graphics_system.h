// GraphicsSystem: the frame figures of the host's presenter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "tov/base/export.h"
#include "tov/host/services.h"

namespace tov::host {

/// "tov::gpu::IGraphicsSystem" version 1: the frame figures of the host's presenter.
/// ReportFrame may run on the render thread while other threads read.
class TOV_HOST_API GraphicsSystem final : public gpu::IGraphicsSystem {
 public:
  /// Frames averaged by GetFrameStats.
  static constexpr std::size_t kAverageWindow = 60;
  /// A ready system whose driver is "software".
  GraphicsSystem();
  ~GraphicsSystem() override;
  std::string_view GetName() const override;
  bool IsReady() const override;
  std::string GetDriverName() const override;
  void OnWindowResized(std::int32_t width, std::int32_t height) override;
  /// Average frame time over the last 60 frames, its rate, and the frames reported.
  gpu::FrameStats GetFrameStats() const override;
  /// Records a frame; negative or non-finite times are ignored.
  void ReportFrame(double frame_time_ms) override;
  /// Names the rendering back end.
  void SetDriverName(std::string_view name);
  /// Says whether the presenter can present.
  void SetReady(bool ready);
  /// The last size OnWindowResized was told (0, 0 before).
  void GetLastWindowSize(std::int32_t& width, std::int32_t& height) const;
  /// Calls of OnWindowResized so far.
  std::uint64_t GetResizeCount() const;

 private:
  mutable std::mutex lock_;
  std::string driver_name_ = "software";
  bool ready_ = true;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::uint64_t resizes_ = 0;
  double ring_[kAverageWindow] = {};
  std::size_t ring_next_ = 0;
  std::size_t ring_count_ = 0;
  double ring_sum_ = 0.0;
  std::uint64_t samples_ = 0;
};

}  // namespace tov::host
