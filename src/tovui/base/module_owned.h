// Ownership of objects whose class lives in another library.
//
// `delete` on a class with a virtual destructor runs that class's deleting destructor,
// which frees the memory with the operator delete of the library that defines the
// class, not with the module's own. The memory came from the module's operator new (a
// counted memory block), so the block would leave the module's accounting through a
// door it cannot always watch (a sanitizer's or a host's global delete). ModuleOwned
// destroys such an object and frees its memory through the module's own operator
// delete instead, so every block the module takes it also gives back itself.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace tov::ui {

/// Destroys a T and frees it with the module's own operator delete.
template <class T>
struct ModuleDelete {
  // Exactly T must be the object's type, or the size and the destructor would be wrong.
  static_assert(std::is_final_v<T> || !std::has_virtual_destructor_v<T>,
                "ModuleDelete needs the object's exact type");
  /// Destroys `object` (not null) and frees its memory.
  void operator()(T* object) const noexcept {
    object->~T();
    ::operator delete(static_cast<void*>(object), sizeof(T));
  }
};

/// An owning pointer that frees through the module's own operator delete.
template <class T>
using ModuleOwned = std::unique_ptr<T, ModuleDelete<T>>;

/// Creates a T owned by the module.
template <class T, class... Args>
ModuleOwned<T> MakeModuleOwned(Args&&... args) {
  return ModuleOwned<T>(new T(std::forward<Args>(args)...));
}

}  // namespace tov::ui
