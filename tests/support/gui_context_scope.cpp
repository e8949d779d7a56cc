#include "gui_context_scope.h"

namespace tov::test {

ImGuiContextScope::ImGuiContextScope() : previous_(ImGui::GetCurrentContext()), context_(ImGui::CreateContext()) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().IniFilename = nullptr;  // a test leaves no imgui.ini in the folder it ran in
}

ImGuiContextScope::~ImGuiContextScope() {
  ImGui::DestroyContext(context_);
  ImGui::SetCurrentContext(previous_);
}

}  // namespace tov::test
