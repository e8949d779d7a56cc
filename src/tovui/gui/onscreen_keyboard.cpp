// The on-screen keyboard (see onscreen_keyboard.h).
#include "gui/onscreen_keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"

namespace tov::ui {
namespace {

// Ten keys a row, a space for none. Capitals are the letters page with Shift.
constexpr const char* kLetters[OnScreenKeyboard::kCharacterRows] = {
    "1234567890",
    "qwertyuiop",
    "asdfghjkl'",
    "zxcvbnm,.-",
};
// Each row must be ten characters long, because KeyAt indexes it with columns 0 to 9. The trailing
// spaces pad the short rows and mark places without a key.
constexpr const char* kSymbols[OnScreenKeyboard::kCharacterRows] = {
    "!@#$%^&*()",
    "_=+[]{};:\"",
    "/\\|?<>`~  ",
    ",.'-      ",
};
constexpr const char* kSpecialLabels[OnScreenKeyboard::kSpecialKeys] = {"Space", "Backspace", "Enter",
                                                                         "Cancel", "Shift",    "Symbols"};
// Runs parallel to kSpecialLabels: one column index picks the label to draw and the action Press
// takes, so both arrays must change together.
constexpr OnScreenKeyboard::Special kSpecials[OnScreenKeyboard::kSpecialKeys] = {
    OnScreenKeyboard::Special::Space,  OnScreenKeyboard::Special::Backspace, OnScreenKeyboard::Special::Enter,
    OnScreenKeyboard::Special::Cancel, OnScreenKeyboard::Special::Shift,     OnScreenKeyboard::Special::Symbols};

}  // namespace

char OnScreenKeyboard::KeyAt(Page page, int row, int column) noexcept {
  if (row < 0 || row >= kCharacterRows || column < 0 || column >= kColumns) return 0;
  // Capitals has no table of its own: any page other than Symbols reads kLetters, and the case
  // change follows below.
  const char c = (page == Page::Symbols ? kSymbols : kLetters)[row][column];
  if (c == ' ') return 0;
  // Only a to z change, so digits and punctuation are the same on Letters and Capitals.
  if (page == Page::Capitals && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c;
}

// The keyboard opens only from the hidden state, so page and cursor survive from frame to frame
// while it is up. Once up, it stays even if pad_drives turns false; only the end of text input or
// a cancel takes it down.
void OnScreenKeyboard::Follow(bool text_input, bool pad_drives) {
  if (!text_input) {
    Hide();
    // A cancel holds until text input ends. Without this reset the keyboard would not come up for
    // the next field.
    dismissed_ = false;
    return;
  }
  if (!visible_ && pad_drives && !dismissed_) {
    visible_ = true;
    page_ = Page::Letters;
    // Row 1, column 0 is the q key on the Letters page.
    row_ = 1;
    column_ = 0;
  }
}

void OnScreenKeyboard::Hide() noexcept {
  visible_ = false;
  stick_x_out_ = stick_y_out_ = false;
}

std::string OnScreenKeyboard::Selected() const {
  if (row_ == kCharacterRows) return kSpecialLabels[column_];
  const char c = KeyAt(page_, row_, column_);
  return c != 0 ? std::string(1, c) : std::string();
}

void OnScreenKeyboard::Move(int rows, int columns) noexcept {
  const int row_count = kCharacterRows + 1;
  const int old_row = row_;
  // Adding row_count before the modulo wraps a step up from the top: from row 0, (0 - 1 + 5) % 5 =
  // 4, the special row.
  row_ = (row_ + rows + row_count) % row_count;
  // Between the rows of ten and the row of six, the column keeps its place across the width.
  if (old_row != row_ && (old_row == kCharacterRows || row_ == kCharacterRows)) {
    // Integer scaling, so a round trip can shift the column: 9 goes down to 9 * 6 / 10 = 5 and
    // comes back as 5 * 10 / 6 = 8.
    column_ = row_ == kCharacterRows ? column_ * kSpecialKeys / kColumns : column_ * kColumns / kSpecialKeys;
  }
  const int width = row_ == kCharacterRows ? kSpecialKeys : kColumns;
  // The remainder of a negative number is negative or zero in C++, hence the second modulo: column
  // 0 moved left on a row of ten gives (-1 + 10) % 10 = 9.
  column_ = ((column_ + columns) % width + width) % width;
}

void OnScreenKeyboard::Tap(ImGuiIO& io, int key) {
  io.AddKeyEvent(static_cast<ImGuiKey>(key), true);
  io.AddKeyEvent(static_cast<ImGuiKey>(key), false);
}

void OnScreenKeyboard::Press(ImGuiIO& io) {
  if (row_ < kCharacterRows) {
    // A place without a key can be selected, but pressing it types nothing.
    if (const char c = KeyAt(page_, row_, column_); c != 0) io.AddInputCharacter(static_cast<unsigned char>(c));
    return;
  }
  switch (kSpecials[column_]) {
    case Special::Space: io.AddInputCharacter(' '); break;
    case Special::Backspace: Tap(io, ImGuiKey_Backspace); break;
    case Special::Enter: Tap(io, ImGuiKey_Enter); break;
    case Special::Cancel:
      Tap(io, ImGuiKey_Escape);
      Hide();
      // Follow would otherwise bring the keyboard back up while the same field still reports text
      // input.
      dismissed_ = true;
      break;
    // From Symbols this goes to Capitals, and only from Capitals back to Letters.
    case Special::Shift: page_ = page_ == Page::Capitals ? Page::Letters : Page::Capitals; break;
    case Special::Symbols: page_ = page_ == Page::Symbols ? Page::Letters : Page::Symbols; break;
    case Special::None: break;
  }
}

bool OnScreenKeyboard::OnPad(const hid::InputEvent& event, ImGuiIO& io) {
  if (!visible_) return false;
  if (event.type == hid::InputEventType::PadAxis) {
    const float v = event.x;
    if (event.button == hid::kPadLeftX || event.button == hid::kPadLeftY) {
      bool& out = event.button == hid::kPadLeftX ? stick_x_out_ : stick_y_out_;
      const bool now_out = std::fabs(v) >= 0.5f;
      // Only the crossing moves: values of 0.6 and then 0.8 give one step, and the axis must
      // report less than half before it can step again. Positive Y moves down a row.
      if (now_out && !out) {
        if (event.button == hid::kPadLeftX) Move(0, v > 0 ? 1 : -1);
        else Move(v > 0 ? 1 : -1, 0);
      }
      out = now_out;
    }
    // Every axis is consumed while the keyboard is up, including those that move nothing.
    return true;
  }
  // Releases go on to ImGui: a button that went down before the keyboard came up (the one
  // that started the editing) must not stay down there.
  if (event.type != hid::InputEventType::PadButtonDown) return false;
  switch (event.button) {
    case hid::kPadDpadUp: Move(-1, 0); break;
    case hid::kPadDpadDown: Move(1, 0); break;
    case hid::kPadDpadLeft: Move(0, -1); break;
    case hid::kPadDpadRight: Move(0, 1); break;
    case hid::kPadSouth: Press(io); break;
    case hid::kPadWest: Tap(io, ImGuiKey_Backspace); break;
    case hid::kPadNorth: io.AddInputCharacter(' '); break;
    case hid::kPadStart: Tap(io, ImGuiKey_Enter); break;
    case hid::kPadEast:
      Tap(io, ImGuiKey_Escape);
      Hide();
      dismissed_ = true;
      break;
    case hid::kPadLeftShoulder: page_ = page_ == Page::Capitals ? Page::Letters : Page::Capitals; break;
    case hid::kPadRightShoulder: page_ = page_ == Page::Symbols ? Page::Letters : Page::Symbols; break;
    default: break;
  }
  return true;
}

void OnScreenKeyboard::Draw(ImGuiIO& io) {
  if (!visible_) return;
  const float key = ImGui::GetFrameHeight() * 1.6f;
  const ImGuiStyle& style = ImGui::GetStyle();
  constexpr const char* kLegend = "A type  X delete  Y space  Start enter  B cancel  LB capitals  RB symbols";
  // Wide enough for the legend and for every special key's label.
  float widest = 0.0f;
  for (const char* label : kSpecialLabels) widest = std::max(widest, ImGui::CalcTextSize(label).x);
  const float keys = std::max({kColumns * key + (kColumns - 1) * style.ItemSpacing.x, ImGui::CalcTextSize(kLegend).x,
                               kSpecialKeys * (widest + 2.0f * style.FramePadding.x) +
                                   (kSpecialKeys - 1) * style.ItemSpacing.x});
  const float width = keys + 2.0f * style.WindowPadding.x;
  // The rows of ten are centred in that width.
  const float indent = (keys - (kColumns * key + (kColumns - 1) * style.ItemSpacing.x)) * 0.5f;
  // The pivot (0.5, 1) anchors the window by its bottom centre, so it grows upwards. On a 1280 by
  // 720 display the anchor is at (640, 712).
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y - 8.0f), ImGuiCond_Always,
                          ImVec2(0.5f, 1.0f));
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
  // Never focused, never clicked: the field being typed into keeps the keyboard.
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                      ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMouseInputs |
                                      ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##onscreen_keyboard", nullptr, kFlags)) {
    // Raises the window in the drawing order without giving it focus.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    const ImVec4 selected = style.Colors[ImGuiCol_ButtonActive];
    for (int row = 0; row < kCharacterRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        if (column != 0) ImGui::SameLine();
        if (column == 0 && indent > 0.0f) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + indent);
        const char c = KeyAt(page_, row, column);
        const char text[2] = {c != 0 ? c : ' ', 0};
        const bool here = row == row_ && column == column_;
        if (here) ImGui::PushStyleColor(ImGuiCol_Button, selected);
        // Blank places share the label " ", so the ID comes from the position: row 2, column 3
        // gives 23.
        ImGui::PushID(row * kColumns + column);
        // The result is ignored because the window takes no mouse input; presses arrive through
        // OnPad.
        ImGui::Button(text, ImVec2(key, key));
        ImGui::PopID();
        if (here) ImGui::PopStyleColor();
      }
    }
    const float special = (width - 2.0f * style.WindowPadding.x - (kSpecialKeys - 1) * style.ItemSpacing.x) / kSpecialKeys;
    for (int column = 0; column < kSpecialKeys; ++column) {
      if (column != 0) ImGui::SameLine();
      const bool here = row_ == kCharacterRows && column == column_;
      const bool on = (kSpecials[column] == Special::Shift && page_ == Page::Capitals) ||
                      (kSpecials[column] == Special::Symbols && page_ == Page::Symbols);
      // The cursor's colour wins over the one that marks an active page.
      if (here || on) ImGui::PushStyleColor(ImGuiCol_Button, here ? selected : style.Colors[ImGuiCol_ButtonHovered]);
      ImGui::Button(kSpecialLabels[column], ImVec2(special, key));
      if (here || on) ImGui::PopStyleColor();
    }
    ImGui::TextDisabled("%s", kLegend);
  }
  // ImGui requires End even when Begin returns false.
  ImGui::End();
}

}  // namespace tov::ui
