// The unlock notification: a small window at the bottom right that announces each
// unlocked achievement for 4.5 seconds, one after another, with its icon, the heading
// "Achievement Unlocked", its name and its score.
//
// The UI system makes one toast per attachment of a title (AttachTitle to DetachTitle or
// its teardown), feeds it the provider's unlock notifications and keeps it on the GUI
// host while it has something to show (HasContent). A notification's time starts at the
// first frame that shows it, so one that arrives while another is shown, or while no
// frames are drawn at all, is still shown in full later.
//
// Bounds. A title may report unlocks without end (a flood of them, or a name of
// megabytes), so the queue is bounded in count and in bytes: it holds at most
// kQueueLength notifications, each with only what the toast shows (the name cut to
// kNameBytes at a character's start; the descriptions, which it never shows, left out).
// A notification that finds the queue full is counted on the last one queued instead,
// and that one says "and N more" when its turn comes: a flood shows for at most
// kQueueLength x 4.5 seconds, in the order it came.
//
// Threads. OnUnlocked may be called on any thread (the provider's); Draw runs on the UI
// thread. `lock` guards the queue and is held only to take notifications in, drop the
// expired ones and copy the front one, never while drawing. The icon cache belongs to
// the UI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

#include "dialogs/overlay_registry.h"
#include "overlays/achievement_icons.h"
#include "tov/ui/dialog.h"
#include "tov/ui/title.h"

namespace tov::ui {

/// A dialog that receives unlock notifications.
class AchievementNotificationDialog : public DialogBase {
 public:
  bool Draw(ImGuiIO& io) override = 0;
  /// One unlock notification; any thread.
  virtual void OnUnlocked(const Achievement& achievement) = 0;
};

/// One notification of the toast's queue.
struct ToastEntry {
  Achievement achievement;      ///< the toast's own copy
  std::int64_t queued_ns = 0;   ///< when OnUnlocked took it (monotonic clock)
  std::int64_t shown_ns = 0;    ///< when the first frame showed it
  bool started = false;         ///< a frame has shown it
  std::uint64_t more = 0;       ///< notifications after it that found the queue full
};

/// The toast itself.
class AchievementToastDialog final : public AchievementNotificationDialog {
 public:
  /// How long each notification is shown, in seconds.
  static constexpr float kShowSeconds = 4.5f;
  /// Its fade-in at the start, in seconds.
  static constexpr float kFadeInSeconds = 0.3f;
  /// Its fade-out at the end, in seconds.
  static constexpr float kFadeOutSeconds = 0.5f;
  /// The most notifications queued (waiting or shown).
  static constexpr std::size_t kQueueLength = 8;
  /// The most bytes of a name kept: far more than the toast's width shows.
  static constexpr std::size_t kNameBytes = 256;

  /// A toast reading its style from the context's UI system and its icons from the
  /// provider the context points at now (read once).
  explicit AchievementToastDialog(OverlayContext& context);
  /// Drops the waiting notifications unseen and frees the icons.
  ~AchievementToastDialog() override;

  /// Shows the front notification, dropping the ones whose time is up; always true (the
  /// UI system, not the toast, decides when it leaves the screen).
  bool Draw(ImGuiIO& io) override;
  /// True while a notification waits or is shown.
  bool HasContent() override;
  /// Queues a copy of what the toast shows of `achievement`, or counts it on the last
  /// one queued when the queue is full; any thread.
  void OnUnlocked(const Achievement& achievement) override;

  IUISystem* ui_system;        ///< borrowed; source of the style
  std::mutex lock;             ///< guards queue
  std::deque<ToastEntry> queue;  ///< waiting or shown notifications, oldest first
  IconCache icons;             ///< textures of the shown icons
};

}  // namespace tov::ui
