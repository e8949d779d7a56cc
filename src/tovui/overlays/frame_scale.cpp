/*
 * Raises the axis top in the same call that shows a slower frame, and lowers it gradually towards
 * the smallest top the shown frames allow.
 */
#include "overlays/frame_scale.h"

#include <algorithm>
#include <cmath>

namespace tov::ui {

SteadyScale::SteadyScale() noexcept : target_ms_(1000.0 / kDefaultRefreshHz), top_ms_(BaseTop()) {}

void SteadyScale::SetRefreshRate(double refresh_hz) noexcept {
  const double hz = std::isfinite(refresh_hz) && refresh_hz > 0.0 ? refresh_hz : kDefaultRefreshHz;
  const double target = 1000.0 / hz;
  // The HUD sets the rate every frame; without this return, a raised top would be reset each time.
  if (target == target_ms_) return;
  target_ms_ = target;
  top_ms_ = BaseTop();
}

void SteadyScale::Update(double shown_max_ms, double elapsed_ms) noexcept {
  if (!std::isfinite(shown_max_ms) || shown_max_ms < 0.0) shown_max_ms = 0.0;
  if (shown_max_ms > top_ms_) {
    top_ms_ = shown_max_ms * kSpikeRoom;
    return;
  }
  const double wanted = std::max(BaseTop(), shown_max_ms * kSpikeRoom);
  if (top_ms_ <= wanted) return;
  const double dt = std::isfinite(elapsed_ms) && elapsed_ms > 0.0 ? elapsed_ms : 0.0;
  // 500 ms leaves about 37 % of the excess; zero elapsed time leaves all of it.
  top_ms_ = wanted + (top_ms_ - wanted) * std::exp(-dt / kSettleMs);
  // The last hundredth of a millisecond is no visible change: stop there.
  if (top_ms_ - wanted < 0.01) top_ms_ = wanted;
}

}  // namespace tov::ui
