// The settings registry: every setting and console command of the process by
// name, the configuration file and the command-line overrides.
//
// Locking. One registry mutex guards the owner list, the name maps and the
// values kept by name. It is never held while a setting is read or written:
// SetText runs the setting's observers, which may call back into the
// registry (or write other settings) on this very thread. While the registry
// calls into a setting without its lock, the calling thread is noted in the
// owner's record, and so is a reader's thread while it pins what it listed
// (PinListed); UnregisterOwner waits for those uses by other threads to end,
// so an owner may be destroyed as soon as it is unregistered.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "config_toml.h"
#include "tov/base/closest_name.h"
#include "tov/base/paths.h"
#include "tov/base/utf8.h"
#include "tov/host/services/host_log.h"
#include "tov/host/services/settings_registry.h"

namespace tov::host {
namespace {

struct OwnerRecord {
  SettingOwner* owner = nullptr;
  std::vector<SettingBase*> settings;
  std::vector<ConsoleCommand*> commands;
  std::vector<std::thread::id> users;  // threads calling into its settings, guarded by the registry lock
};

using RecordPtr = std::shared_ptr<OwnerRecord>;

std::string_view Trim(std::string_view text) noexcept {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

constexpr std::string_view kCommandLineSource = "the command line";

// Whether two paths name one file: the same file on disk when both exist, else
// the same absolute, lexically normal path.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  const auto absolute_a = std::filesystem::absolute(a, ec).lexically_normal();
  if (ec) return false;
  const auto absolute_b = std::filesystem::absolute(b, ec).lexically_normal();
  return !ec && absolute_a == absolute_b;
}

}  // namespace

struct SettingsRegistry::State {
  mutable std::mutex lock;
  std::condition_variable released;
  std::vector<RecordPtr> owners;  // registration order
  std::map<std::string, std::pair<SettingBase*, RecordPtr>, std::less<>> settings;
  std::map<std::string, std::pair<ConsoleCommand*, RecordPtr>, std::less<>> commands;

  // The last loaded file, kept by name so owners registering later get their values.
  std::filesystem::path loaded_path;
  std::shared_ptr<const toml::table> document = std::make_shared<const toml::table>();
  std::string header;                                            // its leading comment block
  std::vector<detail::ConfigEntry> loaded;                       // file order
  std::map<std::string, std::size_t, std::less<>> loaded_index;  // name -> first entry of that name
  // Command-line overrides by name; a later one for the same name replaces the earlier.
  std::vector<std::pair<std::string, std::string>> overrides;
  // What this run did to the loaded file since it was loaded, which a save
  // applies to the file as it is on disk then: the names whose file value it
  // dropped (ClearSettingLayer), and the text each name got at its last save.
  std::set<std::string, std::less<>> dropped;
  std::map<std::string, std::string, std::less<>> saved_texts;
  std::uint64_t load_generation = 0;  // counts loads, so a save knows its snapshot is still the file's
  std::uint64_t owners_generation = 0;  // counts registrations and unregistrations

  // One planned write into a setting, made outside the lock.
  struct Write {
    SettingBase* setting;
    RecordPtr record;
    SettingLayer layer;
    std::optional<std::string> text;  // none: clear the layer
    std::string source;               // where the value came from, for warnings
    std::string_view refused_kind;    // "an array"/"a table": nothing to write, only warn
  };

  // Marks the calling thread as using a record; needs `lock`.
  void Use(const RecordPtr& record) { record->users.push_back(std::this_thread::get_id()); }
  // Undoes one Use of the calling thread; takes `lock`.
  void Release(const RecordPtr& record) { Release(std::span(&record, 1), std::this_thread::get_id()); }
  // Undoes one Use of `user` on each record; takes `lock`.
  void Release(std::span<const RecordPtr> records, std::thread::id user) {
    {
      std::lock_guard guard(lock);
      for (const RecordPtr& record : records) {
        auto it = std::find(record->users.begin(), record->users.end(), user);
        if (it != record->users.end()) record->users.erase(it);
      }
    }
    released.notify_all();
  }

