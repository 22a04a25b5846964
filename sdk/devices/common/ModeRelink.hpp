#pragma once
// The base of a protocol that follows its link with a LinkLoss and trusts its device's mode only
// as far as a DeviceStateTrust allows, and that reads its device afresh as the link comes back.
// It answers the link notices FamilyDevice gives (onConnected, onDisconnected,
// onServicesRebound) and holds the command lock they run under:
//
//   class XBleProtocol : public Devices::ModeRelink<std::mutex> {
//       void readIdentity() override;     // the Device Information record
//       void readStatusAgain() override;  // the status, handed to the status handler
//   };
//   readIdentity(); readStatus();         // at creation, as after a reconnection
//
// Threads: the notices come on the thread that reports the connection; onConnected and
// onServicesRebound take the command lock, so the reads never run beside a command.

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "sdk/ble/IBLEDevice.hpp"
#include "sdk/devices/common/DeviceStateTrust.hpp"
#include "sdk/devices/common/LinkLoss.hpp"

namespace VexaDevice::Devices {

template <class CommandLock>
class ModeRelink {
public:
    virtual ~ModeRelink() = default;
    ModeRelink(const ModeRelink&) = delete;
    ModeRelink& operator=(const ModeRelink&) = delete;

    // After a reconnection the device information and the status are read again when the link
    // had been lost.
    bool onConnected() {
        std::lock_guard lock(commandLock_);
        if (linkLoss_.relink()) {
            readIdentity();
            readStatus();
        }
        return true;
    }

    // The services were resolved again under a live link: the status is read again. The mode
    // stays trusted: packs the device sent since its last status keep their meaning. A read that
    // fails leaves the mode unknown, to be read again before a pack is given a meaning or a
    // command is skipped for it.
    void onServicesRebound() {
        std::lock_guard lock(commandLock_);
        trust_.readOrForget([this] { readStatusAgain(); });
    }

    // A loss reported once the link is back again is over already and leaves the mode trusted.
    bool onDisconnected() {
        if (linkLoss_.reportLoss()) trust_.forget();
        return true;
    }

protected:
    explicit ModeRelink(std::shared_ptr<BLE::IBLEDevice> device) : linkLoss_(std::move(device)) {}

    // Reads the device's Device Information record (under the command lock once the protocol
    // runs).
    virtual void readIdentity() = 0;
    // Under the command lock: reads the status and hands it to the status handler, leaving the
    // mode as trusted as it was; throws when no read succeeds.
    virtual void readStatusAgain() = 0;
    // Reads the status as readStatusAgain does and trusts the mode read from then on, as a
    // (re)connection does; unless a notified status was doubted meanwhile
    // (DeviceStateTrust::notified), which leaves the mode unknown.
    void readStatus() {
        const uint64_t mark = trust_.doubts();
        readStatusAgain();
        trust_.confirmedUnlessDoubted(mark);
    }

    // Held for a whole command and by each link notice but the loss; mutable for the reads that
    // take it shared.
    mutable CommandLock commandLock_;
    LinkLoss linkLoss_;
    DeviceStateTrust trust_;
};

}  // namespace VexaDevice::Devices
