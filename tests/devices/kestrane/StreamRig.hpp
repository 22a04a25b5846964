/*
 * Puts an emulated command-and-stream peer on a fresh simulated radio and opens BLE devices to it
 * with fast timings. Each call to open() makes a new BLE device and hands it to opened_.
 * framesAfter reads back what the peer was sent, so tests can compare only the frames written
 * after start-up.
 */
#pragma once
// An emulated command-and-stream device on a fresh simulated radio, the BLE device that opens
// it and fast timings.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sdk/ble/BLEDevice.hpp"
#include "sdk/core/DeviceInfoReader.hpp"
#include "sim/peers/kestrane/CommandStreamPeer.hpp"
#include "sim/radio/SimRadio.hpp"
#include "tests/support/OpenedDevices.hpp"
#include "tests/support/WaitFor.hpp"
#include "tests/devices/common/ProtocolTimings.hpp"
#include "tests/devices/common/Recorder.hpp"

namespace KestraneTest {

using namespace std::chrono_literals;
using Frames = std::vector<std::vector<uint8_t>>;

using DevicesTest::fastProtocol;
using DevicesTest::lostReplyProtocol;

// Cuts the BLE device's discovery retry and disconnect poll pauses to 1 ms, and gives the
// connection bus 50 ms.
inline VexaDevice::BLE::BLEDeviceTiming fastBle() {
    VexaDevice::BLE::BLEDeviceTiming timing;
    timing.discoveryRetryPause = 1ms;
    timing.disconnectPollInterval = 1ms;
    timing.connectionBus = {50ms};
    return timing;
}

struct StreamRig {
    static constexpr uint64_t Address = 0xC0FFEE000009;

    // peer can use *radio here because members are built in declaration order, not in the order of
    // this list, and radio and installation are declared first.
    explicit StreamRig(VexaSim::CommandStreamPeerSettings settings)
        : peer(VexaSim::CommandStreamPeer::attach(*radio, Address, std::move(settings), {4ms})) {}

    std::shared_ptr<VexaDevice::BLE::BLEDevice> open() {
        return opened_.track(
            VexaDevice::BLE::BLEDevice::create(VexaDevice::BLE::DeviceId::fromUInt64(Address), {}, fastBle()));
    }

    static VexaDevice::BLE::ServiceChannels deviceInformation(VexaDevice::BLE::IBLEDevice& device) {
        return device.getChannelMap()[VexaDevice::Utility::kDeviceInformationService];
    }

    // Frames written since the first `skip`.
    Frames framesAfter(size_t skip) const {
        const Frames all = peer->commandFrames();
        // With five frames, skip 1 gives the last four. A skip equal to or past the count gives an
        // empty list instead of an out-of-range iterator.
        return skip < all.size() ? Frames(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end()) : Frames{};
    }

    std::shared_ptr<VexaSim::SimRadio> radio = VexaSim::SimRadio::create();
    VexaSim::SimRadioInstallation installation{radio};
    std::shared_ptr<VexaSim::CommandStreamPeer> peer;

private:
    TestSupport::OpenedDevices opened_;
};

using DevicesTest::Recorder;

}  // namespace KestraneTest
