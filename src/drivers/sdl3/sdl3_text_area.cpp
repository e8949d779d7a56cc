// The SDL3 UI driver's text-input area: where the focused text field's caret
// is, so that an input method (IBus, Fcitx) opens its candidate window next
// to it rather than in a corner of the screen.
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_rect.h>

#include "sdl3_driver_impl.h"

namespace tov::drivers::sdl3 {

void Sdl3Driver::SetTextInputArea(const ui::TextInputRect& area, std::int32_t cursor) {
  if (!WindowUsable()) return;
  // The module speaks in window pixels; SDL places the area in window
  // coordinates, which differ from pixels on a high-density display.
  const SDL_Rect rect{ToPoints(area.x), ToPoints(area.y), ToPoints(area.width), ToPoints(area.height)};
  if (!SDL_SetTextInputArea(window_, &rect, ToPoints(cursor))) {
    log::Write(DriverLog(), log::Level::Debug, "the text-input area was not set: {}", SDL_GetError());
  }
}

}  // namespace tov::drivers::sdl3
