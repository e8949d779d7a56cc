#include "dialogs/prompt_dialog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "imgui.h"

namespace tov::ui {
namespace {

constexpr std::uint32_t kDefaultMaxLength = 1024;

PromptResult Cancelled() { return PromptResult{true, 0, std::string()}; }

}  // namespace

PromptDialog::PromptDialog(PromptRequest request, PromptCallback callback)
    : title_(std::move(request.title)),
      message_(std::move(request.message)),
      buttons_(std::move(request.buttons)),
      kind_(request.kind),
      default_text_(std::move(request.default_text)),
      max_length_(request.max_length),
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
    const std::size_t size = (max_length_ != 0 ? static_cast<std::size_t>(max_length_) : kDefaultMaxLength) + 1;
    input_.assign(size, '\0');
    // Cut to leave the terminating zero in place.
    const std::size_t copied = std::min(default_text_.size(), size - 1);
    std::memcpy(input_.data(), default_text_.data(), copied);
  } else {
    labels_ = buttons_.empty() ? std::vector<std::string>{"OK"} : buttons_;
  }

  // The part after "###" makes the id unique to this dialog, so two prompts with the
  // same title never share a popup.
  popup_id_ = fmt::format("{}###prompt{}", title_, reinterpret_cast<std::uintptr_t>(this));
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
    ImGui::OpenPopup(popup_id_.c_str());
    opened_ = true;
  }
  if (!ImGui::BeginPopupModal(popup_id_.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The popup went away without an answer.
    Finish(Cancelled());
    done_ = true;
    return false;
  }
  if (!message_.empty()) ImGui::TextWrapped("%s", message_.c_str());
  if (first) ImGui::SetKeyboardFocusHere(0);
  if (kind_ == PromptKind::KeyboardInput) {
    DrawKeyboardInput();
  } else {
    DrawButtons();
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
