// AppInfo: the application's name and information record.
#pragma once

#include <string>
#include <string_view>

#include "tov/base/export.h"
#include "tov/host/services.h"

namespace tov::host {

/// "tov::IAppInfo" version 1: the application's name and its information record.
class TOV_HOST_API AppInfo final : public IAppInfo {
 public:
  /// Information for an application of that name that does or does not need a window.
  AppInfo(std::string_view name, bool needs_window);
  ~AppInfo() override;
  /// The record (byte 3: needs a window).
  const AppInfoRecord* GetAppInfo() const override;
  /// The application's name.
  std::string_view GetName() const override;

 private:
  std::string name_;
  AppInfoRecord record_;
};

}  // namespace tov::host
