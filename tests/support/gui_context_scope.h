// A Dear ImGui context of a test's own.
#pragma once

#include <gtest/gtest.h>

#include "imgui.h"

namespace tov::test {

/// Creates a Dear ImGui context and makes it current; on destruction destroys it and makes
/// the context that was current before current again.
class ImGuiContextScope {
 public:
  ImGuiContextScope();
  ~ImGuiContextScope();
  ImGuiContextScope(const ImGuiContextScope&) = delete;
  ImGuiContextScope& operator=(const ImGuiContextScope&) = delete;

  /// The context it created.
  ImGuiContext* Get() const noexcept { return context_; }

 private:
  ImGuiContext* previous_;
  ImGuiContext* context_;
};

/// A fixture whose tests run with a Dear ImGui context of their own, as the GUI host's code does.
class ImGuiContextTest : public ::testing::Test {
 protected:
  /// The test's context (current unless the test made another one current).
  ImGuiContext* OwnContext() const noexcept { return context_.Get(); }

 private:
  ImGuiContextScope context_;
};

}  // namespace tov::test
