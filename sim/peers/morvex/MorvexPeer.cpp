/*
 * Puts a Morvex peripheral on the simulated radio and adds Device Information, the command service
 * with status and command characteristics, and a notify-only data characteristic. It then starts a
 * pump that repeatedly pulls packs from the model under the device mutex. The pump captures
 * device_, data_ and packsSent_ as shared pointers, not this.
 */
#include "sim/peers/morvex/MorvexPeer.hpp"

#include "sdk/devices/morvex/MorvexGatt.hpp"

namespace VexaSim {

namespace Property = VexaDevice::BLE::Platform::CharacteristicProperty;
namespace Gatt = VexaDevice::Morvex;

std::shared_ptr<MorvexPeer> MorvexPeer::attach(SimRadio& radio, uint64_t address, MorvexPeerSettings settings,
                                               MorvexPeerTiming timing) {
    auto peripheral = radio.addPeripheral(address, "Morvex");
    // The constructor is private, so std::make_shared cannot reach it and the object is built with
    // new.
    return std::shared_ptr<MorvexPeer>(new MorvexPeer(std::move(peripheral), std::move(settings), timing));
}

MorvexPeer::MorvexPeer(std::shared_ptr<SimPeripheral> peripheral, MorvexPeerSettings settings, MorvexPeerTiming timing)
    : PeerBase(std::move(peripheral), std::move(settings)) {
    // The constructor's peripheral argument was moved into the base in the initializer list, so
    // the body must use the member peripheral_.
    addDeviceInformation(*peripheral_, device_->model.settings());
    auto service = addCommandService(Gatt::MorvexServiceUuid, Gatt::MorvexStatusUuid, Gatt::MorvexCommandUuid);
    data_ = service->addCharacteristic(Gatt::MorvexDataUuid, Property::Notify);
    // Several packs may go in one notification. They are sent under the model's lock, as the status
    // answers are: a pack made in one state never follows the status announcing the next.
    startPump(timing.notificationPeriod,
              [device = device_, data = data_, sent = packsSent_, packs = timing.packsPerNotification] {
                  std::lock_guard lock(device->mutex);
                  std::vector<uint8_t> notification;
                  // Collects up to packsPerNotification packs and stops at the first empty result.
                  // The model returns empty outside the signal and resistance states.
                  for (int i = 0; i < packs; ++i) {
                      const auto pack = device->model.nextPack();
                      if (!pack) break;
                      notification.insert(notification.end(), pack->begin(), pack->end());
                  }
                  // An empty notification is never sent, so taken is false both when there was
                  // nothing to send and when the radio refused.
                  const bool taken = !notification.empty() && data->notify(std::move(notification));
                  // Settled on every tick, including ticks where nothing was sent.
                  device->model.signalLog().settle(taken);
                  if (taken) *sent += static_cast<uint64_t>(packs);
              });
}

uint8_t MorvexPeer::state() const {
    return withModel([](const MorvexPeerModel& model) { return model.state(); });
}

void MorvexPeer::setResistance(uint8_t electrode, double ohms) {
    withModel([electrode, ohms](MorvexPeerModel& model) { model.setResistance(electrode, ohms); });
}

}  // namespace VexaSim
