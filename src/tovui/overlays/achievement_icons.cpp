// Achievement icons: the per-provider texture cache and its fetches.
#include "overlays/achievement_icons.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log_categories.h"
#include "gui/gui_host.h"
#include "imgui_internal.h"

namespace tov::ui {

using log::Level;

namespace {

std::string KeyOf(std::uint32_t icon_id) {
  char digits[16];
  const std::to_chars_result printed = std::to_chars(digits, digits + sizeof digits, icon_id);
  return std::string(digits, printed.ptr);  // short enough to stay inside the string: no allocation
}

// On the background thread: asks the provider for the icon's bytes and decodes them.
// A provider that throws is treated like one that reports an error. What went wrong
// is logged on the UI thread, when the cache collects the fetch.
void RunFetch(IconFetch& fetch, IAchievementProvider* provider) {
  if (fetch.wanted.load()) {
    Result<std::vector<std::uint8_t>> bytes = MakeError(ErrorCode::Unknown, "no answer");
    try {
      bytes = provider->GetIcon(fetch.icon_id);
    } catch (const std::exception& error) {
      bytes = MakeError(ErrorCode::Unknown, error.what());
    } catch (...) {
      bytes = MakeError(ErrorCode::Unknown, "unknown exception");
    }
    if (bytes) {
      fetch.icon = DecodeIcon(*bytes);
    } else {
      fetch.icon = std::unexpected(std::move(bytes.error()));
    }
  }
  fetch.done.store(true, std::memory_order_release);
}

std::size_t BytesOf(const ImTextureData& texture) {
  return static_cast<std::size_t>(texture.Width) * static_cast<std::size_t>(texture.Height) * 4u;
}

}  // namespace

IconCache::IconCache(IAchievementProvider* icon_provider, std::shared_ptr<IconFetchLane> lane)
    : provider(icon_provider), lane_(std::move(lane)) {
  if (provider == nullptr) {
    lane_.reset();
  } else if (!lane_) {
    lane_ = std::make_shared<IconFetchLane>(provider);
  }
}

ImTextureData* IconCache::GetIcon(const Achievement& achievement) {
  if (achievement.icon_id == 0) return nullptr;
  ImGuiContext* current = ImGui::GetCurrentContext();
  if (current == nullptr) return nullptr;
  if (context_ == nullptr) context_ = current;
  // All of a cache's textures live in one context (the GUI host's); a texture drawn in
  // another context would have no renderer to upload it.
  if (current != context_) return nullptr;
  const int frame = ImGui::GetFrameCount();
  if (frame != frame_) {
    frame_ = frame;
    Collect(frame);
  }

  std::string key = KeyOf(achievement.icon_id);
  if (auto found = textures.find(key); found != textures.end()) {
    found->second.used = frame;
    return found->second.texture.get();
  }
  if (!lane_) {
    // No provider: the failure is remembered like any other.
    if (MakeRoom(0, 1, frame)) textures.emplace(std::move(key), IconEntry{nullptr, nullptr, frame});
    return nullptr;
  }
  // Too many fetches under way: the icon is asked for again in a later frame.
  if (in_flight_.size() >= kIconFetchesInFlight || !MakeRoom(0, 1, frame)) return nullptr;
  auto fetch = std::make_shared<IconFetch>();
  fetch->icon_id = achievement.icon_id;
  const bool queued = lane_->Submit([fetch, icon_provider = lane_->provider()] { RunFetch(*fetch, icon_provider); });
  if (queued) in_flight_.push_back(fetch);
  // A lane that takes no more fetches belongs to a title that is leaving: no icon.
  textures.emplace(std::move(key), IconEntry{nullptr, queued ? std::move(fetch) : nullptr, frame});
  return nullptr;
}

// Once a frame: fetches that finished become textures, and fetches of icons that left
// the view (not asked for in this frame or the last) are called off.
void IconCache::Collect(int frame) {
  for (auto it = in_flight_.begin(); it != in_flight_.end();) {
    IconFetch& fetch = **it;
    auto entry = textures.find(KeyOf(fetch.icon_id));
    const bool waited_for = entry != textures.end() && entry->second.fetch.get() == &fetch;
    if (!fetch.done.load(std::memory_order_acquire)) {
      if (waited_for && entry->second.used < frame - 1) {
        fetch.wanted.store(false);
        textures.erase(entry);  // asked for again when it comes back into view
      } else if (!waited_for) {
        fetch.wanted.store(false);
      }
      ++it;
      continue;
    }
    if (waited_for) {
      IconEntry& found = entry->second;
      found.fetch.reset();
      if (!fetch.icon) {
        LogUi(Level::Debug, "icon {} not shown, {}", fetch.icon_id, fetch.icon.error().message);
      } else if (found.used < frame - 1) {
        textures.erase(entry);  // out of view: no texture for it now
      } else {
        MakeTexture(found, fetch.icon_id, *fetch.icon, frame);
      }
    }
    it = in_flight_.erase(it);  // the job has let go of it
  }
}

ImTextureData* IconCache::MakeTexture(IconEntry& entry, std::uint32_t icon_id, DecodedIcon& icon, int frame) {
  const std::size_t bytes = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4u;
  if (!MakeRoom(bytes, 0, frame)) {
    // Every icon kept is in view: this one stays out (remembered like a failure, until
    // it is pushed out in turn).
    LogUi(Level::Debug, "icon {} not shown, the icon cache is full", icon_id);
    return nullptr;
  }
  auto texture = std::make_unique<ImTextureData>();
  texture->Create(ImTextureFormat_RGBA32, icon.width, icon.height);
  std::memcpy(texture->GetPixels(), icon.pixels.get(), static_cast<std::size_t>(texture->GetSizeInBytes()));
  texture->UseColors = true;
  ImGui::RegisterUserTexture(texture.get());
  bytes_ += BytesOf(*texture);
  entry.texture = std::move(texture);
  return entry.texture.get();
}

// Makes room for `bytes` more pixels and `entries` more ids by forgetting the icons
// asked for longest ago, of those not asked for in this frame or the last. False when
// that is not enough.
bool IconCache::MakeRoom(std::size_t bytes, std::size_t entries, int frame) {
  while (bytes_ + bytes > kIconCacheBytes || textures.size() + entries > kIconCacheEntries) {
    auto victim = textures.end();
    for (auto it = textures.begin(); it != textures.end(); ++it) {
      if (it->second.used >= frame - 1) continue;
      if (victim == textures.end() || it->second.used < victim->second.used) victim = it;
    }
    if (victim == textures.end()) return false;
    Forget(victim);
  }
  return true;
}

void IconCache::Forget(std::unordered_map<std::string, IconEntry>::iterator entry) {
  if (entry->second.texture) {
    // Not in this frame's draw lists nor the last one's: unlisted from now on, and the
    // renderer frees its copy.
    ImGui::UnregisterUserTexture(entry->second.texture.get());
    bytes_ -= BytesOf(*entry->second.texture);
  }
  if (entry->second.fetch) entry->second.fetch->wanted.store(false);
  textures.erase(entry);
}

std::size_t IconCache::TextureCount() const noexcept {
  std::size_t count = 0;
  for (const auto& [key, entry] : textures) {
    if (entry.texture) ++count;
  }
  return count;
}

IconCache::~IconCache() {
  for (const std::shared_ptr<IconFetch>& fetch : in_flight_) fetch->wanted.store(false);
  // The textures are unregistered from the context they were registered with, which
  // need not be current now (a title detaches between frames).
  if (context_ != nullptr) {
    ScopedGuiContext current(context_);
    for (auto& [key, entry] : textures) {
      if (entry.texture) ImGui::UnregisterUserTexture(entry.texture.get());
    }
  }
  textures.clear();  // ImTextureData's destructor frees the pixels
  // A lane of its own is closed and waited for here, with the last reference to it; a
  // shared one is the UI system's to close.
  lane_.reset();
}

}  // namespace tov::ui
