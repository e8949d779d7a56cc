// The log category of the host services.
#pragma once

#include "tov/base/export.h"
#include "tov/base/log.h"

namespace tov::host {

/// The category every message of the host services is written under ("host").
TOV_HOST_API const log::LogCategory& HostLogCategory() noexcept;
/// Registers the "host" category with the logging core once per process; later calls do nothing.
TOV_HOST_API void EnsureHostLogCategory();

}  // namespace tov::host
