// The demo's achievements and their generated icons.
#include "demo_achievements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "demo_log.h"
#include "png.h"
#include "tov/base/paths.h"

namespace tov::demo {
namespace {

constexpr int kIconSize = 64;

struct Definition {
  const char* name;
  const char* description;
  const char* locked_description;
  // Key of the achievement's line in the unlock file. Load splits a line at its first blank, so
  // the name must not contain one, and after a rename Load skips the unlocks saved under the old
  // name.
  const char* internal_name;
  std::int32_t score;
};

// The order must follow DemoAchievements::Index, because Unlock uses the index as a position in
// the list. Completionist has to stay last: Unlock tests the entries before it to decide whether
// it is due.
constexpr Definition kDefinitions[DemoAchievements::kCount] = {
    {"First steps", "You pressed Space for the first time.", "Press Space.", "first_steps", 10},
    {"Colour theory", "You saw every palette of the picture.", "Try every palette.", "colour_theory", 20},
    {"Pointer person", "You tried the relative pointer mode.", "Find the key for the relative pointer.",
     "pointer_person", 15},
    {"Window shopper", "You resized the window.", "Change the window's size.", "window_shopper", 25},
    {"Completionist", "You unlocked every other achievement.", "Unlock all the others.", "completionist", 50},
};

struct Rgb {
  float r, g, b;
};

// One icon: a rounded tile in the achievement's colour with its own motif.
std::vector<std::uint8_t> DrawIcon(int index) {
  constexpr Rgb kTile[DemoAchievements::kCount] = {
      {0.20f, 0.62f, 0.35f}, {0.55f, 0.30f, 0.70f}, {0.20f, 0.45f, 0.80f}, {0.85f, 0.50f, 0.15f}, {0.85f, 0.70f, 0.15f}};
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kIconSize * kIconSize * 4));
  // The centre lies between pixels 31 and 32, so dx and dy run from -31.5 to 31.5.
  const float c = (kIconSize - 1) * 0.5f;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      const float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c;
      const float r = std::sqrt(dx * dx + dy * dy);
      // Rounded-square mask with a soft 1-pixel edge.
      const float qx = std::max(std::abs(dx) - 22.0f, 0.0f), qy = std::max(std::abs(dy) - 22.0f, 0.0f);
      // Distance from an inner square reaching 22 from the centre; the tile ends about 10 further
      // out. In the middle of a side, 31.5 gives corner 9.5 and alpha 0.5, while the corner pixel
      // gives about 13.4 and alpha 0, which rounds the corner.
      const float corner = std::sqrt(qx * qx + qy * qy);
      const float alpha = std::clamp(10.0f - corner, 0.0f, 1.0f);
      Rgb colour = kTile[index];
      float motif = 0.0f;
      switch (index) {
        case 0:  // rings
          motif = std::fmod(r, 10.0f) < 4.0f ? 1.0f : 0.0f;
          break;
        case 1: {  // colour wheel
          const float angle = std::atan2(dy, dx);
          // The channels are one cosine shifted by a third of a turn each (2.094 and 4.189
          // radians), so the hue goes once round the circle.
          colour = {0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::cos(angle + 2.094f),
                    0.5f + 0.5f * std::cos(angle + 4.189f)};
          motif = r < 8.0f ? 1.0f : 0.0f;
          break;
        }
        case 2:  // crosshair
          motif = (std::abs(dx) < 2.0f || std::abs(dy) < 2.0f || std::abs(r - 16.0f) < 2.0f) && r < 24.0f ? 1.0f : 0.0f;
          break;
        case 3:  // window panes
          motif = (std::abs(dx) < 2.0f || std::abs(dy) < 2.0f || std::max(std::abs(dx), std::abs(dy)) > 20.0f) ? 1.0f : 0.0f;
          break;
        default:  // star
        {
          const float angle = std::atan2(dy, dx);
          // The outline's radius swings between 2 and 22 five times per turn, which gives five
          // points.
          const float edge = 12.0f + 10.0f * std::cos(5.0f * angle);
          motif = r < edge ? 1.0f : 0.0f;
          break;
        }
      }
      // Blends 85 percent of the way to white where motif is 1: a channel of 0.20 becomes 0.20 +
      // 0.80 * 0.85 = 0.88, stored as 224.
      const Rgb out{colour.r + (1.0f - colour.r) * 0.85f * motif, colour.g + (1.0f - colour.g) * 0.85f * motif,
                    colour.b + (1.0f - colour.b) * 0.85f * motif};
      std::uint8_t* p = &pixels[static_cast<std::size_t>((y * kIconSize + x) * 4)];
      p[0] = static_cast<std::uint8_t>(std::lround(std::clamp(out.r, 0.0f, 1.0f) * 255.0f));
      p[1] = static_cast<std::uint8_t>(std::lround(std::clamp(out.g, 0.0f, 1.0f) * 255.0f));
      p[2] = static_cast<std::uint8_t>(std::lround(std::clamp(out.b, 0.0f, 1.0f) * 255.0f));
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0f));
    }
  }
  return EncodePng(kIconSize, kIconSize, 4, pixels);
}

}  // namespace

