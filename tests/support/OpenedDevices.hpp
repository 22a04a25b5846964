#pragma once
// The devices a test rig opened on a simulated radio. A delivery in flight (a link's report of
// its drop, say) may hold a device a moment after the test let go of it, and a device that goes
// on a radio thread takes the links it holds with it there. A rig keeps these after its radio
// (declared after it, so it goes first): going, it waits until every device is gone, so that the
// radio and its links end on the test's thread and no thread of theirs outlives the test. A
// device must therefore not outlive its rig: one still held when the wait ends fails the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/ble/BLEDevice.hpp"
#include "tests/support/WaitFor.hpp"

namespace TestSupport {

class OpenedDevices {
public:
    OpenedDevices() = default;
    ~OpenedDevices() {
        if (waitFor(
                [&] { return std::all_of(opened_.begin(), opened_.end(), [](const auto& d) { return d.expired(); }); }))
            return;
        ADD_FAILURE() << "devices the test opened are still held after its end:" << held();
    }
    OpenedDevices(const OpenedDevices&) = delete;
    OpenedDevices& operator=(const OpenedDevices&) = delete;

    std::shared_ptr<VexaDevice::BLE::BLEDevice> track(std::shared_ptr<VexaDevice::BLE::BLEDevice> device) {
        opened_.push_back(device);
        return device;
    }

private:
    // Each device still held, and by how many others than this list.
    std::string held() const {
        std::ostringstream out;
        for (const auto& weak : opened_) {
            if (const auto device = weak.lock())
                out << ' ' << device->id().toString() << " (" << device.use_count() - 1 << ')';
        }
        return out.str();
    }

    std::vector<std::weak_ptr<VexaDevice::BLE::BLEDevice>> opened_;
};

}  // namespace TestSupport
