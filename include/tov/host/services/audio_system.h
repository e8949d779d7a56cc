// AudioSystem: an audio system without output that records what it is told.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "tov/base/export.h"
#include "tov/host/services.h"

namespace tov::host {

/// "tov::apu::IAudioSystem" version 1: an audio system without output ("null")
/// that records what it is told.
class TOV_HOST_API AudioSystem final : public apu::IAudioSystem {
 public:
  /// Volume 1, not muted, not focused.
  AudioSystem();
  ~AudioSystem() override;
  std::string_view GetName() const override;
  std::uint32_t GetSampleRate() const override;
  std::uint32_t GetChannelCount() const override;
  /// Clamped to 0..1; a value that is not a number is ignored.
  void SetMasterVolume(float volume) override;
  float GetMasterVolume() const override;
  void SetMuted(bool muted) override;
  bool IsMuted() const override;
  void SetFocused(bool focused) override;
  bool IsFocused() const override;
  /// Every focus value it was told, in order.
  std::vector<bool> GetFocusHistory() const;

 private:
  mutable std::mutex lock_;
  float volume_ = 1.0f;
  bool muted_ = false;
  bool focused_ = false;
  std::vector<bool> focus_history_;
};

}  // namespace tov::host
