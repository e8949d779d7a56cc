// The performance HUD.
//
// [SECTION] the capture command
// [SECTION] frames
// [SECTION] capture
// [SECTION] drawing
#include "overlays/frame_time_overlay.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/host_clock.h"
#include "base/log_categories.h"
#include "bind/bind_table.h"
#include "gui/style.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "overlays/overlay_placement.h"
#include "settings/gui_settings.h"
#include "tov/base/build_stamp.h"
#include "tov/base/paths.h"
#include "tov/hid/keys.h"
#include "tov/ui/ui_settings.h"

namespace tov::ui {
namespace {

constexpr std::size_t kDefaultFrames = 240;
constexpr const char* kWindowName = "Frame times##overlay";
constexpr float kWidth = 340.0f;
constexpr float kGraphHeight = 70.0f;

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] the capture command
// ---------------------------------------------------------------------------

// "capture" toggles, "capture start" and "capture stop" say which. The command may run on
// any thread (a host's script runs it on its own); the work goes to the UI thread.
class FrameTimeOverlayDialog::Commands final : public SettingOwner {
 public:
  Commands(IUISystem* ui, std::weak_ptr<FrameTimeOverlayDialog*> self)
      : SettingOwner("ui.hud"),
        capture_(*this, "capture", "Starts or stops a frame capture to a CSV file (capture [start|stop])",
                 [ui, self = std::move(self)](std::string_view arguments) -> Result<void> {
                   while (!arguments.empty() && arguments.front() == ' ') arguments.remove_prefix(1);
                   while (!arguments.empty() && arguments.back() == ' ') arguments.remove_suffix(1);
                   enum class Want { Toggle, Start, Stop } want;
                   if (arguments.empty()) {
                     want = Want::Toggle;
                   } else if (arguments == "start") {
                     want = Want::Start;
                   } else if (arguments == "stop") {
                     want = Want::Stop;
                   } else {
                     return MakeError(ErrorCode::InvalidArgument,
                                      fmt::format("capture takes start, stop or nothing, not '{}'", arguments));
                   }
                   if (ui == nullptr) return MakeError(ErrorCode::Unavailable, "there is no UI to capture");
                   ui->Post([self, want] {
                     const std::shared_ptr<FrameTimeOverlayDialog*> dialog = self.lock();
                     if (!dialog || *dialog == nullptr) return;
                     if (want == Want::Toggle) {
                       (*dialog)->ToggleCapture();
                     } else {
                       (*dialog)->SetCapturing(want == Want::Start);
                     }
                   });
                   return {};
                 }) {}
  ~Commands() override = default;

 private:
  ConsoleCommand capture_;
};

FrameTimeOverlayDialog::FrameTimeOverlayDialog(OverlayContext& context)
    : context_(&context), self_(std::make_shared<FrameTimeOverlayDialog*>(this)) {
  ring_.resize(kDefaultFrames);
  Resize();
  if (context.binds != nullptr) {
    context.binds->Register(kCaptureBind, hid::MakeChord(hid::kKeyF2, hid::kModShift), "Start or stop a frame capture",
                            [this] { ToggleCapture(); });
    bound_ = true;
  }
  if (context.settings_registry != nullptr) {
    commands_ = std::make_unique<Commands>(context.ui_system, self_);
    if (Result<void> registered = context.settings_registry->RegisterOwner(*commands_); registered) {
      commands_registered_ = true;
    } else {
      LogUi(log::Level::Warn, "the console command capture is missing, {}", registered.error().message);
    }
  }
}

FrameTimeOverlayDialog::~FrameTimeOverlayDialog() {
  *self_ = nullptr;
  if (commands_registered_) context_->settings_registry->UnregisterOwner(*commands_);
  if (bound_) context_->binds->Unregister(kCaptureBind);
  // A capture under way ends with the window: its file is finished and said, as is
  // one stopped just before whose file was still being finished.
  capture_.Stop();
  if (capture_.IsFinishing() && capture_.WaitForResult(FrameCapture::kFinishWaitMs)) {
    CollectCaptureResult(last_now_ns_);
  }
}

// ---------------------------------------------------------------------------
// [SECTION] frames
// ---------------------------------------------------------------------------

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
  // When the kept frames fill the ring this wraps to slot 0, the oldest frame; otherwise it is the
  // first free slot.
  next_ = count_ % wanted;
}

