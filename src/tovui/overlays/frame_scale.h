// The frame-time graph's Y axis: a steady scale from 0 to a top set by the target frame
// time, so that steady frames draw a flat line at the target instead of filling the
// graph with their jitter.
//
// The top is kHeadroom times the target (room above for ordinary variation). It grows
// only when a frame shown no longer fits under it, at once, to that frame with
// kSpikeRoom above it. Once the frames shown fit under a lower top again, it settles
// back with a time constant of kSettleMs (time counted in the frames' own milliseconds,
// so a fake clock or fed frames drive it exactly), snapping the last step.
#pragma once

namespace tov::ui {

/// The steady Y axis of the frame-time graph. One thread (the UI thread).
class SteadyScale {
 public:
  /// Top of the axis over the target when nothing exceeds it.
  static constexpr double kHeadroom = 1.5;
  /// Room above the slowest frame shown when the axis grows for it.
  static constexpr double kSpikeRoom = 1.1;
  /// Time constant of the settling back, milliseconds.
  static constexpr double kSettleMs = 500.0;
  /// The target frame time when the refresh rate is not known: 60 Hz.
  static constexpr double kDefaultRefreshHz = 60.0;

  /// An axis for 60 Hz.
  SteadyScale() noexcept;
  /// The target frame time for a display refreshing at `refresh_hz`; a rate that is not
  /// a positive finite number means 60 Hz. A changed target starts the top afresh.
  void SetRefreshRate(double refresh_hz) noexcept;
  /// Follows the frames: `shown_max_ms` is the slowest frame the graph shows now,
  /// `elapsed_ms` the time since the last update (the newest frame's time).
  void Update(double shown_max_ms, double elapsed_ms) noexcept;
  /// The target frame time, milliseconds.
  double Target() const noexcept { return target_ms_; }
  /// The top of the axis, milliseconds (the bottom is 0).
  double Top() const noexcept { return top_ms_; }
  /// The top when nothing exceeds it.
  double BaseTop() const noexcept { return target_ms_ * kHeadroom; }

 private:
  double target_ms_;
  double top_ms_;
};

}  // namespace tov::ui
