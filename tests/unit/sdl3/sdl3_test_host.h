// What the SDL3 driver's tests stand in for a host with: an interface factory that offers
// nothing and a driver table holding the SDL3 driver alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "sdl3_driver.h"
#include "tov/base/drivers.h"
#include "tov/host/services.h"

namespace tov::drivers::sdl3_test {

/// An interface factory that offers nothing.
class NoInterfaces final : public IInterfaceFactory {
 public:
  void* QueryInterface(std::string_view, std::uint32_t) override { return nullptr; }
};

/// A host's driver table holding only the SDL3 driver.
class Sdl3Only final : public IDriverContext {
 public:
  std::span<const DriverEntry> GetAvailableDrivers() const override { return {&GetSdl3DriverEntry(), 1}; }
};

}  // namespace tov::drivers::sdl3_test
