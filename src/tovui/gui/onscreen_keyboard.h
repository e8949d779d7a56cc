// The on-screen keyboard: text with a game controller alone. It comes up under the GUI
// when a text field starts taking text while the pad drives the GUI (the prompt's
// field, the console's line, the settings overlay's text and number fields), and goes
// when the field stops taking text.
//
// The field keeps the keyboard all along: the keyboard's window never takes ImGui's
// focus. While it is up, the pad is the keyboard's: the D-pad and the left stick move
// over its keys, South types the key, West deletes the character before the cursor,
// North types a space, Start is Enter, East cancels (Escape: the field lets go), the
// left shoulder switches to capitals and the right one to the page of symbols. Typed
// keys reach the field as characters and key events, as a real keyboard's would.
#pragma once

#include <cstdint>
#include <string>

#include "tov/hid/input.h"

struct ImGuiIO;

namespace tov::ui {

class OnScreenKeyboard {
 public:
  /// The pages of keys.
  enum class Page : std::uint8_t { Letters = 0, Capitals = 1, Symbols = 2 };
  /// The keys of the last row, after the characters.
  enum class Special : std::uint8_t { None = 0, Space, Backspace, Enter, Cancel, Shift, Symbols };

  /// Rows of character keys per page, and the row of special keys below them.
  static constexpr int kCharacterRows = 4;
  static constexpr int kColumns = 10;
  static constexpr int kSpecialKeys = 6;

  /// Follows the GUI: shows itself when text input starts while the pad drives the GUI,
  /// hides when text input ends. Called once per frame, after NewFrame.
  void Follow(bool text_input, bool pad_drives);
  /// Whether the keyboard is up.
  bool Visible() const noexcept { return visible_; }
  /// Takes a pad event while the keyboard is up: true when it was the keyboard's.
  bool OnPad(const hid::InputEvent& event, ImGuiIO& io);
  /// Draws the keyboard's window into the current frame, when it is up.
  void Draw(ImGuiIO& io);
  /// Takes the keyboard down and forgets its place.
  void Hide() noexcept;

  /// The key under the cursor: its text on the current page ("a", "Space", ...), empty
  /// for a place without a key.
  std::string Selected() const;
  /// The page in use.
  Page CurrentPage() const noexcept { return page_; }
  /// The character of a character key of a page (row 0..3, column 0..9), 0 for none.
  static char KeyAt(Page page, int row, int column) noexcept;

 private:
  void Move(int rows, int columns) noexcept;
  void Press(ImGuiIO& io);
  void Tap(ImGuiIO& io, int key);  // an ImGuiKey down and up

  bool visible_ = false;
  bool dismissed_ = false;  // cancelled while the same field still takes text
  Page page_ = Page::Letters;
  int row_ = 0;     // 0..kCharacterRows; kCharacterRows is the special row
  int column_ = 0;  // 0..kColumns-1, or 0..kSpecialKeys-1 on the special row
  // The left stick as a D-pad: a move when it crosses half way, none while it stays.
  bool stick_x_out_ = false;
  bool stick_y_out_ = false;
};

}  // namespace tov::ui
