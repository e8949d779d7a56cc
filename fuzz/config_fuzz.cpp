// Configuration files of any content, as the host reads them at start: loaded into a
// settings registry holding the module's ui settings, a key binding and settings of every
// type with bounds, then saved, loaded into a fresh registry and saved again.
//
// Checked on every input:
// - a text the loader's check lets through does not reach undefined behaviour in toml++'s
//   parser (compiled in here, see toml_probe.cpp);
// - a file the registry refuses is refused by the parser too and changes no setting;
// - a loaded file always saves, and the saved file always loads again (a save that the
//   next start cannot read would lose every setting);
// - the reload gives every setting the same text, and every entry no setting took is
//   there again with the same text (or kind, for arrays and tables);
// - saving the reloaded registry writes exactly the same file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config_toml.h"
#include "toml_probe.h"
#include "tov/base/settings.h"
#include "tov/host/services/settings_registry.h"
#include "tov/ui/ui_settings.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

struct FuzzSettings final : tov::SettingOwner {
  FuzzSettings() : tov::SettingOwner("fuzz") {
    count.EditConstraints().minimum = -5.0;
    count.EditConstraints().maximum = 5.0;
    ratio.EditConstraints().minimum = 0.0;
  }
  tov::Setting<bool> flag{*this, "flag", false, ""};
  tov::Setting<std::int32_t> count{*this, "count", 0, ""};
  tov::Setting<std::int64_t> wide{*this, "wide", 0, ""};
  tov::Setting<std::uint64_t> big{*this, "big", 0, ""};
  tov::Setting<double> ratio{*this, "ratio", 0.5, ""};
  tov::Setting<std::string> mode{*this, "mode", "a", "", std::vector<std::string>{"", "a", "b"}};
  tov::Setting<std::string> text{*this, "text", "", ""};
  tov::Setting<std::filesystem::path> where{*this, "where", "", ""};
};

struct Binds final : tov::SettingOwner {
  Binds() : tov::SettingOwner("ui.bind") { console.EditConstraints().bind = 1; }
  tov::Setting<std::string> console{*this, "console", "`", ""};
};

struct World {
  World() {
    Check(registry.RegisterOwner(ui).has_value());
    Check(registry.RegisterOwner(fuzz).has_value());
    Check(registry.RegisterOwner(binds).has_value());
  }
  std::vector<std::pair<std::string, std::string>> Texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (tov::SettingBase* setting : registry.ListSettings("")) texts.emplace_back(setting->GetName(), setting->GetText());
    return texts;
  }
  tov::host::SettingsRegistry registry;
  tov::ui::UISettings ui;
  FuzzSettings fuzz;
  Binds binds;
};

// The files of the run, in a folder of their own (a save renames a temporary file over
// its target).
struct Folder {
  Folder() {
    // In memory where there is such a folder: a save writes and syncs a whole file.
    std::string pattern = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/tov-config-fuzz-XXXXXX" : "/tmp/tov-config-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    path = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

std::string ReadAll(const std::filesystem::path& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  Check(f != nullptr);
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

void WriteAll(const std::filesystem::path& path, std::string_view text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr);
  Check(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  std::fclose(f);
}

// The entry each name loads from (the first of that name), as text or kind.
std::map<std::string, std::string> FirstEntries(const std::vector<tov::host::detail::ConfigEntry>& entries) {
  std::map<std::string, std::string> out;
  for (const auto& entry : entries) out.emplace(entry.name, entry.text ? *entry.text : std::string(entry.kind));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Folder folder_of_the_run;
  const Folder* folder = &folder_of_the_run;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path source = folder->path / "source.toml";
  const std::filesystem::path saved = folder->path / "saved.toml";
  WriteAll(source, input);

  // What the loader's check lets through reaches the parser; run it where the sanitizers see it.
  if (tov::host::detail::FindMisplacedNonAscii(input) == 0) (void)tov::fuzz::ProbeTomlParse(input);
  auto parsed = tov::host::detail::ParseConfigText(input, source);
  World first;
  const auto defaults = first.Texts();
  auto loaded = first.registry.LoadFromFile(source);
  Check(loaded.has_value() == parsed.has_value());
  if (!loaded) {
    Check(!loaded.error().message.empty());
    Check(first.Texts() == defaults);
    return 0;
  }
  const auto texts = first.Texts();
  std::filesystem::remove(saved);
  Check(first.registry.SaveToFile(saved).has_value());
  const std::string saved_text = ReadAll(saved);

  auto reparsed = tov::host::detail::ParseConfigText(saved_text, saved);
  Check(reparsed.has_value());
  World second;
  Check(second.registry.LoadFromFile(saved).has_value());
  Check(second.Texts() == texts);

  // Unclaimed entries come back as they were; a setting that took its entry writes its own
  // canonical text, which the comparison of the settings' texts covers.
  const auto before = FirstEntries(parsed->entries);
  const auto after = FirstEntries(reparsed->entries);
  for (const auto& [name, text] : before) {
    auto setting = first.registry.FindSetting(name);
    if (setting && (*setting)->GetLayerText(tov::SettingLayer::ConfigFile)) {
      Check(after.contains(name));
      continue;
    }
    auto it = after.find(name);
    Check(it != after.end() && it->second == text);
  }
  for (const auto& [name, text] : after) Check(before.contains(name));

  const std::filesystem::path again = folder->path / "again.toml";
  std::filesystem::remove(again);
  Check(second.registry.SaveToFile(again).has_value());
  Check(ReadAll(again) == saved_text);
  return 0;
}
