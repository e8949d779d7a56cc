// Root types of every interface that crosses a library boundary.
#pragma once

#include "tov/base/export.h"

namespace tov {

/// Base of types that must not be copied or moved (they are referred to by address).
class TOV_BASE_API NonCopyable {
 public:
  NonCopyable() = default;
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  ~NonCopyable() = default;
};

/// Root of every interface handed out by name and version. Owners never
/// delete through an interface they borrowed.
class TOV_BASE_API IInterface {
 public:
  virtual ~IInterface();
};

}  // namespace tov
