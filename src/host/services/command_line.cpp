// The command line of a host: every option a host reads, and the text --help prints.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tov/base/log.h"
#include "tov/base/settings.h"
#include "config_toml.h"
#include "tov/host/services/command_line.h"

namespace tov::host {

// Turns the words of a command line into a HostArguments, and builds the two texts a host can show
// its user: the option summary and the list of settings. The parse starts after the program name,
// splits each word into an option and perhaps an inline value, and checks that value before
// storing it; the first error ends it, even when --help came earlier. Options that exclude each
// other are compared only once all words are read. Nothing here acts on an option or prints: the
// caller gets a result or a string. The two text functions share no state with the parse.
Result<HostArguments> ParseHostArguments(int argc, const char* const* argv) {
  HostArguments args;
  for (int i = 1; i < argc; ++i) {
    // A null entry becomes an empty word, which the last branch below refuses as an unexpected
    // argument.
    std::string_view word = argv[i] != nullptr ? argv[i] : "";
    std::string_view option = word;
    std::optional<std::string_view> inline_value;
    if (word == "-h") {
      option = "--help";  // the one short option, as users type it first
    } else if (word.starts_with("--")) {
      // Only the first = splits the word, so the value may hold more of them: --set=a=b gives the
      // option --set and the value a=b.
      if (auto eq = word.find('='); eq != std::string_view::npos) {
        option = word.substr(0, eq);
        inline_value = word.substr(eq + 1);
      }
    } else {
      return MakeError(ErrorCode::InvalidArgument, fmt::format("unexpected argument {}, see --help", word));
    }

    // For options without a value. It asks whether an = was there, not whether text followed it,
    // so --headless= is refused too.
    auto flag = [&]() -> Result<void> {
      if (inline_value) return MakeError(ErrorCode::InvalidArgument, fmt::format("option {} takes no value", option));
      return {};
    };
    // Gives the inline value, or else the next word. Taking the next word moves the loop's own i
    // forward, so the loop does not read it again as an option; call this at most once per option.
    // The next word is taken as it stands, even when it begins with --.
    auto value = [&]() -> Result<std::string_view> {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc || argv[i + 1] == nullptr) {
        return MakeError(ErrorCode::InvalidArgument, fmt::format("option {} needs a value", option));
      }
      return std::string_view(argv[++i]);
    };

    if (option == "--help") {
      if (auto r = flag(); !r) return ForwardError(r);
      args.help = true;
    } else if (option == "--list-settings") {
      if (auto r = flag(); !r) return ForwardError(r);
      args.list_settings = true;
    } else if (option == "--headless") {
      if (auto r = flag(); !r) return ForwardError(r);
      args.headless = true;
    } else if (option == "--config") {
      auto v = value();
      if (!v) return ForwardError(v);
      if (v->empty()) return MakeError(ErrorCode::InvalidArgument, "option --config needs a file name");
      args.config_file = std::filesystem::path(std::string(*v));
    } else if (option == "--set") {
      auto v = value();
      if (!v) return ForwardError(v);
      const std::size_t eq = v->find('=');
      // The name must not be empty, but the value may be: NAME= passes. Whether such a setting
      // exists is not looked at here.
      if (eq == std::string_view::npos || eq == 0) {
        return MakeError(ErrorCode::InvalidArgument, fmt::format("option --set needs NAME=VALUE, not {}", *v));
      }
      args.overrides.emplace_back(*v);
    } else if (option == "--frames") {
      auto v = value();
      if (!v) return ForwardError(v);
      std::uint64_t frames = 0;
      // The digit check refuses signs, blanks and other notations whatever ParseSetting itself
      // accepts; ParseSetting decides whether the number can be read into 64 bits.
      if (!tov::detail::ParseSetting(*v, frames) || frames == 0 || v->find_first_not_of("0123456789") != std::string_view::npos) {
        return MakeError(ErrorCode::InvalidArgument, fmt::format("option --frames needs a positive whole number, not {}", *v));
      }
      args.frames = frames;
    } else if (option == "--log-level") {
      auto v = value();
      if (!v) return ForwardError(v);
      const std::optional<log::Level> level = log::ParseLevel(*v);
      if (!level) {
        return MakeError(
            ErrorCode::InvalidArgument,
            fmt::format("option --log-level needs one of trace, dev, debug, info, warn, error, critical, off, not {}",
                        *v));
      }
      args.log_level = *level;
    } else if (option == "--renderer") {
      auto v = value();
      if (!v) return ForwardError(v);
      // The comparison is exact, so GL or Vulkan with a capital is refused.
      if (*v != "gl" && *v != "vulkan") {
        return MakeError(ErrorCode::InvalidArgument, fmt::format("option --renderer needs gl or vulkan, not {}", *v));
      }
      args.renderer = std::string(*v);
    } else if (option == "--screenshot") {
      auto v = value();
      if (!v) return ForwardError(v);
      // An empty name, as in --screenshot=, must not get through: the check after the loop takes
      // an empty path to mean that the option was not given.
      if (v->empty()) return MakeError(ErrorCode::InvalidArgument, "option --screenshot needs a file name");
      args.screenshot = std::filesystem::path(std::string(*v));
    } else if (option == "--capture") {
      auto v = value();
      if (!v) return ForwardError(v);
      double seconds = 0.0;
      // At most a day: a longer capture is no script's run, and the file stays bounded.
      if (!tov::detail::ParseSetting(*v, seconds) || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 86400.0) {
        return MakeError(ErrorCode::InvalidArgument,
                         fmt::format("option --capture needs seconds above 0 and at most 86400, not {}", *v));
      }
      args.capture_seconds = seconds;
    } else if (option == "--summarize") {
      auto v = value();
      if (!v) return ForwardError(v);
      if (v->empty()) return MakeError(ErrorCode::InvalidArgument, "option --summarize needs a file name");
      args.summarize = std::filesystem::path(std::string(*v));
    } else {
      return MakeError(ErrorCode::InvalidArgument, fmt::format("unknown option {}, see --help", option));
    }
  }
  // The screenshot is taken of the window, which a headless run never opens. With --help
  // nothing runs, so the pair does not matter then.
  if (!args.help && args.headless && !args.screenshot.empty()) {
    return MakeError(ErrorCode::InvalidArgument, "option --screenshot needs a window, it does not go with --headless");
  }
  // Like the pair above, this waits until the loop is done, so the result is the same whichever of
  // the two options came first.
  if (!args.help && args.headless && args.capture_seconds) {
    return MakeError(ErrorCode::InvalidArgument, "option --capture needs a window, it does not go with --headless");
  }
  return args;
}

