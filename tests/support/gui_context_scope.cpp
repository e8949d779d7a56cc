/*
 * Swaps in a fresh Dear ImGui context and later restores the earlier one, so nested scopes must
 * end in reverse order.
 */
#include "gui_context_scope.h"

namespace tov::test {

ImGuiContextScope::ImGuiContextScope() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
  // `CreateContext` leaves an already current context current, so the switch has to be explicit.
  ImGui::SetCurrentContext(context_);
}

ImGuiContextScope::~ImGuiContextScope() {
  ImGui::DestroyContext(context_);
  ImGui::SetCurrentContext(previous_);
}

}  // namespace tov::test
