// The command line of a host: its options, their parser and the usage text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/log.h"
#include "tov/base/settings.h"

namespace tov::host {

/// The options of a host's command line.
struct HostArguments {
  std::filesystem::path config_file;        ///< --config FILE
  std::vector<std::string> overrides;       ///< --set NAME=VALUE, in order
  bool headless = false;                    ///< --headless
  std::optional<std::uint64_t> frames;      ///< --frames N: stop after N frames
  std::filesystem::path screenshot;         ///< --screenshot FILE
  log::Level log_level = log::Level::Warn;  ///< --log-level LEVEL: lowest level printed to stderr
  bool help = false;                        ///< --help
  bool list_settings = false;               ///< --list-settings: print every setting and stop
  std::string renderer = "gl";              ///< --renderer gl|vulkan: what the presenter draws with
  std::optional<double> capture_seconds;    ///< --capture SECONDS: one frame capture, then stop
  std::filesystem::path summarize;          ///< --summarize FILE: print a frame capture's summary and stop
};

/// Reads a host's command line (argv[0] is the program); options also take
/// "--name=value". Unknown options, stray arguments, missing or bad values and
/// --screenshot with --headless are InvalidArgument with a message naming them.
TOV_HOST_API Result<HostArguments> ParseHostArguments(int argc, const char* const* argv);
/// The usage text --help prints.
TOV_HOST_API std::string HostUsageText(std::string_view program);

/// What --list-settings prints: for every setting, in the order given, its name and
/// value, then its type in words, default, bounds or allowed values and when a change
/// applies, then its help. Texts are quoted, with line breaks and other control
/// characters escaped, so that every setting takes its own lines.
TOV_HOST_API std::string SettingsListText(const std::vector<SettingBase*>& settings);

}  // namespace tov::host
