// What a running title gives the UI: achievements and the draw sink of
// its presenter.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/export.h"
#include "tov/base/interface.h"
#include "tov/base/scope_guard.h"

struct ImDrawData;

namespace tov::ui {

/// One achievement of a title, copied by value.
struct Achievement {
  std::uint64_t id = 0;             ///< identifier; low 32 bits are a GUI id
  std::string name;                 ///< shown name
  std::string description;          ///< shown once unlocked
  std::string locked_description;   ///< shown while locked
  std::string internal_name;        ///< the provider's own key
  std::uint32_t icon_id = 0;        ///< image id; 0: no icon
  std::int32_t score = 0;           ///< points
  std::uint32_t flags = 0;          ///< provider-defined
  std::uint8_t unlocked = 0;        ///< 1 when unlocked
  std::uint64_t unlock_time = 0;    ///< provider-defined time of the unlock
};

/// A title's achievements. The UI borrows it between AttachTitle and
/// DetachTitle: no call of it is made or still running once DetachTitle (or
/// the UI's Stop) has returned.
class TOV_BASE_API IAchievementProvider : public IInterface {
 public:
  ~IAchievementProvider() override;
  /// Every achievement, in the title's order. Threads: called on the UI thread.
  virtual std::vector<Achievement> ListAchievements() = 0;                       // 2
  /// An icon as an encoded PNG image. Threads: called on the base library's
  /// background thread (never inside a frame, as it may take long), one call at
  /// a time, while ListAchievements may run on the UI thread.
  virtual Result<std::vector<std::uint8_t>> GetIcon(std::uint32_t icon_id) = 0;  // 3
  /// Calls `listener` with each unlock until the guard is reset. Threads:
  /// called on the UI thread; the listener may be called on any thread.
  virtual ScopeGuard SubscribeUnlocks(std::move_only_function<void(const Achievement&)> listener) = 0;  // 4
};

/// 16 bytes describing the running title; the host's layout.
struct TitleDescription {
  std::uint8_t bytes[16] = {};  ///< opaque to the UI
};
static_assert(sizeof(TitleDescription) == 16);

/// The presenter's sink for the overlays' draw data.
class TOV_BASE_API IUIDrawSink {
 public:
  virtual ~IUIDrawSink();
  /// Draws Dear ImGui's draw data (valid until this returns). Threads: called
  /// on the thread that called RenderOverlays, one call at a time.
  virtual void SubmitDrawData(ImDrawData* draw_data) = 0;                        // 2
};

}  // namespace tov::ui