void FrameTimeOverlayDialog::Push(float frame_ms) {
  ring_[next_] = frame_ms;
  next_ = (next_ + 1) % ring_.size();
  count_ = std::min(count_ + 1, ring_.size());
}

void FrameTimeOverlayDialog::CopyFrames(std::vector<float>& out) const {
  out.clear();
  // Adding the size first keeps the unsigned subtraction from wrapping: with 5 slots, all held,
  // and next_ at 2, the oldest frame is in slot (2 + 5 - 5) % 5 = 2.
  const std::size_t start = (next_ + ring_.size() - count_) % ring_.size();
  for (std::size_t i = 0; i < count_; ++i) out.push_back(ring_[(start + i) % ring_.size()]);
}

float FrameTimeOverlayDialog::ShownMax() const {
  float highest = 0.0f;
  const std::size_t start = (next_ + ring_.size() - count_) % ring_.size();
  for (std::size_t i = 0; i < count_; ++i) highest = std::max(highest, ring_[(start + i) % ring_.size()]);
  return highest;
}

std::vector<float> FrameTimeOverlayDialog::Frames() const {
  std::vector<float> frames;
  CopyFrames(frames);
  return frames;
}

void FrameTimeOverlayDialog::Sample(float frame_seconds, int gui_frame, std::int64_t now_ns) {
  Resize();
  // Only the interval between two frames the graph was drawn in is a frame time: the
  // first frame after it opens measures how long it was shut. Shut with nothing else on
  // screen, the GUI runs no frame at all and the frame numbers run on as if the graph had
  // never gone, so a showing (OnShow) forgets the last frame too.
  const bool follows = gui_frame == last_frame_ + 1;
  last_frame_ = gui_frame;
  if (!follows || !std::isfinite(frame_seconds) || frame_seconds <= 0.0f) return;
  const float frame_ms = frame_seconds * 1000.0f;
  Push(frame_ms);
  scale_.Update(ShownMax(), frame_ms);
  capture_.Record(frame_ms, now_ns);
}

// ---------------------------------------------------------------------------
// [SECTION] capture
// ---------------------------------------------------------------------------

CaptureInfo FrameTimeOverlayDialog::MakeCaptureInfo() const {
  CaptureInfo info;
  info.build = GetBuildStamp();
  info.window_width = static_cast<std::int32_t>(std::lround(display_w_));
  info.window_height = static_cast<std::int32_t>(std::lround(display_h_));
  if (IUISystem* ui = context_->ui_system; ui != nullptr) {
    info.title = ui->GetSettings().title.Get();
    const VideoMode mode = ui->GetVideoMode();
    info.mode_width = mode.width;
    info.mode_height = mode.height;
    info.refresh_rate = mode.refresh_rate;
  }
  return info;
}

void FrameTimeOverlayDialog::SetCapturing(bool capturing) {
  if (capturing == (capture_.IsRunning() || start_pending_)) return;
  if (!capturing) {
    if (start_pending_) {  // asked for and taken back before a frame was drawn
      start_pending_ = false;
      return;
    }
    capture_.Stop();
    LogUi(log::Level::Info, "frame capture stopped, finishing the file");
    return;
  }
  // The capture starts with the HUD's next frame, which knows the display's size for the
  // file's header; the frames recorded are those the HUD is drawn in.
  start_pending_ = true;
  if (context_->ui_system != nullptr) context_->ui_system->SetOverlayVisible("frametime", true);
}

