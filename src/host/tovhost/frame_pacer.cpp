// The frame pacer; see frame_pacer.h.
#include "frame_pacer.h"

#include <cmath>

#include <fmt/format.h>

#include "demo_log.h"

namespace tov::demo {

using log::Level;

// The interval is rounded to whole nanoseconds: 60 Hz gives 16,666,667.
FramePacer::FramePacer(float refresh_rate, bool vsync, std::int64_t start_ns) noexcept
    : refresh_rate_(refresh_rate),
      interval_ns_(static_cast<std::int64_t>(std::llround(1e9 / refresh_rate))),
      mode_(vsync ? Mode::Calibrating : Mode::Timer),
      next_deadline_ns_(start_ns) {}

std::optional<std::int64_t> FramePacer::AfterPresent(std::int64_t frame_start_ns, std::int64_t presented_ns) {
  ++presented_;
  // Runs before the switch, so the frame that ends the measuring is already paced by the mode just
  // chosen.
  if (mode_ == Mode::Calibrating) Calibrate(presented_ns);
  switch (mode_) {
    case Mode::Calibrating:
      return std::nullopt;
    case Mode::Vsync:
      // Counted from the frame's start, not its present: at 60 Hz that is 15 ms, already past when
      // the swap waited a full interval.
      return frame_start_ns + interval_ns_ * 9 / 10;
    case Mode::Timer:
      // Steps from the previous deadline, so a slightly late present does not shift later ones.
      next_deadline_ns_ += interval_ns_;
      // After a stall, start afresh instead of rushing to catch up.
      if (next_deadline_ns_ < presented_ns - interval_ns_) next_deadline_ns_ = presented_ns + interval_ns_;
      return next_deadline_ns_;
  }
  return std::nullopt;
}

void FramePacer::Calibrate(std::int64_t presented_ns) {
  if (presented_ == kWarmUpFrames) calibration_start_ns_ = presented_ns;
  // Measures from present 5 to present 25, which is 20 whole frames.
  if (presented_ != kWarmUpFrames + kCalibrationFrames) return;
  const double period = static_cast<double>(presented_ns - calibration_start_ns_) / kCalibrationFrames;
  const std::string shown = fmt::format("{:.2f}", period / 1e6);
  // At 60 Hz the limit is about 8.33 ms: 16.7 ms per frame selects Vsync, 2 ms selects Timer.
  if (period >= 0.5 * static_cast<double>(interval_ns_)) {
    mode_ = Mode::Vsync;
    log::Write(HostLog(), Level::Info, "presenter: pacing by vsync ({} ms per frame)", shown);
  } else {
    mode_ = Mode::Timer;
    log::Write(HostLog(), Level::Info,
               "presenter: the swap does not wait for the display ({} ms per frame), pacing by a timer at {} Hz",
               shown, refresh_rate_);
  }
  // The timer's first deadline is then one interval after this present, not counted from the
  // pacer's start.
  next_deadline_ns_ = presented_ns;
}

}  // namespace tov::demo
