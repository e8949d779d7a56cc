// A scripted achievement provider for tests and benchmarks, and PNG images to feed it.
//
// The provider holds a list of achievements and a table of icon answers, counts every
// icon request per id, and can be told to throw. Its unlock notifications follow the
// contract the UI relies on: a listener is called on the thread that reports the
// unlock, under the provider's notification lock, and resetting a subscription's guard
// waits for a call in progress, so no listener runs once its guard has been reset.
#pragma once

#include <stb_image_write.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tov/base/error.h"
#include "tov/base/scope_guard.h"
#include "tov/ui/title.h"

namespace tov::test {

/// An RGBA colour of a test image.
struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

/// `pixels` (rows of `width` pixels of `channels` bytes) as a PNG image.
inline std::vector<std::uint8_t> EncodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
  std::vector<std::uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
      },
      &png, width, height, channels, pixels.data(), width * channels);
  return png;
}

/// A `width` x `height` PNG image filled with one colour.
inline std::vector<std::uint8_t> SolidPng(int width, int height, Rgba colour) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = colour.r;
    pixels[i + 1] = colour.g;
    pixels[i + 2] = colour.b;
    pixels[i + 3] = colour.a;
  }
  return EncodePng(width, height, 4, pixels);
}

/// The PNG signature and an IHDR chunk claiming `width` x `height` pixels of 8-bit
/// RGBA, and nothing else: what a decoder sees first of an image of that size.
inline std::vector<std::uint8_t> PngHeaderClaiming(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  png.insert(png.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  png.insert(png.end(), {0, 0, 0, 0});     // the CRC (the decoder does not check it)
  return png;
}

/// An achievement with the fields the UI reads.
inline ui::Achievement MakeAchievement(std::uint64_t id, std::string name, std::int32_t score, bool unlocked = false,
                                       std::uint32_t icon_id = 0) {
  ui::Achievement a;
  a.id = id;
  a.name = std::move(name);
  a.description = a.name + " done";
  a.locked_description = a.name + " to do";
  a.icon_id = icon_id;
  a.score = score;
  a.unlocked = unlocked ? 1 : 0;
  return a;
}

/// The scripted provider.
class FakeAchievementProvider final : public ui::IAchievementProvider {
 public:
  using Listener = std::move_only_function<void(const ui::Achievement&)>;

  std::vector<ui::Achievement> ListAchievements() override {
    list_calls.fetch_add(1);
    if (throw_on_list.load()) throw std::runtime_error("the list is broken");
    std::lock_guard guard(lock_);
    return list_;
  }

  Result<std::vector<std::uint8_t>> GetIcon(std::uint32_t icon_id) override {
    icon_calls_running.fetch_add(1);
    struct Leave {
      std::atomic<int>& running;
      ~Leave() { running.fetch_sub(1); }
    } leave{icon_calls_running};
    {
      std::unique_lock hold(hold_lock_);
      ++held_calls_;
      hold_changed_.notify_all();
      hold_changed_.wait_for(hold, std::chrono::seconds(10), [&] { return !holding_; });
      --held_calls_;
    }
    std::lock_guard guard(lock_);
    icon_thread_ = std::this_thread::get_id();
    ++requests_[icon_id];
    if (throw_on_icon.load()) throw std::runtime_error("the icon is broken");
    auto found = icons_.find(icon_id);
    if (found == icons_.end()) return MakeError(ErrorCode::NotFound, "no such icon");
    return found->second;
  }

  ScopeGuard SubscribeUnlocks(Listener listener) override {
    std::lock_guard guard(notify_lock_);
    const std::uint64_t id = next_subscriber_++;
    subscribers_.push_back({id, std::move(listener)});
    return ScopeGuard([this, id] {
      std::lock_guard reset(notify_lock_);
      std::erase_if(subscribers_, [id](const Subscriber& s) { return s.id == id; });
    });
  }

  /// Replaces the list.
  void SetList(std::vector<ui::Achievement> list) {
    std::lock_guard guard(lock_);
    list_ = std::move(list);
  }
  /// Sets the bytes GetIcon hands out for `icon_id` (unset ids answer NotFound).
  void SetIcon(std::uint32_t icon_id, std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(lock_);
    icons_[icon_id] = std::move(bytes);
  }
  /// Marks the listed achievement with `id` unlocked and tells the subscribers, on this thread.
  void Unlock(std::uint64_t id) {
    ui::Achievement unlocked;
    {
      std::lock_guard guard(lock_);
      for (ui::Achievement& a : list_) {
        if (a.id == id) {
          a.unlocked = 1;
          unlocked = a;
        }
      }
    }
    Notify(unlocked);
  }
  /// Tells the subscribers of `achievement`, on this thread; how many were told.
  int Notify(const ui::Achievement& achievement) {
    std::lock_guard guard(notify_lock_);
    for (Subscriber& s : subscribers_) s.listener(achievement);
    return static_cast<int>(subscribers_.size());
  }

  /// How often `icon_id` was asked for.
  int IconRequests(std::uint32_t icon_id) const {
    std::lock_guard guard(lock_);
    auto found = requests_.find(icon_id);
    return found == requests_.end() ? 0 : found->second;
  }
  /// How many icon requests there were, over all ids.
  int TotalIconRequests() const {
    std::lock_guard guard(lock_);
    int total = 0;
    for (const auto& [id, count] : requests_) total += count;
    return total;
  }
  /// Subscriptions not yet ended.
  std::size_t Subscribers() const {
    std::lock_guard guard(notify_lock_);
    return subscribers_.size();
  }

  /// While set, GetIcon waits (at most 10 s) until it is cleared again, as a provider
  /// whose icons take long does.
  void HoldIcons(bool hold) {
    std::lock_guard guard(hold_lock_);
    holding_ = hold;
    hold_changed_.notify_all();
  }
  /// Waits (at most `limit`) until a GetIcon call is held; whether one is.
  bool WaitForHeldCall(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock guard(hold_lock_);
    return hold_changed_.wait_for(guard, limit, [&] { return held_calls_ > 0; });
  }
  /// GetIcon calls running now.
  int IconCallsRunning() const { return icon_calls_running.load(); }
  /// The thread of the last GetIcon call.
  std::thread::id LastIconThread() const {
    std::lock_guard guard(lock_);
    return icon_thread_;
  }

  std::atomic<bool> throw_on_list{false};  ///< ListAchievements throws
  std::atomic<bool> throw_on_icon{false};  ///< GetIcon throws
  std::atomic<int> list_calls{0};          ///< ListAchievements calls

 private:
  struct Subscriber {
    std::uint64_t id;
    Listener listener;
  };
  mutable std::mutex lock_;
  std::vector<ui::Achievement> list_;
  std::map<std::uint32_t, std::vector<std::uint8_t>> icons_;
  std::map<std::uint32_t, int> requests_;
  std::thread::id icon_thread_;
  std::atomic<int> icon_calls_running{0};
  std::mutex hold_lock_;
  std::condition_variable hold_changed_;
  bool holding_ = false;
  int held_calls_ = 0;
  mutable std::mutex notify_lock_;
  std::vector<Subscriber> subscribers_;
  std::uint64_t next_subscriber_ = 1;
};

}  // namespace tov::test
