// The demo title's achievements: five of them, each with a 64x64 PNG icon
// drawn and encoded by the demo at start-up.
//
// Unlocks are kept: given a file (in the demo, demo_achievements.txt in the user data
// folder), the provider reads it when it is made and rewrites it whole, atomically (a
// temporary file renamed over the old one), after every unlock, so a restart shows what
// was unlocked before. The file has one line per unlocked achievement, "NAME TIME": its
// internal name and the unlock time in seconds since 1970. Unknown names and malformed
// lines are skipped; a file over 64 KiB is not read.
//
// GetIcon may be called on any thread: the icons are made once, at construction, and
// only read afterwards. Unlock may be called on any thread; subscribers hear of each first
// unlock on the thread that unlocked it. Once a subscription's guard has
// been reset its listener is not called again, and a call of it already
// running on another thread has returned (so the UI may destroy what the
// listener feeds right after resetting the guard). A listener must not
// subscribe or reset a subscription guard itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "tov/ui/title.h"

namespace tov::demo {

/// The demo's achievement provider.
class DemoAchievements final : public ui::IAchievementProvider {
 public:
  /// Number of achievements; their ids are kFirstId + 0 .. kCount - 1.
  static constexpr int kCount = 5;
  /// Id of the first achievement ("First steps").
  static constexpr std::uint64_t kFirstId = 1001;
  /// Indices into the list, for the title's rules.
  enum Index : int { kFirstSteps = 0, kColourTheory = 1, kPointerPerson = 2, kWindowShopper = 3, kCompletionist = 4 };

  /// The file name the demo keeps its unlocks in, in the user data folder.
  static constexpr const char* kFileName = "demo_achievements.txt";
  /// Largest file read, in bytes.
  static constexpr std::size_t kMaxFileBytes = 64 * 1024;

  /// The five achievements with their icons encoded, unlocked as `file` says (empty: kept
  /// nowhere, all locked). A file that cannot be read leaves them locked (warned about
  /// unless it does not exist).
  explicit DemoAchievements(std::filesystem::path file = {});
  ~DemoAchievements() override;

  std::vector<ui::Achievement> ListAchievements() override;
  /// The PNG of icon 1..5; NotFound for other ids.
  Result<std::vector<std::uint8_t>> GetIcon(std::uint32_t icon_id) override;
  ScopeGuard SubscribeUnlocks(std::move_only_function<void(const ui::Achievement&)> listener) override;

  /// Unlocks the achievement at `index` (0..kCount-1); true when it was locked.
  /// Unlocking every other one also unlocks "Completionist".
  bool Unlock(int index);
  /// The file the unlocks are kept in (empty: none).
  const std::filesystem::path& File() const noexcept { return file_; }

 private:
  struct Subscriber {
    std::uint64_t id;
    std::move_only_function<void(const ui::Achievement&)> listener;
  };
  void Notify(const ui::Achievement& achievement);
  // Reads the file (constructor only).
  void Load();
  // Writes the unlocks as they are now.
  void Save();

  const std::filesystem::path file_;
  // Taken around a save, before lock_: saves happen one after another, each writing the
  // list as it is then, so the file never goes back to an older state.
  std::mutex save_lock_;
  mutable std::mutex lock_;  // the list
  std::vector<ui::Achievement> achievements_;
  std::vector<std::vector<std::uint8_t>> icons_;
  // Held while listeners run and while one is removed: see the class comment.
  std::mutex notify_lock_;
  std::vector<Subscriber> subscribers_;
  std::uint64_t next_subscriber_ = 1;
};

}  // namespace tov::demo
