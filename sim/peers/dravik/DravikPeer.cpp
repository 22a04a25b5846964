/*
 * Builds the radio side of an emulated Dravik device on a simulated peripheral: device
 * information, battery, the amplifier's command service with its ADC configuration and data
 * stream, a file-system service, and a stimulator service when the settings have one. Each
 * callback reaches the DravikPeerModel through a weak pointer to the shared device and only under
 * its mutex, so one that fires after the device is gone changes nothing. Data packets come from
 * the model through pumpPacks and on each status read.
 */
#include "sim/peers/dravik/DravikPeer.hpp"

#include <string>

namespace VexaSim {

namespace {

namespace Property = VexaDevice::BLE::Platform::CharacteristicProperty;
using VexaDevice::Utility::parseUuid;

// The n-th UUID of the amplifier (ACS) or file-system (FS) service.
UUID acs(int n) { return parseUuid("7E40000" + std::to_string(n) + "-B534-F393-68A9-E50E24DC7297"); }
UUID fs(int n) { return parseUuid("7E40000" + std::to_string(n) + "-B534-F393-68A9-E50E24DC8297"); }

}  // namespace

std::shared_ptr<DravikPeer> DravikPeer::attach(SimRadio& radio, uint64_t address, DravikPeerSettings settings,
                                               DravikPeerTiming timing, std::shared_ptr<StimSyncLink> syncLink) {
    // The peripheral is registered on the radio under the settings' name before the peer exists,
    // so the constructor only adds services to it.
    auto peripheral = radio.addPeripheral(address, settings.name);
    return std::shared_ptr<DravikPeer>(
        new DravikPeer(std::move(peripheral), std::move(settings), timing, std::move(syncLink)));
}

DravikPeer::DravikPeer(std::shared_ptr<SimPeripheral> peripheral, DravikPeerSettings settings, DravikPeerTiming timing,
                       std::shared_ptr<StimSyncLink> syncLink)
    : PeerBase(std::move(peripheral), std::move(settings)) {
    // `settings` was moved into PeerBase, so the values come back from the model's copy.
    const DravikPeerSettings& fixed = device_->model.settings();
    addDeviceInformation(*peripheral_, fixed.information);
    auto battery = peripheral_->addService(parseUuid("0000180F-0000-1000-8000-00805F9B34FB"));
    battery_ = battery->addCharacteristic(parseUuid("00002A19-0000-1000-8000-00805F9B34FB"),
                                          Property::Read | Property::Notify, {fixed.battery});

    auto amplifier = addCommandService(acs(1), acs(2), acs(4));
    acsConfig_ = amplifier->addCharacteristic(acs(3), Property::Read | Property::Write, device_->model.adcConfig());
    // A write replaces the whole ADC configuration, so the next pack follows its set count,
    // channel mask and registers; the write reports success even when the device is gone.
    acsConfig_->onWrite([weak = std::weak_ptr<Shared>(device_)](const std::vector<uint8_t>& config) {
        if (const auto device = weak.lock()) {
            std::lock_guard lock(device->mutex);
            device->model.setAdcConfig(config);
        }
        return GattStatus::Success;
    });
    auto data = amplifier->addCharacteristic(acs(5), Property::Notify);
    // A measuring amplifier streams while the host polls its status, however late the pump
    // runs: every status read makes it send the pack it holds by then.
    statusCharacteristic()->onRead([weak = std::weak_ptr<Shared>(device_), data] {
        const auto device = weak.lock();
        if (!device) {
            return std::vector<uint8_t>();
        }
        std::lock_guard lock(device->mutex);
        // nextPacks notes its sample sets in the data log as pending before notifyWhenAny runs, so
        // settle can mark them unsent when it returns false; while the amplifier is not measuring
        // nothing is noted and settle does nothing.
        device->model.sentLog(&DravikPeerModel::Packs::data)
            ->settle(notifyWhenAny(data, device->model.nextPacks().data));
        // readStatus rather than statusValue, so a configured mode lag shows on reads as well.
        return device->model.readStatus();
    });
    addFileSystem();
    if (fixed.hasStimulator) {
        pts_ = PtsServicePeer::add(peripheral_, {.link = std::move(syncLink), .syncSource = false});
    }
    // The data characteristic is paired with the Packs member it carries, the same member that
    // selects the model's data log.
    pumpPacks(timing.packetPeriod, {{data, &DravikPeerModel::Packs::data}});
}

void DravikPeer::addFileSystem() {
    auto service = peripheral_->addService(fs(1));
    fsStatus_ =
        service->addCharacteristic(fs(2), Property::Read | Property::Notify, device_->model.store().statusValue());
    fsCommand_ = service->addCharacteristic(fs(3), Property::Write);
    auto reply = service->addCharacteristic(fs(4), Property::Notify);
    fsStream_ = service->addCharacteristic(fs(5), Property::Notify);
    fsCommand_->onWrite([weak = std::weak_ptr<Shared>(device_), status = fsStatus_, reply,
                         stream = fsStream_](const std::vector<uint8_t>& frame) {
        if (const auto device = weak.lock()) {
            std::lock_guard lock(device->mutex);
            auto answer = device->model.store().onRequest(frame);
            // A changed status is announced first, then the replies and stream chunks go out in
            // the order the store gave them.
            if (answer.statusChanged) {
                announceFsStatus(status, device->model);
            }
            for (auto& bytes : answer.replies) {
                reply->notify(std::move(bytes));
            }
            for (auto& bytes : answer.stream) {
                stream->notify(std::move(bytes));
            }
        }
        return GattStatus::Success;
    });
}

void DravikPeer::announceFsStatus(const std::shared_ptr<SimCharacteristic>& status, DravikPeerModel& model) {
    const auto value = model.store().statusValue();
    // Stored before the notification so that a later read gives the same bytes.
    status->setValue(value);
    status->notify(value);
}

void DravikPeer::setBattery(uint8_t level) {
    withModel([level](DravikPeerModel& model) { model.setBattery(level); });
    battery_->setValue({level});
    battery_->notify({level});
}

}  // namespace VexaSim
