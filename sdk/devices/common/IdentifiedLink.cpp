/*
 * Holds one device's identity and status link: readIdentity reads the Device Information record,
 * open builds the StatusCommandLink and names it after the serial number, and relink reads the
 * record and the status again after a reconnection. lossLock_ makes a loss report's check and mark
 * take turns with the reconnection's take, and versionLock_ guards the record copy that other
 * threads read.
 */
#include "sdk/devices/common/IdentifiedLink.hpp"

#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/core/RtException.hpp"

namespace VexaDevice::Devices {

IdentifiedLink::IdentifiedLink(std::shared_ptr<BLE::IBLEDevice> device, BLE::ServiceChannels deviceInformation)
    : device_(std::move(device)), deviceInformation_(std::move(deviceInformation)) {}

void IdentifiedLink::readIdentity() {
    if (deviceInformation_.empty()) throw Utility::rt_exception("DeviceInfo Service cannot be empty.");
    if (!device_) throw Utility::rt_exception("BLE device cannot be null.");
    readDeviceInformation();
}

StatusCommandLink& IdentifiedLink::open(std::shared_ptr<BLE::IBLEChannel> status,
                                        std::shared_ptr<BLE::IBLEChannel> command, std::weak_ptr<Utility::CvWait> wake,
                                        const ProtocolTiming& timing, StatusAnswers answers) {
    link_ =
        std::make_unique<StatusCommandLink>(std::move(status), std::move(command), std::move(wake), timing, answers);
    // The serial comes from the record read by readIdentity; before that it is the default
    // version's text.
    link_->setDeviceName(version().serialText());
    return *link_;
}

void IdentifiedLink::close() {
    if (link_) {
        link_->markLinkLost();
        link_->stopListening();
    }
}

void IdentifiedLink::markLinkLost() {
    std::lock_guard lock(lossLock_);
    // A device already reconnected is not marked, so a late report cannot count as a new loss.
    if (device_->isDisconnected()) link_->markLinkLost();
}

void IdentifiedLink::relink() {
    if (takeLinkLost()) {
        readDeviceInformation();
        link_->readStatus();
    }
}

bool IdentifiedLink::takeLinkLost() {
    std::lock_guard lock(lossLock_);
    return link_->takeLinkLost();
}

DeviceVersion IdentifiedLink::version() const {
    std::lock_guard lock(versionLock_);
    return version_;
}

void IdentifiedLink::readDeviceInformation() {
    DeviceVersion version;
    const bool cancel = link_ && link_->isLinkLost();
    Utility::readDeviceInfo(deviceInformation_, version, &cancel);
    {
        std::lock_guard lock(versionLock_);
        version_ = version;
    }
    // Before open there is no link to rename; open names it from this record.
    if (link_) link_->setDeviceName(version.serialText());
}

}  // namespace VexaDevice::Devices