void FrameTimeOverlayDialog::StartCapture(std::int64_t now_ns) {
  start_pending_ = false;
  // A finished capture's result is said before the next one starts.
  CollectCaptureResult(now_ns);
  const std::filesystem::path folder = GetPathSettings().user_data_dir.Get() / "captures";
  if (Result<void> started = capture_.Start(folder, MakeCaptureInfo(), now_ns); !started) {
    LogUi(log::Level::Warn, "frame capture not started, {}", started.error().message);
    notice_ = fmt::format("Capture not started, {}", started.error().message);
    notice_until_ns_ = now_ns + kNoticeNs;
    return;
  }
  LogUi(log::Level::Info, "frame capture started in {}", folder.string());
  capture_key_ = "the capture key";
  if (context_->binds != nullptr && context_->input != nullptr) {
    if (const std::optional<std::uint32_t> chord = context_->binds->GetChord(kCaptureBind)) {
      capture_key_ = context_->input->FormatChord(*chord);
    }
  }
}

void FrameTimeOverlayDialog::ToggleCapture() { SetCapturing(!(capture_.IsRunning() || start_pending_)); }

void FrameTimeOverlayDialog::CollectCaptureResult(std::int64_t now_ns) {
  std::optional<CaptureResult> result = capture_.TakeResult();
  if (!result) return;
  notice_ = CaptureResultText(*result);
  notice_until_ns_ = now_ns + kNoticeNs;
  const bool whole = !result->path.empty() && result->error.empty();
  LogUi(whole ? log::Level::Info : log::Level::Warn, "{}", notice_);
}

// ---------------------------------------------------------------------------
// [SECTION] drawing
// ---------------------------------------------------------------------------

namespace {

// What the HUD must never cover: the console, the debug read-out (where it is, and its
// first place, so that the HUD does not jump when it opens) and the achievement toast's
// place, kept free whether a toast shows or not.
std::size_t KeepClear(const UIStyle& theme, ImVec2 display, placement::Rect (&out)[4]) {
  std::size_t n = 0;
  for (const char* name : {"Console##tov", "Debug##overlay"}) {
    const ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (window != nullptr && (window->Active || window->WasActive) && !window->Hidden) {
      out[n++] = placement::Rect{window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)};
    }
  }
  out[n++] = placement::Rect{ImVec2(10.0f, 10.0f), ImVec2(10.0f + 220.0f, 10.0f + 60.0f)};
  const Metrics& m = theme.metrics;
  const ImVec2 toast(display.x - m.toast_width - m.toast_margin, display.y - m.toast_offset - m.toast_margin);
  out[n++] = placement::Rect{toast, ImVec2(toast.x + m.toast_width, toast.y + m.toast_height)};
  return n;
}

std::string Bytes(std::uint64_t bytes) {
  return fmt::format("{:.1f} MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

}  // namespace

void FrameTimeOverlayDialog::DrawFigures(const ImGuiIO& io) {
  const FrameSummary s = SummarizeFrames(ordered_, scratch_);
  ImGui::Text("%.1f FPS  %.2f ms  (%zu frames)", s.fps, s.average_ms, s.frames);
  ImGui::Text("min %.2f  avg %.2f  max %.2f ms", s.min_ms, s.average_ms, s.max_ms);
  ImGui::Text("1%% low %.1f FPS  0.1%% low %.1f FPS", s.low_1_fps, s.low_01_fps);

  // The graph: 0 at the bottom, the steady top, the target frame time as a line.
  const float top = static_cast<float>(scale_.Top());
  ImGui::TextDisabled("%.1f ms", top);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::PlotLines("##frame_times", ordered_.data(), static_cast<int>(ordered_.size()), 0, nullptr, 0.0f, top,
                   ImVec2(width, kGraphHeight));
  const float frame_padding = ImGui::GetStyle().FramePadding.y;
  const float inner = kGraphHeight - 2.0f * frame_padding;
  const float target_y = origin.y + frame_padding + inner * (1.0f - static_cast<float>(scale_.Target()) / top);
  const UIStyle& theme = context_->ui_system->GetTheme();
  // Faint, so that frames running at the target still show their own line over it.
  ImVec4 line = theme.overlay_style.toast_title;
  line.w *= 0.45f;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x, target_y), ImVec2(origin.x + width, target_y),
                                      ImGui::GetColorU32(line), 1.0f);
  ImGui::TextDisabled("0 ms   target %.2f ms (%.0f Hz)", scale_.Target(), 1000.0 / scale_.Target());

  if (const std::optional<double> cpu = usage_.CpuPercent()) {
    ImGui::Text("CPU %.0f%%", *cpu);
  } else {
    ImGui::TextDisabled("CPU -");
  }
  ImGui::SameLine();
  if (const std::optional<std::uint64_t> rss = usage_.ResidentBytes()) {
    ImGui::Text("  memory %s", Bytes(*rss).c_str());
  } else {
    ImGui::TextDisabled("  memory -");
  }
  if (context_->frame_stats != nullptr && *context_->frame_stats) {
    const gpu::FrameStats title = (*context_->frame_stats)();
    if (title.samples != 0) ImGui::Text("Title: %.1f FPS (%.2f ms)", title.frame_rate, title.frame_time_ms);
  }
  (void)io;
}