// Builds the list and the icons in the order of kDefinitions. Load comes last because it looks up
// the finished entries by internal name.
DemoAchievements::DemoAchievements(std::filesystem::path file) : file_(std::move(file)) {
  for (int i = 0; i < kCount; ++i) {
    const Definition& d = kDefinitions[i];
    ui::Achievement a;
    a.id = kFirstId + static_cast<std::uint64_t>(i);
    a.name = d.name;
    a.description = d.description;
    a.locked_description = d.locked_description;
    a.internal_name = d.internal_name;
    a.icon_id = static_cast<std::uint32_t>(i + 1);
    a.score = d.score;
    achievements_.push_back(std::move(a));
    icons_.push_back(DrawIcon(i));
  }
  Load();
}

// Reads the whole file, then takes it line by line, for example "first_steps 1700000000". It
// neither saves nor notifies, so restored unlocks are not announced as new ones.
void DemoAchievements::Load() {
  if (file_.empty()) return;
  std::error_code ec;
  const auto size = std::filesystem::file_size(file_, ec);
  if (ec) {
    // Before the first unlock there is no file yet, so that case is not logged.
    if (ec != std::errc::no_such_file_or_directory) {
      log::Write(TitleLog(), log::Level::Warn, "achievements not loaded from {}, {}", file_.string(), ec.message());
    }
    return;
  }
  if (size > kMaxFileBytes) {
    log::Write(TitleLog(), log::Level::Warn, "achievements not loaded from {}, the file has {} bytes, more than {}",
               file_.string(), size, kMaxFileBytes);
    return;
  }
  std::ifstream in(file_, std::ios::binary);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
    log::Write(TitleLog(), log::Level::Warn, "achievements not loaded from {}, it could not be read", file_.string());
    return;
  }
  int loaded = 0;
  std::lock_guard guard(lock_);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, blank), time = line.substr(blank + 1);
    std::uint64_t seconds = 0;
    const auto [rest, failed] = std::from_chars(time.data(), time.data() + time.size(), seconds);
    // The whole rest of the line must be a number: "12x", a sign, a second blank or a value beyond
    // 64 bits drops the line.
    if (failed != std::errc() || rest != time.data() + time.size()) continue;
    for (ui::Achievement& a : achievements_) {
      // When a name occurs twice, the first line wins and is counted once.
      if (a.internal_name != name || a.unlocked != 0) continue;
      a.unlocked = 1;
      a.unlock_time = seconds;
      ++loaded;
    }
  }
  log::Write(TitleLog(), log::Level::Info, "achievements loaded from {}: {} of {} unlocked", file_.string(), loaded,
             achievements_.size());
}

