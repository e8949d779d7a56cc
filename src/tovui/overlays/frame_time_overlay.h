// The performance HUD ("frametime", Shift+F3): the last frames' times as a graph on a
// steady scale with the target frame time marked, the run's figures (FPS, frame time
// average, minimum, maximum, 1 % and 0.1 % lows), the process's CPU load and resident
// memory, the title's own frame figures from the graphics system, and the frame capture
// (Shift+F2, "ui.bind.capture"; the console command "capture").
//
// The debug read-out shows the graphics system's figures, which a host may average (ours
// does, over 60 frames) and which would flatten every hitch into a gentle hump. The graph
// exists to show each frame's own time, so it keeps one point per GUI frame: the host
// clock's interval since the frame before (io.DeltaTime). The presenter builds one GUI
// frame per frame it presents, so these are the presented frames' intervals. The debug
// overlay is left as it is; both can be open at once.
//
// The HUD sits in the corner that ui.gui.hud_corner names, with the background opacity
// ui.gui.hud_opacity, and moves out of the way of the console, the debug read-out and
// the achievement toast's place (overlay_placement.h). A capture records the frames the
// HUD is drawn in, so starting one shows the HUD; when the file is finished, the HUD
// shows its summary and name for a while (and the log has them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dialogs/overlay_registry.h"
#include "overlays/frame_capture.h"
#include "overlays/frame_scale.h"
#include "overlays/frame_summary.h"
#include "overlays/process_usage.h"
#include "tov/base/console_command.h"
#include "tov/base/settings.h"
#include "tov/ui/dialog.h"

namespace tov::ui {

class GuiSettings;

/// The standard overlay "frametime".
class FrameTimeOverlayDialog final : public DialogBase {
 public:
  /// Id of the capture key's binding, and its setting's name in "ui.bind".
  static constexpr std::string_view kCaptureBind = "capture";
  /// How long the summary of a finished capture stays on the HUD.
  static constexpr std::int64_t kNoticeNs = 10'000'000'000;

  /// An overlay reading through `context`, which outlives it. Registers the capture key
  /// with the context's bind table and the command "capture" with its registry.
  explicit FrameTimeOverlayDialog(OverlayContext& context);
  /// Ends a running capture (its file is finished) and unregisters the key and command.
  ~FrameTimeOverlayDialog() override;
  /// Takes this frame's time, then draws the window; always true.
  bool Draw(ImGuiIO& io) override;
  /// Shown again: the first frame drawn after this measures the time it was hidden, not a frame.
  void OnShow() override { last_frame_ = kNoFrame; }

  /// Keeps `frame_seconds` as a frame time when GUI frame `gui_frame` directly follows
  /// the last one sampled (non-finite or non-positive times are ignored), and hands it to
  /// a running capture with `now_ns` as its end; public for tests, which feed it without drawing.
  void Sample(float frame_seconds, int gui_frame, std::int64_t now_ns = 0);
  /// The frames kept, oldest first (a copy, for tests).
  std::vector<float> Frames() const;
  /// How many frames the graph keeps now.
  std::size_t Capacity() const noexcept { return ring_.size(); }
  /// The graph's Y axis.
  const SteadyScale& Scale() const noexcept { return scale_; }
  /// The capture key: starts a capture (and shows the HUD) or stops the running one.
  void ToggleCapture();
  /// Starts (true; from the HUD's next frame, which it shows) or stops (false) a capture;
  /// nothing when it is already so.
  void SetCapturing(bool capturing);
  /// The capture (for tests).
  FrameCapture& Capture() noexcept { return capture_; }
  /// The summary line of the last finished capture, empty before one.
  const std::string& Notice() const noexcept { return notice_; }
  /// Takes a finished capture's result when there is one: logs it and shows it (UI thread).
  void CollectCaptureResult(std::int64_t now_ns);

 private:
  // The command "capture" in its own owner, so that the registry lists it.
  class Commands;

  // Follows the frame_graph_frames setting; keeps the newest frames on a change.
  void Resize();
  // Writes the frames kept into `out`, oldest first, reusing its storage.
  void CopyFrames(std::vector<float>& out) const;
  void Push(float frame_ms);
  float ShownMax() const;
  CaptureInfo MakeCaptureInfo() const;
  void DrawFigures(const ImGuiIO& io);
  // Starts the capture asked for (the HUD's first frame since).
  void StartCapture(std::int64_t now_ns);

  OverlayContext* context_;
  std::vector<float> ring_;      // capacity = the setting
  std::size_t next_ = 0;         // slot of the next frame
  std::size_t count_ = 0;        // frames held
  // No frame: one after it is still no frame number (ImGui counts from 0).
  static constexpr int kNoFrame = -2;
  int last_frame_ = kNoFrame;    // GUI frame of the last sample; none since the graph was shown
  std::vector<float> ordered_;   // frames oldest first, for drawing
  std::vector<float> scratch_;   // for the summary
  SteadyScale scale_;
  ProcessUsage usage_;
  FrameCapture capture_;
  std::string notice_;                 // the last capture's summary
  std::string capture_key_;            // the key that stops the capture, as text
  std::int64_t notice_until_ns_ = 0;   // shown until then
  std::int64_t last_now_ns_ = 0;       // the clock at the last frame drawn
  float display_w_ = 0.0f, display_h_ = 0.0f;  // the display in pixels, for a capture's header
  // Reached by the command's posted work, which may run after this dialog has gone:
  // it holds the dialog until the destructor clears it (both on the UI thread).
  std::shared_ptr<FrameTimeOverlayDialog*> self_;
  std::unique_ptr<Commands> commands_;
  bool commands_registered_ = false;
  bool bound_ = false;
  bool start_pending_ = false;         // a capture starts with the next frame drawn
};

}  // namespace tov::ui
