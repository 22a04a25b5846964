/*
 * Builds an emulated Dravik device on a fresh simulated radio, the BLE device that opens it, and
 * Dravik protocols over that BLE device with short timings. The constructor attaches the peer
 * before it creates the BLE device. protocol() uses both, so call it only on a constructed rig;
 * each call makes a new protocol.
 */
#pragma once
// A Dravik protocol on an emulated Dravik device, with every wait shrunk.

#include <chrono>
#include <memory>

#include "sdk/ble/BLEDevice.hpp"
#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/devices/dravik/DravikBleProtocol.hpp"
#include "sim/peers/dravik/DravikPeer.hpp"
#include "sim/radio/SimRadio.hpp"
#include "tests/devices/kestrane/StreamRig.hpp"
#include "tests/support/OpenedDevices.hpp"

namespace DravikTest {

using namespace std::chrono_literals;

// Every wait of the Dravik protocol is cut to milliseconds, while the reply, checksum and list
// waits keep half a second or more.
inline VexaDevice::Dravik::DravikTiming fastDravik() {
    VexaDevice::Dravik::DravikTiming timing;
    timing.workerWait = 2ms;
    timing.writeRetryPause = 2ms;
    timing.replyStep = 5ms;
    timing.replyTimeout = 500ms;
    timing.checksumTimeout = 1000ms;
    timing.statusChangeWait = 300ms;
    timing.pollStep = 2ms;
    timing.listWait = 500ms;
    timing.statusPollPeriod = 50ms;
    timing.stopWait = 100ms;
    timing.startWait = 200ms;
    return timing;
}

struct DravikRig {
    static constexpr uint64_t Address = 0xC0FFEE00D14C;

    // Declared before installed and peer, so the radio already exists when the installation is
    // built from it and when the constructor body attaches the peer.
    std::shared_ptr<VexaSim::SimRadio> radio = VexaSim::SimRadio::create();
    VexaSim::SimRadioInstallation installed{radio};
    std::shared_ptr<VexaSim::DravikPeer> peer;
    TestSupport::OpenedDevices opened;
    std::shared_ptr<VexaDevice::BLE::BLEDevice> ble;

    explicit DravikRig(VexaSim::DravikPeerSettings settings = {},
                       std::shared_ptr<VexaSim::StimSyncLink> link = VexaSim::StimSyncLink::create()) {
        peer = VexaSim::DravikPeer::attach(*radio, Address, std::move(settings), {1ms}, std::move(link));
        ble = opened.track(VexaDevice::BLE::BLEDevice::create(VexaDevice::BLE::DeviceId::fromUInt64(Address), {},
                                                              KestraneTest::fastBle()));
    }

    std::shared_ptr<VexaDevice::Dravik::DravikBleProtocol> protocol(
        VexaDevice::Dravik::DravikTiming timing = fastDravik()) {
        return VexaDevice::Dravik::DravikBleProtocol::create(
            ble, ble->getChannelMap()[VexaDevice::Utility::kDeviceInformationService], timing);
    }
};

}  // namespace DravikTest
