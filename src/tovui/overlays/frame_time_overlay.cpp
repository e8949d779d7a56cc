#include "overlays/frame_time_overlay.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "gui/style.h"
#include "imgui.h"
#include "overlays/overlay_placement.h"
#include "settings/gui_settings.h"

namespace tov::ui {
namespace {

constexpr std::size_t kDefaultFrames = 240;

}  // namespace

FrameTimeSummary SummarizeFrameTimes(std::span<const float> frames_ms, std::vector<float>& scratch) {
  FrameTimeSummary summary;
  if (frames_ms.empty()) return summary;
  const auto [lowest, highest] = std::minmax_element(frames_ms.begin(), frames_ms.end());
  summary.min_ms = *lowest;
  summary.max_ms = *highest;
  const double sum = std::accumulate(frames_ms.begin(), frames_ms.end(), 0.0);
  summary.average_ms = static_cast<float>(sum / static_cast<double>(frames_ms.size()));

  // The slowest 1%, at least one frame: their mean time as a rate.
  const std::size_t slow = std::max<std::size_t>(1, (frames_ms.size() + 99) / 100);
  scratch.assign(frames_ms.begin(), frames_ms.end());
  std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(slow - 1), scratch.end(),
                   std::greater<float>());
  const double slow_sum = std::accumulate(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(slow), 0.0);
  const double slow_ms = slow_sum / static_cast<double>(slow);
  summary.low_1_fps = slow_ms > 0.0 ? static_cast<float>(1000.0 / slow_ms) : 0.0f;

  const float margin = std::max(0.1f * (summary.max_ms - summary.min_ms), 0.25f);
  summary.axis_min_ms = std::max(0.0f, summary.min_ms - margin);
  summary.axis_max_ms = summary.max_ms + margin;
  return summary;
}

FrameTimeOverlayDialog::FrameTimeOverlayDialog(OverlayContext& context) : context_(&context) {
  ring_.resize(kDefaultFrames);
  Resize();
}

void FrameTimeOverlayDialog::Resize() {
  std::size_t wanted = kDefaultFrames;
  if (context_->gui_settings != nullptr) {
    const int frames = context_->gui_settings->frame_graph_frames.Get();
    wanted = static_cast<std::size_t>(std::clamp(frames, GuiSettings::kMinGraphFrames, GuiSettings::kMaxGraphFrames));
  }
  if (wanted == ring_.size()) return;
  std::vector<float> kept;
  CopyFrames(kept);
  if (kept.size() > wanted) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(wanted));
  ring_.assign(wanted, 0.0f);
  std::copy(kept.begin(), kept.end(), ring_.begin());
  count_ = kept.size();
  next_ = count_ % wanted;
}

void FrameTimeOverlayDialog::Push(float frame_ms) {
  ring_[next_] = frame_ms;
  next_ = (next_ + 1) % ring_.size();
  count_ = std::min(count_ + 1, ring_.size());
}

void FrameTimeOverlayDialog::CopyFrames(std::vector<float>& out) const {
  out.clear();
  const std::size_t start = (next_ + ring_.size() - count_) % ring_.size();
  for (std::size_t i = 0; i < count_; ++i) out.push_back(ring_[(start + i) % ring_.size()]);
}

std::vector<float> FrameTimeOverlayDialog::Frames() const {
  std::vector<float> frames;
  CopyFrames(frames);
  return frames;
}

void FrameTimeOverlayDialog::Sample(float frame_seconds, int gui_frame) {
  Resize();
  // Only the interval between two frames the graph was drawn in is a frame time: the
  // first frame after it opens measures how long it was shut. Shut with nothing else on
  // screen, the GUI runs no frame at all and the frame numbers run on as if the graph had
  // never gone, so a showing (OnShow) forgets the last frame too.
  const bool follows = gui_frame == last_frame_ + 1;
  last_frame_ = gui_frame;
  if (!follows || !std::isfinite(frame_seconds) || frame_seconds <= 0.0f) return;
  Push(frame_seconds * 1000.0f);
}

bool FrameTimeOverlayDialog::Draw(ImGuiIO& io) {
  Sample(io.DeltaTime, ImGui::GetFrameCount());
  const UIStyle& theme = context_->ui_system->GetTheme();
  // Below the debug read-out's first place, so both fit when opened together.
  ImGui::SetNextWindowPos(ImVec2(10.0f, 80.0f), ImGuiCond_FirstUseEver, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(340.0f, 150.0f), ImGuiCond_FirstUseEver);
  placement::KeepInside("Frame times##overlay", io.DisplaySize);
  ImGui::SetNextWindowBgAlpha(theme.metrics.debug_alpha);
  if (ImGui::Begin("Frame times##overlay", nullptr, ImGuiWindowFlags_NoCollapse)) {
    // Into the same storage every frame: drawing the graph allocates nothing once it has filled.
    CopyFrames(ordered_);
    if (ordered_.empty()) {
      ImGui::TextUnformatted("No frame figures yet");
    } else {
      const FrameTimeSummary s = SummarizeFrameTimes(ordered_, scratch_);
      const float fps = s.average_ms > 0.0f ? 1000.0f / s.average_ms : 0.0f;
      ImGui::Text("%.1f FPS  %.2f ms  (%zu frames)", fps, s.average_ms, ordered_.size());
      ImGui::Text("min %.2f  avg %.2f  max %.2f ms", s.min_ms, s.average_ms, s.max_ms);
      ImGui::Text("1%% low %.1f FPS", s.low_1_fps);
      ImGui::TextDisabled("%.2f ms", s.axis_max_ms);
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      const float text_height = ImGui::GetTextLineHeightWithSpacing();
      const float graph_height = std::max(24.0f, avail.y - text_height);
      ImGui::PlotLines("##frame_times", ordered_.data(), static_cast<int>(ordered_.size()), 0, nullptr,
                       s.axis_min_ms, s.axis_max_ms, ImVec2(avail.x, graph_height));
      ImGui::TextDisabled("%.2f ms", s.axis_min_ms);
    }
  }
  ImGui::End();
  return true;
}

}  // namespace tov::ui
