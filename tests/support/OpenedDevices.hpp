#pragma once
// The devices a test rig opened on a simulated radio. A delivery in flight (a link's report of
// its drop, say) may hold a device a moment after the test let go of it, and a device that goes
// on a radio thread takes the links it holds with it there. A rig keeps these after its radio
// (declared after it, so it goes first): going, it waits until every device is gone, so that the
// radio and its links end on the test's thread and no thread of theirs outlives the test. A
// device must therefore not outlive its rig.

#include <algorithm>
#include <memory>
#include <vector>

#include "sdk/ble/BLEDevice.hpp"
#include "tests/support/WaitFor.hpp"

namespace TestSupport {

class OpenedDevices {
public:
    OpenedDevices() = default;
    ~OpenedDevices() {
        waitFor([&] { return std::all_of(opened_.begin(), opened_.end(), [](const auto& d) { return d.expired(); }); });
    }
    OpenedDevices(const OpenedDevices&) = delete;
    OpenedDevices& operator=(const OpenedDevices&) = delete;

    std::shared_ptr<VexaDevice::BLE::BLEDevice> track(std::shared_ptr<VexaDevice::BLE::BLEDevice> device) {
        opened_.push_back(device);
        return device;
    }

private:
    std::vector<std::weak_ptr<VexaDevice::BLE::BLEDevice>> opened_;
};

}  // namespace TestSupport
