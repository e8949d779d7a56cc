// Console lines, as a user might type them, executed against a real settings registry
// that holds the module's own settings (scope "ui"), the console's commands and settings
// of every type with constraints. Each input is split into lines at line feeds; every
// line is completed, described and run, and the output is pulled from the log.
//
// Checked on every input: the output stays within its bound, its ids increase, no line
// holds a line feed, the history stays within its bound, and the candidates within theirs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console_commands.h"
#include "console/console_state.h"
#include "tov/base/log.h"
#include "tov/base/settings.h"
#include "tov/host/host_services.h"
#include "tov/ui/ui_settings.h"

namespace {

struct FuzzSettings final : tov::SettingOwner {
  FuzzSettings() : tov::SettingOwner("fuzz") {
    count.EditConstraints().minimum = -5.0;
    count.EditConstraints().maximum = 5.0;
    ratio.EditConstraints().minimum = 0.0;
  }
  tov::Setting<bool> flag{*this, "flag", false, "A flag"};
  tov::Setting<std::int32_t> count{*this, "count", 0, "Bounded"};
  tov::Setting<std::uint64_t> big{*this, "big", 0, "Unsigned"};
  tov::Setting<double> ratio{*this, "ratio", 0.5, "At least zero"};
  tov::Setting<std::string> mode{*this, "mode", "a", "Choice", std::vector<std::string>{"", "a", "b"}};
  tov::Setting<std::string> text{*this, "text", "", ""};
  tov::Setting<std::filesystem::path> where{*this, "where", "", "A path"};
};

struct World {
  World() {
    guard = tov::log::AttachSink(sink);
    if (!registry.RegisterOwner(ui) || !registry.RegisterOwner(settings) || !registry.RegisterOwner(commands)) std::abort();
  }
  tov::host::SettingsRegistry registry;
  tov::ui::UISettings ui;
  FuzzSettings settings;
  tov::ui::ConsoleCommandTable commands{registry};
  tov::log::LogCaptureSink sink{4096};
  tov::ScopeGuard guard;
  // No history file: the fuzzer writes nothing to the disk.
  tov::ui::ConsoleState state{&registry, &sink, {}};
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A world of its own for every input: what one input sets cannot hide a fault from the
  // next, and each input frees what it took (libFuzzer checks that for leaks).
  World world;
  tov::ui::ConsoleState& state = world.state;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    Check(state.BuildCompletions(line).size() <= tov::ui::ConsoleState::kMaxCandidates);
    (void)state.DescribeInput(line);
    state.Execute(line);
    state.PullCapturedMessages();
    start = end + 1;
  }
  Check(state.output.size() <= tov::ui::ConsoleState::kMaxOutputLines);
  Check(state.OutputBytes() <= tov::ui::ConsoleState::kMaxOutputBytes);
  Check(state.history.size() <= tov::ui::ConsoleState::kMaxHistoryEntries);
  std::uint64_t last = 0;
  for (const tov::ui::ConsoleLine& line : state.output) {
    Check(line.id > last);
    last = line.id;
    Check(line.text.find('\n') == std::string::npos);
    Check(line.text.size() <= tov::ui::ConsoleState::kMaxLineBytes);
  }
  (void)state.VisibleLines();
  return 0;
}