  // Finds a setting and marks its record used; needs `lock`.
  std::pair<SettingBase*, RecordPtr> Acquire(std::string_view name) {
    auto it = settings.find(name);
    if (it == settings.end()) return {nullptr, nullptr};
    Use(it->second.second);
    return it->second;
  }

  const std::string* LoadedText(std::string_view name, std::string_view* kind) const {
    auto it = loaded_index.find(name);
    if (it == loaded_index.end()) return nullptr;
    const auto& entry = loaded[it->second];
    if (!entry.text) {
      *kind = entry.kind;
      return nullptr;
    }
    return &*entry.text;
  }

  const std::string* OverrideText(std::string_view name) const {
    for (auto it = overrides.rbegin(); it != overrides.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }

  // Runs the planned writes (outside the lock) and releases their records.
  void Run(std::vector<Write>& writes) {
    for (auto& write : writes) {
      const std::string_view name = write.setting->GetName();
      if (!write.refused_kind.empty()) {
        log::Write(HostLogCategory(), log::Level::Warn, "cannot apply {} from {}, the setting takes a single value, not {}",
                   name, write.source, write.refused_kind);
      } else if (write.text) {
        auto result = write.setting->SetText(write.layer, *write.text);
        if (!result) {
          log::Write(HostLogCategory(), log::Level::Warn, "cannot apply {} = {} from {}, {}", name, *write.text,
                     write.source, result.error().message);
        }
      } else {
        auto result = write.setting->ClearLayer(write.layer);
        if (!result) {
          log::Write(HostLogCategory(), log::Level::Warn, "cannot clear the {} value of {}, {}", write.source, name,
                     result.error().message);
        }
      }
      Release(write.record);
    }
    writes.clear();
  }
};

SettingsRegistry::SettingsRegistry() : state_(std::make_unique<State>()) { EnsureHostLogCategory(); }

SettingsRegistry::~SettingsRegistry() = default;

Result<void> SettingsRegistry::RegisterOwner(SettingOwner& owner) {
  auto record = std::make_shared<OwnerRecord>();
  record->owner = &owner;
  record->settings = owner.GetSettings();
  record->commands = owner.GetCommands();

  State& s = *state_;
  std::vector<State::Write> writes;
  {
    std::lock_guard guard(s.lock);
    for (const auto& existing : s.owners) {
      if (existing->owner == &owner) {
        return MakeError(ErrorCode::AlreadyExists, fmt::format("settings owner {} is already registered", owner.GetScope()));
      }
    }
    // Check every name first, so that a refused owner leaves nothing behind.
    std::set<std::string_view> own;
    for (SettingBase* setting : record->settings) {
      const std::string_view name = setting->GetName();
      if (s.settings.contains(name) || !own.insert(name).second) {
        return MakeError(ErrorCode::AlreadyExists, fmt::format("setting {} is already registered", name));
      }
    }
    own.clear();
    for (ConsoleCommand* command : record->commands) {
      const std::string_view name = command->GetName();
      if (s.commands.contains(name) || !own.insert(name).second) {
        return MakeError(ErrorCode::AlreadyExists, fmt::format("command {} is already registered", name));
      }
    }
    s.owners.push_back(record);
    ++s.owners_generation;
    for (SettingBase* setting : record->settings) s.settings.emplace(std::string(setting->GetName()), std::pair{setting, record});
    for (ConsoleCommand* command : record->commands) s.commands.emplace(std::string(command->GetName()), std::pair{command, record});

    // Values kept by name for this owner: the file's, then the command line's.
    const std::string file_source = s.loaded_path.string();
    for (SettingBase* setting : record->settings) {
      const std::string_view name = setting->GetName();
      std::string_view kind;
      if (const std::string* text = s.LoadedText(name, &kind)) {
        s.Use(record);
        writes.push_back({setting, record, SettingLayer::ConfigFile, *text, file_source, {}});
      } else if (!kind.empty()) {
        s.Use(record);
        writes.push_back({setting, record, SettingLayer::ConfigFile, std::nullopt, file_source, kind});
      }
      if (const std::string* text = s.OverrideText(name)) {
        s.Use(record);
        writes.push_back({setting, record, SettingLayer::CommandLine, *text, std::string(kCommandLineSource), {}});
      }
    }
  }
  s.Run(writes);
  return {};
}

void SettingsRegistry::UnregisterOwner(SettingOwner& owner) {
  State& s = *state_;
  std::unique_lock guard(s.lock);
  auto it = std::find_if(s.owners.begin(), s.owners.end(), [&](const RecordPtr& r) { return r->owner == &owner; });
  if (it == s.owners.end()) return;
  RecordPtr record = *it;
  s.owners.erase(it);
  ++s.owners_generation;
  for (SettingBase* setting : record->settings) {
    auto found = s.settings.find(setting->GetName());
    if (found != s.settings.end() && found->second.second == record) s.settings.erase(found);
  }
  for (ConsoleCommand* command : record->commands) {
    auto found = s.commands.find(command->GetName());
    if (found != s.commands.end() && found->second.second == record) s.commands.erase(found);
  }
  // Calls of other threads into this owner's settings finish first; a call
  // of this thread (an observer unregistering its own owner) cannot be waited for.
  const auto me = std::this_thread::get_id();
  s.released.wait(guard, [&] {
    return std::all_of(record->users.begin(), record->users.end(), [me](auto id) { return id == me; });
  });
}

Result<SettingBase*> SettingsRegistry::FindSetting(std::string_view name) {
  std::lock_guard guard(state_->lock);
  auto it = state_->settings.find(name);
  if (it == state_->settings.end()) return MakeError(ErrorCode::NotFound, fmt::format("unknown setting {}", name));
  return it->second.first;
}

namespace {

// Appends the items of `items` whose names begin with `filter`. Without a filter every
// item is taken as it is, without reading it: a listing of every setting costs a copy of
// pointers, however many settings there are, not a visit to each.
template <class Item>
void AppendByName(const std::vector<Item*>& items, std::string_view filter, std::vector<Item*>& out) {
  if (filter.empty()) {
    out.insert(out.end(), items.begin(), items.end());
    return;
  }
  for (Item* item : items) {
    if (StartsWith(item->GetName(), filter)) out.push_back(item);
  }
}

// Every setting or command (`list` picks which) of every owner, in registration order,
// whose name starts with `filter`. Needs the registry lock.
template <class Item>
std::vector<Item*> ListByName(const std::vector<RecordPtr>& owners, std::vector<Item*> OwnerRecord::*list,
                              std::string_view filter) {
  std::vector<Item*> out;
  for (const auto& record : owners) AppendByName((*record).*list, filter, out);
  return out;
}

}  // namespace

std::vector<SettingBase*> SettingsRegistry::ListSettings(std::string_view filter) {
  std::lock_guard guard(state_->lock);
  return ListByName(state_->owners, &OwnerRecord::settings, filter);
}

std::vector<ConsoleCommand*> SettingsRegistry::ListCommands(std::string_view filter) {
  std::lock_guard guard(state_->lock);
  return ListByName(state_->owners, &OwnerRecord::commands, filter);
}

ScopeGuard SettingsRegistry::PinListed(std::string_view filter, std::vector<SettingBase*>* settings,
                                       std::vector<ConsoleCommand*>* commands) {
  if (settings != nullptr) settings->clear();
  if (commands != nullptr) commands->clear();
  State& s = *state_;
  const std::thread::id me = std::this_thread::get_id();
  std::vector<RecordPtr> pinned;
  {
    std::lock_guard guard(s.lock);
    for (const auto& record : s.owners) {
      bool listed = false;
      if (settings != nullptr) {
        const std::size_t before = settings->size();
        AppendByName(record->settings, filter, *settings);
        listed = settings->size() != before;
      }
      if (commands != nullptr) {
        const std::size_t before = commands->size();
        AppendByName(record->commands, filter, *commands);
        listed = listed || commands->size() != before;
      }
      // A pin is a use of the owner by this thread, as a write into one of its settings is.
      if (listed) {
        s.Use(record);
        pinned.push_back(record);
      }
    }
  }
  if (pinned.empty()) return {};
  return ScopeGuard([&s, pinned = std::move(pinned), me] { s.Release(pinned, me); });
}

ScopeGuard SettingsRegistry::PinNamed(std::string_view name, SettingBase*& setting) {
  State& s = *state_;
  RecordPtr record;
  {
    std::lock_guard guard(s.lock);
    std::tie(setting, record) = s.Acquire(name);
  }
  if (record == nullptr) return {};
  return ScopeGuard([&s, record = std::move(record), me = std::this_thread::get_id()] {
    s.Release(std::span(&record, 1), me);
  });
}

std::uint64_t SettingsRegistry::OwnersGeneration() const {
  std::lock_guard guard(state_->lock);
  return state_->owners_generation;
}

ConsoleCommand* SettingsRegistry::FindCommand(std::string_view name) {
  std::lock_guard guard(state_->lock);
  auto it = state_->commands.find(name);
  return it == state_->commands.end() ? nullptr : it->second.first;
}

Result<void> SettingsRegistry::SetSettingText(std::string_view name, std::string_view text) {
  return SetSettingTextOn(SettingLayer::User, name, text);
}

Result<void> SettingsRegistry::SetSettingTextOn(SettingLayer layer, std::string_view name, std::string_view text) {
  State& s = *state_;
  SettingBase* setting;
  RecordPtr record;
  {
    std::lock_guard guard(s.lock);
    std::tie(setting, record) = s.Acquire(name);
  }
  if (setting == nullptr) return MakeError(ErrorCode::NotFound, fmt::format("unknown setting {}", name));
  auto result = setting->SetText(layer, text);
  s.Release(record);
  return result;
}

Result<void> SettingsRegistry::ClearSettingLayer(SettingLayer layer, std::string_view name) {
  State& s = *state_;
  SettingBase* setting;
  RecordPtr record;
  bool forgot = false;
  {
    std::lock_guard guard(s.lock);
    std::tie(setting, record) = s.Acquire(name);
    // The value kept by name for this layer goes too, or a save or a later
    // registration would bring it back.
    if (layer == SettingLayer::ConfigFile) {
      if (s.loaded_index.contains(name)) {
        std::erase_if(s.loaded, [&](const detail::ConfigEntry& e) { return e.name == name; });
        s.loaded_index.clear();
        for (std::size_t i = 0; i < s.loaded.size(); ++i) s.loaded_index.emplace(s.loaded[i].name, i);
        forgot = true;
      }
      // The next save takes the name out of the file as it is then, too.
      if (forgot || setting != nullptr) {
        s.dropped.emplace(name);
        if (auto saved = s.saved_texts.find(name); saved != s.saved_texts.end()) s.saved_texts.erase(saved);
      }
    } else if (layer == SettingLayer::CommandLine) {
      forgot = std::erase_if(s.overrides, [&](const auto& o) { return o.first == name; }) > 0;
    }
  }
  if (setting == nullptr) {
    if (forgot) return {};
    return MakeError(ErrorCode::NotFound, fmt::format("unknown setting {}", name));
  }
  auto result = setting->ClearLayer(layer);
  s.Release(record);
  return result;
}

Result<void> SettingsRegistry::LoadFromFile(const std::filesystem::path& path) {
  // Read and parse completely before anything changes: a malformed file
  // leaves every setting and every kept value as it was.
  auto file = detail::ReadConfigFile(path);
  if (!file) return ForwardError(file);

  State& s = *state_;
  std::vector<State::Write> writes;
  {
    std::lock_guard guard(s.lock);
    std::set<std::string, std::less<>> old_names;
    for (const auto& entry : s.loaded) old_names.insert(entry.name);

    s.loaded_path = path;
    ++s.load_generation;
    s.dropped.clear();
    s.saved_texts.clear();
    s.document = file->document;
    s.header = std::move(file->header);
    s.loaded = std::move(file->entries);
    s.loaded_index.clear();
    for (std::size_t i = 0; i < s.loaded.size(); ++i) s.loaded_index.emplace(s.loaded[i].name, i);

    const std::string source = path.string();
    for (const auto& [name, index] : s.loaded_index) {
      auto [setting, record] = s.Acquire(name);
      if (setting == nullptr) continue;
      const auto& entry = s.loaded[index];
      if (entry.text) {
        writes.push_back({setting, record, SettingLayer::ConfigFile, *entry.text, source, {}});
      } else {
        writes.push_back({setting, record, SettingLayer::ConfigFile, std::nullopt, source, entry.kind});
      }
    }
    // What the previous file set and this one no longer names falls back.
    for (const auto& name : old_names) {
      if (s.loaded_index.contains(name)) continue;
      auto [setting, record] = s.Acquire(name);
      if (setting != nullptr) writes.push_back({setting, record, SettingLayer::ConfigFile, std::nullopt, "configuration file", {}});
    }
  }
  s.Run(writes);
  if (file->missing) {
    log::Write(HostLogCategory(), log::Level::Info, "no configuration file at {}, using defaults", path.string());
  } else {
    log::Write(HostLogCategory(), log::Level::Info, "configuration loaded from {}", path.string());
  }
  return {};
}

Result<void> SettingsRegistry::ApplyOverride(std::string_view assignment) {
  const std::size_t equals = assignment.find('=');
  if (equals == std::string_view::npos) {
    return MakeError(ErrorCode::InvalidArgument,
                     fmt::format("a setting override needs the form name=value, not {}", assignment));
  }
  const std::string_view name = Trim(assignment.substr(0, equals));
  const std::string_view value = assignment.substr(equals + 1);
  if (name.empty()) {
    return MakeError(ErrorCode::InvalidArgument, fmt::format("a setting override needs a name before '=', not {}", assignment));
  }

  State& s = *state_;
  SettingBase* setting;
  RecordPtr record;
  {
    std::lock_guard guard(s.lock);
    std::tie(setting, record) = s.Acquire(name);
    if (setting == nullptr) {
      // Kept for an owner that registers later.
      std::erase_if(s.overrides, [&](const auto& o) { return o.first == name; });
      s.overrides.emplace_back(std::string(name), std::string(value));
      return {};
    }
  }
  auto result = setting->SetText(SettingLayer::CommandLine, value);
  s.Release(record);
  if (!result) {
    return ForwardError(result,
                        fmt::format("cannot apply {} = {} from the command line, {}", name, value, result.error().message));
  }
  std::lock_guard guard(s.lock);
  std::erase_if(s.overrides, [&](const auto& o) { return o.first == name; });
  s.overrides.emplace_back(std::string(name), std::string(value));
  return {};
}

std::filesystem::path SettingsRegistry::GetLoadedPath() const {
  std::lock_guard guard(state_->lock);
  return state_->loaded_path;
}

namespace {

// One save of a configuration file at a time in this process, from reading the
// file on disk to renaming the new one over it: two saves (of one registry or
// of two) never merge with the same old file and drop what the other kept.
std::mutex& SaveLock() {
  static std::mutex lock;
  return lock;
}

// Whether two texts of a setting of `type` hold the same value ("yes" and "true"
// for a bool, "+7" and "7" for a number): a text that only reads differently is
// no change of this run's.
bool SameValue(SettingType type, std::string_view a, std::string_view b) {
  if (a == b) return true;
  auto same = [a, b](auto value) {
    decltype(value) other{};
    return tov::detail::ParseSetting(a, value) && tov::detail::ParseSetting(b, other) && value == other;
  };
  switch (type) {
    case SettingType::Bool: return same(false);
    case SettingType::I32:
    case SettingType::I64: return same(std::int64_t{0});
    case SettingType::U32:
    case SettingType::U64: return same(std::uint64_t{0});
    case SettingType::F64: {
      double x = 0.0, y = 0.0;
      return tov::detail::ParseSetting(a, x) && tov::detail::ParseSetting(b, y) && x == y &&
             std::signbit(x) == std::signbit(y);
    }
    default: return false;
  }
}

// The first entry of each name.
std::map<std::string_view, const detail::ConfigEntry*, std::less<>> ByName(const std::vector<detail::ConfigEntry>& entries) {
  std::map<std::string_view, const detail::ConfigEntry*, std::less<>> index;
  for (const auto& entry : entries) index.emplace(entry.name, &entry);
  return index;
}

const detail::ConfigEntry* Lookup(const std::map<std::string_view, const detail::ConfigEntry*, std::less<>>& index,
                                  std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

Result<void> SettingsRegistry::SaveToFile(const std::filesystem::path& path) {
  State& s = *state_;
  std::lock_guard save_guard(SaveLock());

  // What this run has: every registered setting's text of its highest ConfigFile
  // or User layer, copied, so that no owner is held while the file is read. TOML
  // holds only UTF-8: a text that is not stays out of the file (the file's own
  // entry for it, if any, stays as it is) rather than being changed.
  struct Own {
    std::string name;
    SettingType type;
    std::string text;
  };
  std::vector<Own> own;
  {
    std::vector<RecordPtr> records;
    {
      std::lock_guard guard(s.lock);
      records = s.owners;
      for (const auto& record : records) s.Use(record);
    }
    ScopeGuard release([&s, &records] { s.Release(records, std::this_thread::get_id()); });
    for (const auto& record : records) {
      for (SettingBase* setting : record->settings) {
        std::optional<std::string> text = setting->GetLayerText(SettingLayer::User);
        if (!text) text = setting->GetLayerText(SettingLayer::ConfigFile);
        if (!text) continue;
        if (!string::utf8_valid(*text)) {
          log::Write(HostLogCategory(), log::Level::Warn, "cannot save {}, its text is not valid UTF-8", setting->GetName());
          continue;
        }
        own.push_back({std::string(setting->GetName()), setting->GetType(), std::move(*text)});
      }
    }
  }

  std::shared_ptr<const toml::table> document;
  std::vector<detail::ConfigEntry> loaded;
  std::filesystem::path loaded_path;
  std::string header;
  std::set<std::string, std::less<>> dropped;
  std::map<std::string, std::string, std::less<>> saved_texts;
  std::uint64_t load_generation = 0;
  {
    std::lock_guard guard(s.lock);
    document = s.document;
    loaded = s.loaded;
    loaded_path = s.loaded_path;
    header = s.header;
    dropped = s.dropped;
    saved_texts = s.saved_texts;
    load_generation = s.load_generation;
  }

  // The file as it is now, read just before it is replaced: another program (an
  // editor, a launcher) may have changed it since it was loaded. A file there
  // that does not parse is left alone rather than overwritten.
  detail::ConfigFile disk;
  disk.document = std::make_shared<const toml::table>();
  bool on_disk = false;
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    auto existing = detail::ReadConfigFile(path);
    if (!existing) {
      return MakeError(existing.error().code,
                       fmt::format("cannot save to {}, the file there would be lost: {}", path.string(),
                                   existing.error().message),
                       existing.error().value);
    }
    on_disk = !existing->missing;
    disk = std::move(*existing);
  }

  const auto loaded_by_name = ByName(loaded);
  const auto disk_by_name = ByName(disk.entries);
  detail::ConfigWriter writer;
  std::set<std::string, std::less<>> written;
  std::vector<std::pair<std::string, std::string>> wrote;  // name, text: this run's changes that went in
  auto add = [&](const Own& setting, const detail::ConfigEntry* at) {
    // Under the keys the file gave it, so that a reload finds the file as it was.
    const bool added = at != nullptr ? writer.AddSetting(setting.name, at->keys, setting.type, setting.text)
                                     : writer.AddSetting(setting.name, setting.type, setting.text);
    if (added) written.emplace(setting.name);
    return added;
  };

  const bool same_file = SameFile(path, loaded_path);
  if (same_file) {
    // The loaded file: what is on disk now, with this run's changes on top. A
    // value this run did not change since the load (or its last save) is the
    // file's as it is now, also when another program changed or removed it; the
    // entries another program added stay.
    for (const Own& setting : own) {
      std::optional<std::string_view> known;  // the file's value as this run last knew it
      if (auto it = saved_texts.find(setting.name); it != saved_texts.end()) {
        known = it->second;
      } else if (const detail::ConfigEntry* entry = Lookup(loaded_by_name, setting.name); entry && entry->text) {
        known = *entry->text;
      }
      if (known && SameValue(setting.type, setting.text, *known)) continue;
      const detail::ConfigEntry* at = Lookup(disk_by_name, setting.name);
      if (at == nullptr) at = Lookup(loaded_by_name, setting.name);
      if (add(setting, at)) wrote.emplace_back(setting.name, setting.text);
    }
    for (const auto& entry : disk.entries) {
      if (written.contains(entry.name) || dropped.contains(entry.name)) continue;
      writer.AddLoaded(entry, *disk.document);
    }
    if (on_disk) header = std::move(disk.header);
  } else {
    // Another file: this run's values, every entry of the loaded file, and that
    // file's own entries and comment block, so "save" never drops what a user
    // wrote there.
    for (const Own& setting : own) add(setting, Lookup(loaded_by_name, setting.name));
    std::set<std::string_view> loaded_names;
    for (const auto& entry : loaded) {
      loaded_names.insert(entry.name);
      if (written.contains(entry.name)) continue;
      writer.AddLoaded(entry, *document);
    }
    for (const auto& entry : disk.entries) {
      if (written.contains(entry.name) || loaded_names.contains(entry.name)) continue;
      writer.AddLoaded(entry, *disk.document);
    }
    if (header.empty()) header = std::move(disk.header);
  }

  auto result = platform::WriteHostFile(path, writer.Render(header));
  if (!result) return ForwardError(result);
  if (same_file) {
    // What went in is what this run knows of the file now: the next save takes
    // another program's later change of these values as a change of its own.
    std::lock_guard guard(s.lock);
    if (s.load_generation == load_generation) {
      for (auto& [name, text] : wrote) s.saved_texts.insert_or_assign(std::move(name), std::move(text));
      for (const auto& name : dropped) {
        if (auto it = s.dropped.find(name); it != s.dropped.end()) s.dropped.erase(it);
      }
    }
  }
  log::Write(HostLogCategory(), log::Level::Info, "settings saved to {}", path.string());
  return {};
}

std::string SettingsRegistry::ClosestName(std::string_view name, const std::vector<std::string_view>& known) {
  return tov::ClosestName(name, known);
}

std::size_t SettingsRegistry::ReportUnclaimedNames() {
  struct Unclaimed {
    std::string name;
    std::string where;
  };
  State& s = *state_;
  std::vector<Unclaimed> unclaimed;
  std::vector<std::string> names;  // copies: the owners may go once the lock is released
  {
    std::lock_guard guard(s.lock);
    names.reserve(s.settings.size());
    for (const auto& [name, setting] : s.settings) names.push_back(name);
    std::set<std::string_view> seen;
    const std::string file = s.loaded_path.string();
    // In the order the user wrote them: the entries are kept in key order.
    std::vector<const detail::ConfigEntry*> entries;
    for (const auto& entry : s.loaded) entries.push_back(&entry);
    std::stable_sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->line < b->line; });
    for (const detail::ConfigEntry* entry : entries) {
      if (s.settings.contains(entry->name) || !seen.insert(entry->name).second) continue;
      unclaimed.push_back(
          {entry->name, entry->line != 0 ? fmt::format("in {}, line {}", file, entry->line) : fmt::format("in {}", file)});
    }
    for (const auto& [name, text] : s.overrides) {
      if (s.settings.contains(name) || !seen.insert(name).second) continue;
      unclaimed.push_back({name, fmt::format("on {}", kCommandLineSource)});
    }
  }
  const std::vector<std::string_view> known(names.begin(), names.end());
  for (const auto& item : unclaimed) {
    const std::string closest = ClosestName(item.name, known);
    if (closest.empty()) {
      log::Write(HostLogCategory(), log::Level::Warn, "unknown setting {} {}, kept as it is", item.name, item.where);
    } else {
      log::Write(HostLogCategory(), log::Level::Warn, "unknown setting {} {}, did you mean {}?", item.name, item.where,
                 closest);
    }
  }
  return unclaimed.size();
}

}  // namespace tov::host
