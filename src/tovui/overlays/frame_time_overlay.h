// The frame-time graph overlay ("frametime", Shift+F3): the last frames' times as a
// graph, with their minimum, average, maximum and 1% low, and the frame rate.
//
// The debug read-out shows the graphics system's figures, which a host may average (ours
// does, over 60 frames) and which would flatten every hitch into a gentle hump. The graph
// exists to show each frame's own time, so it keeps one point per GUI frame: the host
// clock's interval since the frame before (io.DeltaTime). The presenter builds one GUI
// frame per frame it presents, so these are the presented frames' intervals. The debug
// overlay is left as it is; both can be open at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dialogs/overlay_registry.h"
#include "tov/ui/dialog.h"

namespace tov::ui {

class GuiSettings;

/// What the graph shows of a run of frame times (milliseconds).
struct FrameTimeSummary {
  float min_ms = 0.0f;         ///< fastest frame
  float average_ms = 0.0f;     ///< mean frame time
  float max_ms = 0.0f;         ///< slowest frame
  float low_1_fps = 0.0f;      ///< frame rate of the slowest 1% of the frames (at least one frame)
  float axis_min_ms = 0.0f;    ///< bottom of the graph's Y axis
  float axis_max_ms = 0.0f;    ///< top of the graph's Y axis
};

/// Summarises frame times; `scratch` is reused for the 1% low's partial sort. All zeros
/// for no frames. The Y axis spans the data with a margin of a tenth of its range (at
/// least a quarter of a millisecond each side) and never goes below 0, so steady frames
/// show their jitter instead of a flat line at the top of an axis that starts at 0.
FrameTimeSummary SummarizeFrameTimes(std::span<const float> frames_ms, std::vector<float>& scratch);

/// The standard overlay "frametime".
class FrameTimeOverlayDialog final : public DialogBase {
 public:
  /// An overlay reading through `context`, which outlives it.
  explicit FrameTimeOverlayDialog(OverlayContext& context);
  /// Takes this frame's time, then draws the window; always true.
  bool Draw(ImGuiIO& io) override;
  /// Shown again: the first frame drawn after this measures the time it was hidden, not a frame.
  void OnShow() override { last_frame_ = kNoFrame; }

  /// Keeps `frame_seconds` as a frame time when GUI frame `gui_frame` directly follows
  /// the last one sampled (non-finite or non-positive times are ignored); public for
  /// tests, which feed it without drawing.
  void Sample(float frame_seconds, int gui_frame);
  /// The frames kept, oldest first (a copy, for tests).
  std::vector<float> Frames() const;
  /// How many frames the graph keeps now.
  std::size_t Capacity() const noexcept { return ring_.size(); }

 private:
  // Follows the frame_graph_frames setting; keeps the newest frames on a change.
  void Resize();
  // Writes the frames kept into `out`, oldest first, reusing its storage.
  void CopyFrames(std::vector<float>& out) const;
  void Push(float frame_ms);

  OverlayContext* context_;
  std::vector<float> ring_;      // capacity = the setting
  std::size_t next_ = 0;         // slot of the next frame
  std::size_t count_ = 0;        // frames held
  // No frame: one after it is still no frame number (ImGui counts from 0).
  static constexpr int kNoFrame = -2;
  int last_frame_ = kNoFrame;    // GUI frame of the last sample; none since the graph was shown
  std::vector<float> ordered_;   // frames oldest first, for drawing
  std::vector<float> scratch_;   // for the summary
};

}  // namespace tov::ui