// The option names are written out here and again in ParseHostArguments, so a new or renamed
// option needs both places changed, as do the lists of renderers and log levels. The text is a
// format string: a literal brace in it would have to be doubled.
std::string HostUsageText(std::string_view program) {
  return fmt::format(
      "usage: {} [options]\n"
      "  --config FILE       load settings from the TOML file FILE\n"
      "  --set NAME=VALUE    set a setting for this run (repeatable)\n"
      "  --headless          run without a window\n"
      "  --frames N          stop after N frames\n"
      "  --screenshot FILE   save the last frame as a PNG image to FILE\n"
      "  --renderer NAME     draw with gl (OpenGL, the default) or vulkan; without Vulkan, gl\n"
      "  --list-settings     print every setting with its type, value, default, bounds and help\n"
      "  --capture SECONDS   capture every frame's time for SECONDS to a CSV file, then stop\n"
      "  --summarize FILE    print the summary of a frame capture's CSV file\n"
      "  -h, --help          show this text\n"
      "  --log-level LEVEL   print log messages from LEVEL up to stderr (trace, dev, debug, info,\n"
      "                      warn, error, critical, off; default warn)\n",
      program.empty() ? std::string_view("tovhost") : program);
}

namespace {

// A text setting's value in double quotes, escaped as the configuration file writes it.
std::string Quoted(std::string_view text) {
  std::string out;
  detail::AppendBasicString(out, text);
  return out;
}

bool IsText(SettingType type) noexcept { return type == SettingType::String || type == SettingType::Path; }

// The setting's type decides the quoting, not the text, so the same rule serves current, default
// and allowed values: a String holding 5 shows as "5", an integer setting as 5.
std::string Shown(const SettingBase& setting, std::string_view text) {
  return IsText(setting.GetType()) ? Quoted(text) : std::string(text);
}

std::string Bound(SettingType type, double bound) {
  // Integer settings keep integer bounds; 16384.0 reads better as 16384.
  if (type != SettingType::F64 && std::fabs(bound) < 9.2e18 && bound == std::trunc(bound)) {
    // The limit of 9.2e18 lies just below 2^63 (about 9.22e18), so this cast cannot overflow.
    // Larger, infinite or fractional bounds, such as 0.5, fail the test and are rendered as
    // doubles.
    return tov::detail::RenderSetting(static_cast<std::int64_t>(bound));
  }
  return tov::detail::RenderSetting(bound);
}

}  // namespace

// Writes a name and value line, a details line and, when there is help, a help line for each
// setting, in the order given. The pointers must not be null.
std::string SettingsListText(const std::vector<SettingBase*>& settings) {
  std::string out;
  for (const SettingBase* setting : settings) {
    const SettingType type = setting->GetType();
    const SettingConstraints& constraints = setting->GetConstraints();
    out += fmt::format("{} = {}\n", setting->GetName(), Shown(*setting, setting->GetText()));
    // Every later piece brings its own leading comma, so the order of the checks below is the
    // order in the line, and the newline comes last.
    std::string details = fmt::format("    {}, default {}", SettingTypeWords(type), Shown(*setting, setting->GetDefaultText()));
    // The tests ask whether a bound is present, not what it is, so a minimum of 0 still prints as
    // at least 0.
    if (constraints.minimum && constraints.maximum) {
      details += fmt::format(", from {} to {}", Bound(type, *constraints.minimum), Bound(type, *constraints.maximum));
    } else if (constraints.minimum) {
      details += fmt::format(", at least {}", Bound(type, *constraints.minimum));
    } else if (constraints.maximum) {
      details += fmt::format(", at most {}", Bound(type, *constraints.maximum));
    }
    if (!constraints.allowed_values.empty()) {
      std::vector<std::string> shown;
      // Each value is quoted before joining, so a text value that holds a comma still reads as one
      // value.
      for (const auto& value : constraints.allowed_values) shown.push_back(Shown(*setting, value));
      details += fmt::format(", one of {}", fmt::join(shown, ", "));
    }
    if (constraints.bind) details += ", a key chord";
    // A mode without a case here adds no words to the line.
    switch (static_cast<ApplyMode>(constraints.apply_mode)) {
      case ApplyMode::RequiresRestart: details += ", requires restart to take effect"; break;
      case ApplyMode::ReadOnlyAfterStartup: details += ", read only after startup"; break;
      case ApplyMode::ReadOnlyAfterLaunch: details += ", read only after the title launches"; break;
      default: break;
    }
    out += details + "\n";
    if (!setting->GetHelp().empty()) out += fmt::format("    {}\n", setting->GetHelp());
  }
  return out;
}

}  // namespace tov::host
