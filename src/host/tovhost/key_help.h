// The caption's lines for the keys of the UI's overlays and of the host, as the user has
// them: read from the bind settings (scope "ui.bind", one per overlay with a key) of the
// settings registry, so that a rebound key shows under its new chord and an overlay added
// with a key shows at all. The host's own quit chord follows them.
//
// Threads: the UI thread, where the UI registers and unregisters its bind settings, so a
// setting read here cannot go away under the read.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tov/base/settings.h"
#include "tov/host/services.h"

namespace tov::demo {

/// The overlay and host keys of the caption.
class KeyHelp {
 public:
  /// Longest line in characters; more items go to the next line.
  static constexpr std::size_t kLineChars = 52;

  /// Reads `registry` (borrowed, outliving this); `host_keys` ("Ctrl+Q quit") closes the text.
  KeyHelp(ISettingsRegistry& registry, std::string host_keys);

  /// Reads the bind settings' current chords; true when the text changed.
  bool Refresh();
  /// Lines separated by '\n': "F3 debug  ` console  ...", then the host's keys.
  const std::string& Text() const noexcept { return text_; }

  /// What an overlay's key is called in the caption ("frametime": "frame times").
  static std::string Label(std::string_view short_name);

 private:
  // The chord text shown for a bind setting now: its text as a chord in the usual
  // spelling; when the text is no chord, the last one that was (the UI keeps that chord
  // too); empty when it is bound to nothing.
  std::string ShownChord(const SettingBase& setting);

  ISettingsRegistry& registry_;
  std::string host_keys_;
  std::vector<std::pair<std::string, std::string>> last_chords_;  // full name, chord text
  std::string text_;
};

}  // namespace tov::demo
