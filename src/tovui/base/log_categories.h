// The module's two log categories and the helpers that write under them.
//
// Every message of the module goes to "ui", except console command output,
// which goes to "console". The records are constant data: the logging core
// keeps a category's threshold by name, so the records never change.
#pragma once

#include <cstdint>
#include <string_view>

#include "tov/base/log.h"

namespace tov::ui {

/// "ui": everything the module reports about windows, the GUI and its dialogs.
inline constexpr log::LogCategory kUiCategory{"ui", "Windows, presenters, overlays and ImGui", 0xFFFF};
/// "console": output of console commands.
inline constexpr log::LogCategory kConsoleCategory{"console", "Console command output", 0xFFFF};

/// Both categories in registration order ("ui" first), as the logger takes them.
inline constexpr const log::LogCategory* kModuleCategories[] = {&kUiCategory, &kConsoleCategory};

/// Writes a "{}"-formatted message under "ui" when that category is enabled at `level`.
template <class... Args>
void LogUi(log::Level level, std::string_view format, const Args&... args) {
  log::Write(kUiCategory, level, format, args...);
}

/// Writes a "{}"-formatted message under "console" when that category is enabled at `level`.
template <class... Args>
void LogConsole(log::Level level, std::string_view format, const Args&... args) {
  log::Write(kConsoleCategory, level, format, args...);
}

/// The log level of a message-box severity (0 info, 1 warn, 2 error); Off for any other code.
constexpr log::Level SeverityLevel(std::uint8_t severity) noexcept {
  switch (severity) {
    case 0: return log::Level::Info;
    case 1: return log::Level::Warn;
    case 2: return log::Level::Error;
    default: return log::Level::Off;
  }
}

}  // namespace tov::ui
