#include "dialogs/prompt_dialog.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/log_categories.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tov/base/text_layout.h"

namespace tov::ui {
namespace {

constexpr std::uint32_t kDefaultMaxLength = 1024;

PromptResult Cancelled() { return PromptResult{true, 0, std::string()}; }

bool IsContinuationByte(char byte) noexcept { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// How much of `text` fits in `room` bytes without splitting a character: the cut
// moves back to the start of the character it would fall into. A character's first
// byte is at most three bytes before its last, so a longer run of continuation bytes
// (no UTF-8 to begin with) is cut where it stands.
std::size_t WholeCharactersIn(std::string_view text, std::size_t room) noexcept {
  if (text.size() <= room) return text.size();
  std::size_t cut = room;
  while (cut > 0 && room - cut < 3 && IsContinuationByte(text[cut])) --cut;
  return IsContinuationByte(text[cut]) ? room : cut;
}

// The longest input the field takes: the default for 0, and never more than the limit,
// whatever the caller asked (the buffer is allocated from it, and ImGui takes its size
// as an int).
std::uint32_t EffectiveMaxLength(std::uint32_t asked) {
  if (asked == 0) return kDefaultMaxLength;
  if (asked > kPromptMaxLengthLimit) {
    LogUi(log::Level::Debug, "prompt input limited to {} bytes, {} asked", kPromptMaxLengthLimit, asked);
    return kPromptMaxLengthLimit;
  }
  return asked;
}

// Whether a modal popup is on screen: open and drawn in this frame or the last one.
// Opening a prompt's popup at the root of ImGui's popup stack closes whatever is
// open there, so a prompt waits while another modal (an earlier prompt, mostly) is
// shown. A modal whose owner went away without closing it stays in the stack but
// stops counting once a frame passed without it.
bool ModalOnScreen() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    const ImGuiWindow* window = popup.Window;
    if (window != nullptr && (window->Flags & ImGuiWindowFlags_Modal) != 0 && (window->Active || window->WasActive)) {
      return true;
    }
  }
  return false;
}

}  // namespace

PromptDialog::PromptDialog(PromptRequest request, PromptCallback callback)
    : title_(std::move(request.title)),
      message_(std::move(request.message)),
      buttons_(std::move(request.buttons)),
      kind_(request.kind),
      default_text_(std::move(request.default_text)),
      max_length_(EffectiveMaxLength(request.max_length)),
      callback_(std::move(callback)) {
  request.title.clear();
  request.message.clear();
  request.buttons.clear();
  request.default_text.clear();

  if (title_.empty()) {
    if (kind_ == PromptKind::KeyboardInput && !message_.empty()) {
      title_ = std::move(message_);
      message_.clear();
    } else {
      title_ = kind_ == PromptKind::KeyboardInput ? "Keyboard Input" : "Message Box";
    }
  }

  if (kind_ == PromptKind::KeyboardInput) {
    const std::size_t size = static_cast<std::size_t>(max_length_) + 1;
    input_.assign(size, '\0');
    // Cut to leave the terminating zero in place, and only where a character starts:
    // the field and the answer taken from it stay UTF-8.
    const std::size_t copied = WholeCharactersIn(default_text_, size - 1);
    std::memcpy(input_.data(), default_text_.data(), copied);
  } else {
    labels_ = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
  }

  // The part after "###" makes the id unique to this dialog, so two prompts with the
  // same title never share a popup.
  popup_id_ = fmt::format("{}###prompt{}", text::VisualLayout(title_), reinterpret_cast<std::uintptr_t>(this));
}

PromptDialog::~PromptDialog() { Finish(Cancelled()); }

void PromptDialog::Finish(PromptResult result) {
  if (!callback_) return;
  // Moved out first: a callback that reaches this dialog again finds nothing to call.
  PromptCallback callback = std::move(callback_);
  callback_ = nullptr;
  callback(std::move(result));
}

bool PromptDialog::Draw(ImGuiIO&) {
  const bool first = !opened_;
  if (first) {
    // Prompts are shown one after another, in the order they came: the first one
    // drawn opens, later ones find its modal on screen and wait for their turn.
    if (ModalOnScreen()) return true;
    ImGui::OpenPopup(popup_id_.c_str());
    opened_ = true;
  }
  if (!ImGui::BeginPopupModal(popup_id_.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The popup went away without an answer.
    Finish(Cancelled());
    done_ = true;
    return false;
  }
  if (!message_.empty()) {
    // As it reads (right-to-left runs, joined Arabic); the answer field keeps typed order.
    const text::VisualText message(message_);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(message.begin(), message.end());
    ImGui::PopTextWrapPos();
  }
  if (first) ImGui::SetKeyboardFocusHere(0);
  if (kind_ == PromptKind::KeyboardInput) {
    DrawKeyboardInput();
  } else {
    DrawButtons();
  }
  // Escape answers as the cancel button does. Left to the text field alone, it
  // would only revert the field and leave the modal up with nothing active, so
  // the keyboard would reach nobody until a click.
  if (!done_ && ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
      ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    ImGui::CloseCurrentPopup();
    Finish(Cancelled());
    done_ = true;
  }
  ImGui::Spacing();
  ImGui::EndPopup();
  return !done_;
}

void PromptDialog::DrawButtons() {
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    if (i != 0) ImGui::SameLine();
    const std::string label = fmt::format("{}##{}", labels_[i], i);
    if (ImGui::Button(label.c_str(), ImVec2(0.0f, 0.0f))) {
      ImGui::CloseCurrentPopup();
      Finish(PromptResult{false, static_cast<std::int32_t>(i), std::string()});
      done_ = true;
      return;  // the remaining buttons are not drawn this frame
    }
  }
}

void PromptDialog::DrawKeyboardInput() {
  const bool entered =
      ImGui::InputText("##body", input_.data(), input_.size(), ImGuiInputTextFlags_EnterReturnsTrue, nullptr);
  const bool ok = ImGui::Button("OK", ImVec2(0.0f, 0.0f));
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel", ImVec2(0.0f, 0.0f));
  if (cancel) {
    ImGui::CloseCurrentPopup();
    Finish(Cancelled());
    done_ = true;
  } else if (entered || ok) {
    ImGui::CloseCurrentPopup();
    Finish(PromptResult{false, 0, std::string(input_.data())});
    done_ = true;
  }
}

}  // namespace tov::ui