void DemoAchievements::Save() {
  if (file_.empty()) return;
  std::lock_guard saving(save_lock_);
  std::string text;
  {
    // lock_ covers only the building of the text; the write runs without it, so a slow disk does
    // not hold up ListAchievements.
    std::lock_guard guard(lock_);
    for (const ui::Achievement& a : achievements_) {
      if (a.unlocked != 0) text += fmt::format("{} {}\n", a.internal_name, a.unlock_time);
    }
  }
  // A failed write is only logged: the unlock stays in memory, and the next save writes the full
  // list again.
  if (Result<void> written = platform::WriteHostFile(file_, text); !written) {
    log::Write(TitleLog(), log::Level::Warn, "achievements not saved to {}, {}", file_.string(), written.error().message);
  }
}

DemoAchievements::~DemoAchievements() = default;

std::vector<ui::Achievement> DemoAchievements::ListAchievements() {
  std::lock_guard guard(lock_);
  return achievements_;
}

Result<std::vector<std::uint8_t>> DemoAchievements::GetIcon(std::uint32_t icon_id) {
  // Icon ids start at 1; without the test for 0 the unsigned icon_id - 1 would wrap.
  if (icon_id == 0 || icon_id > icons_.size()) return MakeError(ErrorCode::NotFound, fmt::format("no icon {}", icon_id));
  const std::vector<std::uint8_t>& png = icons_[icon_id - 1];
  if (png.empty()) return MakeError(ErrorCode::Unavailable, fmt::format("icon {} could not be encoded", icon_id));
  return png;
}

ScopeGuard DemoAchievements::SubscribeUnlocks(std::move_only_function<void(const ui::Achievement&)> listener) {
  std::lock_guard guard(notify_lock_);
  const std::uint64_t id = next_subscriber_++;
  subscribers_.push_back(Subscriber{id, std::move(listener)});
  // The guard keeps a pointer to this provider, so it must be reset or destroyed before the
  // provider is.
  return ScopeGuard([this, id] {
    // Waiting for the lock means no call of this listener is still running.
    std::lock_guard guard(notify_lock_);
    std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
  });
}

// The result tells only of the entry at index, not of a Completionist unlocked along with it. With
// 0 to 2 unlocked, Unlock(3) also unlocks 4, saves once and notifies twice, for 3 and then for 4.
bool DemoAchievements::Unlock(int index) {
  if (index < 0 || index >= kCount) return false;
  std::vector<ui::Achievement> unlocked;
  {
    std::lock_guard guard(lock_);
    // Test and change happen under one hold of lock_, so of two threads unlocking the same entry
    // just one gets true.
    auto unlock = [&](int i) {
      ui::Achievement& a = achievements_[static_cast<std::size_t>(i)];
      if (a.unlocked != 0) return false;
      a.unlocked = 1;
      a.unlock_time = static_cast<std::uint64_t>(std::time(nullptr));
      unlocked.push_back(a);
      return true;
    };
    if (!unlock(index)) return false;
    const bool others_done = std::all_of(achievements_.begin(), achievements_.begin() + kCompletionist,
                                         [](const ui::Achievement& a) { return a.unlocked != 0; });
    if (others_done) unlock(kCompletionist);
  }
  // lock_ must be released by now, since Save takes it again and a listener may call
  // ListAchievements.
  Save();
  for (const ui::Achievement& a : unlocked) {
    log::Write(TitleLog(), log::Level::Info, "achievement unlocked \"{}\" ({} points)", a.name, a.score);
    Notify(a);
  }
  return true;
}

void DemoAchievements::Notify(const ui::Achievement& achievement) {
  // Held for the whole round, so listeners run one at a time even when two threads unlock at once.
  std::lock_guard guard(notify_lock_);
  for (Subscriber& s : subscribers_) {
    // A failing listener must not keep the others from hearing of the unlock.
    try {
      s.listener(achievement);
    } catch (const std::exception& e) {
      log::Write(TitleLog(), log::Level::Error, "achievement listener failed, {}", e.what());
    } catch (...) {
      log::Write(TitleLog(), log::Level::Error, "achievement listener failed, unknown exception");
    }
  }
}

}  // namespace tov::demo
