// One step of a teardown: whatever it throws is logged and the teardown goes on, so a
// broken step never leaves a window open, a driver half released or a GUI context
// behind. Used wherever the module takes something down step by step (the UI system's
// window teardown, the GUI host's closing).
#pragma once

#include <exception>

#include "base/log_categories.h"

namespace tov::ui {

/// Runs `step`; an exception is logged at error as "teardown step failed, {}" (or
/// "teardown step failed, unknown exception") and goes no further.
template <class Step>
void RunTeardownStep(Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& error) {
    LogUi(log::Level::Error, "teardown step failed, {}", error.what());
  } catch (...) {
    LogUi(log::Level::Error, "teardown step failed, unknown exception");
  }
}

}  // namespace tov::ui