bool FrameTimeOverlayDialog::Draw(ImGuiIO& io) {
  const std::int64_t now = HostNowNs();
  last_now_ns_ = now;
  display_w_ = io.DisplaySize.x * io.DisplayFramebufferScale.x;
  display_h_ = io.DisplaySize.y * io.DisplayFramebufferScale.y;
  scale_.SetRefreshRate(context_->ui_system->GetVideoMode().refresh_rate);
  if (start_pending_) StartCapture(now);
  Sample(io.DeltaTime, ImGui::GetFrameCount(), now);
  usage_.Sample(now);
  CollectCaptureResult(now);

  const UIStyle& theme = context_->ui_system->GetTheme();
  placement::Corner corner = placement::Corner::TopLeft;
  float opacity = theme.metrics.debug_alpha;
  if (const GuiSettings* settings = context_->gui_settings; settings != nullptr) {
    corner = placement::ParseCorner(settings->hud_corner.Get()).value_or(placement::Corner::TopLeft);
    opacity = static_cast<float>(
        std::clamp(settings->hud_opacity.Get(), GuiSettings::kMinHudOpacity, GuiSettings::kMaxHudOpacity));
  }
  // Placed by the size it had last frame (it sizes itself to what it shows).
  ImVec2 size(kWidth, 220.0f);
  if (const ImGuiWindow* window = ImGui::FindWindowByName(kWindowName); window != nullptr) size = window->Size;
  placement::Rect keep_clear[4];
  const std::size_t clear = KeepClear(theme, io.DisplaySize, keep_clear);
  ImGui::SetNextWindowPos(placement::CornerPos(corner, io.DisplaySize, size, std::span(keep_clear, clear)),
                          ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kWidth, 0.0f), ImVec2(kWidth, std::max(1.0f, io.DisplaySize.y)));
  ImGui::SetNextWindowBgAlpha(opacity);
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin(kWindowName, nullptr, kFlags)) {
    // Into the same storage every frame: drawing the graph allocates nothing once it has filled.
    CopyFrames(ordered_);
    if (ordered_.empty()) {
      ImGui::TextUnformatted("No frame figures yet");
    } else {
      DrawFigures(io);
    }
    if (capture_.IsRunning()) {
      const std::uint64_t dropped = capture_.Dropped();
      ImGui::TextColored(ImVec4(1.0f, 0.35f, 0.3f, 1.0f), "Capturing (%s stops)%s", capture_key_.c_str(),
                         dropped != 0 ? fmt::format(", {} dropped", dropped).c_str() : "");
    }
    if (!notice_.empty() && now < notice_until_ns_) {
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextColored(theme.overlay_style.toast_title, "%s", notice_.c_str());
      ImGui::PopTextWrapPos();
    }
  }
  ImGui::End();
  return true;
}

}  // namespace tov::ui
