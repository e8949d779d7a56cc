// The prompt dialog: a modal popup that asks for a button (message box) or a line of
// text (keyboard input) and reports the answer through its callback exactly once,
// also when it goes away unanswered (its popup was closed, or the UI tore down).
//
// Several prompts on screen take turns: each waits, drawing nothing, until no other
// modal is shown, so an answer always belongs to the prompt the user saw. A keyboard
// input takes at most kPromptMaxLengthLimit bytes, whatever its request asked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tov/ui/dialog.h"

namespace tov::ui {

/// A prompt on screen; adopted by the GUI host, which draws and destroys it.
class PromptDialog final : public DialogBase {
 public:
  /// Takes the request's members and the callback (both left empty).
  PromptDialog(PromptRequest request, PromptCallback callback);
  /// Reports a cancellation if no answer was given.
  ~PromptDialog() override;
  PromptDialog(const PromptDialog&) = delete;
  PromptDialog& operator=(const PromptDialog&) = delete;

  /// Draws the popup (once no other modal is on screen); false once it is finished.
  bool Draw(ImGuiIO& io) override;
  /// Calls the callback with `result` if it was not called yet, then destroys it.
  void Finish(PromptResult result);

  /// The popup's id: the visible title, "###prompt" and this object's address.
  const std::string& PopupId() const noexcept { return popup_id_; }
  /// The title after defaulting.
  const std::string& Title() const noexcept { return title_; }
  /// The message after defaulting.
  const std::string& Message() const noexcept { return message_; }
  /// The size of the input buffer (keyboard input), 0 for a message box.
  std::size_t BufferSize() const noexcept { return input_.size(); }
  /// The text in the input buffer now, up to its first zero byte (keyboard input).
  std::string InputText() const { return input_.empty() ? std::string() : std::string(input_.data()); }
  /// The button labels drawn (message box).
  const std::vector<std::string>& Labels() const noexcept { return labels_; }

 private:
  void DrawButtons();
  void DrawKeyboardInput();

  std::string title_;
  std::string message_;
  std::vector<std::string> buttons_;
  PromptKind kind_;
  std::string default_text_;
  std::uint32_t max_length_;
  PromptCallback callback_;
  std::vector<std::string> labels_;
  std::vector<char> input_;
  std::string popup_id_;
  bool opened_ = false;
  bool done_ = false;
};

}  // namespace tov::ui
