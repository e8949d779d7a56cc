/*
 * Records a frame capture of a set length through the UI's "capture" command and finds the file it
 * left. The first Tick lists the finished files and starts the capture; later ones wait for the
 * time to pass, then stop it and ask the window to quit. Finish belongs after the window has
 * closed, and returns a file that wasn't in the first list. A command that fails leaves its
 * message in failure_, which Finish turns into its error.
 */
#include "capture_run.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <system_error>

#include "overlays/capture_file.h"
#include "tov/base/console_command.h"

namespace tov::demo {
namespace {

std::set<std::filesystem::path> FinishedCaptures(const std::filesystem::path& folder) {
  std::set<std::filesystem::path> files;
  std::error_code ec;
  // Errors end the loop instead of throwing, so a folder that doesn't exist yet counts as empty.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".csv") files.insert(it->path());
  }
  return files;
}

}  // namespace

std::filesystem::path CaptureFolder(ISettingsRegistry& registry) {
  Result<SettingBase*> data = registry.FindSetting("paths.user_data_dir");
  if (!data || *data == nullptr) return {};
  return std::filesystem::path((*data)->GetText()) / "captures";
}

bool PrintCaptureSummary(const std::filesystem::path& path) {
  Result<ui::CaptureFileSummary> read = ui::SummarizeCaptureFile(path);
  if (!read) {
    std::fprintf(stderr, "tovhost: %s\n", read.error().message.c_str());
    return false;
  }
  std::fputs(ui::CaptureFileReport(path, *read).c_str(), stdout);
  std::fflush(stdout);
  return true;
}

CaptureRun::CaptureRun(double seconds)
    : duration_ns_(static_cast<std::int64_t>(std::llround(seconds * 1e9))) {}

void CaptureRun::Tick(std::int64_t now_ns, ISettingsRegistry& registry, ui::IUIControl& control) {
  if (stopped_) return;
  const auto run = [&](std::string_view arguments) {
    ConsoleCommand* command = registry.FindCommand("capture");
    if (command == nullptr) {
      failure_ = "the UI offers no command capture (it needs a window with the GUI)";
      return false;
    }
    if (Result<void> ran = command->Run(arguments); !ran) {
      failure_ = ran.error().message;
      return false;
    }
    return true;
  };
  if (!started_ns_) {
    folder_ = CaptureFolder(registry);
    // Listed before the start, or the new file could pass for an old one.
    before_ = FinishedCaptures(folder_);
    started_ns_ = now_ns;
    if (!run("start")) {
      stopped_ = true;
      control.RequestQuit();
    }
    return;
  }
  if (now_ns - *started_ns_ < duration_ns_) return;
  // Set first, so later Ticks do nothing. A failed stop still reaches Finish through failure_.
  stopped_ = true;
  (void)run("stop");
  // The module finishes the file as its window closes.
  control.RequestQuit();
}

Result<std::filesystem::path> CaptureRun::Finish() const {
  if (!failure_.empty()) return MakeError(ErrorCode::Unavailable, fmt::format("no frame capture, {}", failure_));
  if (!started_ns_) return MakeError(ErrorCode::Unavailable, "no frame capture, the window never ran");
  // The set is sorted, so among several new files the first by path is returned.
  for (const std::filesystem::path& file : FinishedCaptures(folder_)) {
    if (!before_.contains(file)) return file;
  }
  return MakeError(ErrorCode::NotFound,
                   fmt::format("no frame capture, no new file in {} (the log says why)", folder_.string()));
}

}  // namespace tov::demo
