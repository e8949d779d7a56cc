// Log categories of the demo host: "title" for the demo title, and the
// host services' "host" for the host itself.
#pragma once

#include "tov/base/log.h"
#include "tov/host/host_services.h"

namespace tov::demo {

/// The demo title's category ("title").
inline const log::LogCategory& TitleLog() noexcept {
  static constexpr log::LogCategory kCategory{"title", "The demo title", 0xFFFF};
  return kCategory;
}

/// The host's category ("host", shared with the host services).
inline const log::LogCategory& HostLog() noexcept { return host::HostLogCategory(); }

}  // namespace tov::demo
