// The frame pacer: how long the render thread waits after each present.
//
// The presenter asks for vsync (swap interval 1). Where the swap does not wait
// for the display (Xvfb, the offscreen driver, a driver that ignores the
// interval), the first frames show it: after a few warm-up frames the pacer
// measures the time per frame, and when that is well under a refresh interval
// it paces by a timer at the refresh rate from then on, so a demo left alone
// costs little CPU. With vsync a floor of 90% of a refresh interval still
// applies, for windows whose swaps stop waiting (minimised ones). When the
// swap interval was refused, the timer paces from the first frame.
//
// Times are nanoseconds of the steady clock; the pacer reads no clock itself.
// Threads: the render thread alone uses a pacer.
#pragma once

#include <cstdint>
#include <optional>

namespace tov::demo {

/// Decides, frame by frame, until when the render thread sleeps.
class FramePacer {
 public:
  /// What paces the frames.
  enum class Mode : std::uint8_t {
    Calibrating,  ///< vsync asked for; measuring whether the swap waits
    Vsync,        ///< the swap waits for the display
    Timer,        ///< a timer at the refresh rate
  };

  /// Frames presented before the measuring starts (the first ones carry start-up work).
  static constexpr std::uint64_t kWarmUpFrames = 5;
  /// Frames the measuring spans.
  static constexpr std::uint64_t kCalibrationFrames = 20;

  /// A pacer for `refresh_rate` Hz (above 0), starting at `start_ns`; `vsync` tells
  /// whether the swap interval 1 was accepted.
  FramePacer(float refresh_rate, bool vsync, std::int64_t start_ns) noexcept;

  /// After a present at `presented_ns` of a frame begun at `frame_start_ns`: the time
  /// to sleep until, or none to draw the next frame at once.
  std::optional<std::int64_t> AfterPresent(std::int64_t frame_start_ns, std::int64_t presented_ns);

  /// What paces the frames now.
  Mode GetMode() const noexcept { return mode_; }
  /// One refresh interval in nanoseconds.
  std::int64_t GetIntervalNs() const noexcept { return interval_ns_; }

 private:
  // Ends the measuring once its frames are in.
  void Calibrate(std::int64_t presented_ns);

  float refresh_rate_;
  std::int64_t interval_ns_;
  Mode mode_;
  std::uint64_t presented_ = 0;
  std::int64_t calibration_start_ns_ = 0;
  std::int64_t next_deadline_ns_;
};

}  // namespace tov::demo
