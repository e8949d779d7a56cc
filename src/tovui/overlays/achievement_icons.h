// Achievement icons as Dear ImGui user textures, one cache per dialog that shows them.
//
// Fetching. The provider is the title's code, and its GetIcon may take as long as it
// likes, so it is never called inside a frame: the first request for an icon queues a
// fetch on the base library's background thread (tov::BackgroundJobs), which asks the
// provider and decodes the bytes with DecodeIcon (achievement_icon_decode.h, which
// refuses anything but a bounded PNG image). Until the fetch has finished the icon is
// shown as none; a later frame that asks for it turns the pixels into a texture. A
// provider error, an empty vector or a refused image leaves the icon out, and the cache
// remembers the failure, so a broken icon costs one request per cache, not one per frame.
//
// The fetches of one attachment of a title go through one IconFetchLane, which the UI
// system closes and waits for when the title detaches (or the UI stops), before it lets
// go of the provider: no fetch calls a provider once DetachTitle has returned. A cache
// that is given no lane makes one of its own and waits for it when it goes.
//
// Bounds. A cache holds at most kIconCacheBytes of pixels and kIconCacheEntries icon
// ids (failures included), and at most kIconFetchesInFlight fetches wait or run at
// once. What does not fit pushes out the icons used longest ago, never one drawn in this
// frame or the last (a presenter may be drawing that one, and the rows in view need
// it). A fetch for an icon that went out of view before it ran is not made.
//
// Textures. Each icon is an RGBA32 ImTextureData registered as a user texture of the
// GUI context that was current when it was made (the GUI host's, inside a frame). The
// renderer backend uploads it from the texture requests of the draw data, and frees its
// copy once the texture is no longer listed. The cache unregisters its textures from
// that same context when it goes, so it must go before the context does, and not while
// a renderer still reads the draw data of a frame that showed them (the UI system
// destroys caches on its UI thread between renders).
//
// Threads: the cache, UI thread only; a lane, any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "imgui.h"
#include "overlays/achievement_icon_decode.h"
#include "tov/base/background.h"
#include "tov/base/error.h"
#include "tov/ui/title.h"

namespace tov::ui {

/// Pixels one cache keeps at most: 32 icons of the largest size accepted, far more than
/// a screen of rows shows at 44 pixels each.
inline constexpr std::size_t kIconCacheBytes = std::size_t{32} << 20;
/// Icon ids one cache remembers at most, textures and failures together.
inline constexpr std::size_t kIconCacheEntries = 1024;
/// Fetches of one cache that may wait or run at once.
inline constexpr std::size_t kIconFetchesInFlight = 8;

/// Where the icons of one attachment of a title are fetched: its provider, called only
/// from the background jobs of this lane. Shared by the caches of that attachment.
class IconFetchLane {
 public:
  /// A lane calling `provider` (borrowed, not null).
  explicit IconFetchLane(IAchievementProvider* provider) noexcept : provider_(provider) {}
  /// Closes the lane and waits for a running fetch.
  ~IconFetchLane() = default;

  /// The provider the fetches call.
  IAchievementProvider* provider() const noexcept { return provider_; }
  /// Queues a fetch; false once the lane is closed. Any thread.
  bool Submit(std::move_only_function<void()> fetch) { return jobs_.Submit(std::move(fetch)); }
  /// Takes no more fetches and drops the queued ones. Any thread.
  void Close() noexcept { jobs_.Close(); }
  /// Returns once no fetch runs; after Close, the provider is not called again. Any thread.
  void Wait() noexcept { jobs_.Wait(); }

 private:
  IAchievementProvider* provider_;
  BackgroundJobs jobs_;
};

/// One fetch of one icon, shared by the cache and the job that makes it.
struct IconFetch {
  std::uint32_t icon_id = 0;
  std::atomic<bool> wanted{true};  ///< cleared when nobody waits for it any more
  std::atomic<bool> done{false};   ///< set last by the job; `icon` is the job's until then
  Result<DecodedIcon> icon = MakeError(ErrorCode::Unknown, "not fetched");
};

/// One icon id the cache knows.
struct IconEntry {
  std::unique_ptr<ImTextureData> texture;  ///< null while fetching, and for a failure
  std::shared_ptr<IconFetch> fetch;        ///< the fetch under way, if any
  int used = 0;                            ///< the GUI frame that last asked for it
};

/// The textures of one provider's icons.
class IconCache {
 public:
  /// A cache asking `icon_provider` (borrowed, may be null) for images through `lane`,
  /// which must call the same provider; without a lane the cache makes its own.
  explicit IconCache(IAchievementProvider* icon_provider, std::shared_ptr<IconFetchLane> lane = nullptr);
  /// Unregisters every texture from the context it was registered with, then frees them.
  ~IconCache();
  IconCache(const IconCache&) = delete;
  IconCache& operator=(const IconCache&) = delete;

  /// The achievement's icon texture, or null while it has none, is being fetched or
  /// cannot be had. The first call for an icon id queues its fetch; a call in a later
  /// frame finds what the fetch got. Call it inside a GUI frame, with the GUI context
  /// current (the texture is registered there).
  ImTextureData* GetIcon(const Achievement& achievement);

  /// Textures made so far and kept (failures and fetches not counted).
  std::size_t TextureCount() const noexcept;
  /// Bytes of pixels the kept textures hold.
  std::size_t TextureBytes() const noexcept { return bytes_; }
  /// Fetches queued or running.
  std::size_t FetchesInFlight() const noexcept { return in_flight_.size(); }
  /// The lane the fetches go through (null without a provider).
  const std::shared_ptr<IconFetchLane>& Lane() const noexcept { return lane_; }

  IAchievementProvider* provider;  ///< borrowed; where the images come from
  /// By icon id in decimal: what the cache knows of that icon.
  std::unordered_map<std::string, IconEntry> textures;

 private:
  void Collect(int frame);
  bool MakeRoom(std::size_t bytes, std::size_t entries, int frame);
  void Forget(std::unordered_map<std::string, IconEntry>::iterator entry);
  ImTextureData* MakeTexture(IconEntry& entry, std::uint32_t icon_id, DecodedIcon& icon, int frame);

  std::shared_ptr<IconFetchLane> lane_;
  std::vector<std::shared_ptr<IconFetch>> in_flight_;  // queued or running, wanted or not
  std::size_t bytes_ = 0;
  int frame_ = -1;                   // the GUI frame the last call was in
  ImGuiContext* context_ = nullptr;  // where the textures are registered
};

}  // namespace tov::ui
