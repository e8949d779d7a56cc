// --capture SECONDS and --summarize FILE: one frame capture for scripts, and a capture
// file's summary.
//
// The capture is the UI module's (the HUD's Shift+F2): the host only runs its console
// command "capture" through the settings registry, "start" once the window runs and
// "stop" once the seconds have passed, then asks the UI to quit. The module finishes the
// file as its window closes; afterwards the host finds the new file in the capture folder
// and prints its summary, which --summarize prints for any file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "tov/base/error.h"
#include "tov/host/services.h"
#include "tov/ui/ui_system.h"

namespace tov::demo {

/// The folder the UI module writes frame captures to: paths.user_data_dir/captures.
std::filesystem::path CaptureFolder(ISettingsRegistry& registry);

/// Prints the summary of the capture file at `path` to stdout; false (with the reason
/// on stderr) when it cannot be read.
bool PrintCaptureSummary(const std::filesystem::path& path);

/// One scripted capture. UI thread.
class CaptureRun {
 public:
  /// A capture of `seconds`.
  explicit CaptureRun(double seconds);
  /// Starts the capture through `registry`'s command "capture" on the first call, stops
  /// it and asks `control` to quit once the seconds have passed (`now_ns`: a monotonic
  /// clock). A missing command ends the run at once, as a failure.
  void Tick(std::int64_t now_ns, ISettingsRegistry& registry, ui::IUIControl& control);
  /// After the run: the capture file it made, or an error saying why there is none.
  Result<std::filesystem::path> Finish() const;

 private:
  std::int64_t duration_ns_;
  std::optional<std::int64_t> started_ns_;
  bool stopped_ = false;
  std::string failure_;
  std::filesystem::path folder_;
  std::set<std::filesystem::path> before_;  // the files there before the run
};

}  // namespace tov::demo
