/*
 * Wraps one platform peripheral as a BLE device: construction opens the peripheral, creates two
 * connection buses, registers status and services-rebound handlers, pairs if asked and discovers
 * services into a flat channel list and a per-service channel map. Readers take `mutex_` shared,
 * while `connect`, `disconnect` and disconnect processing take it exclusively. A connection change
 * from the stack reaches the device through its own bus, raises `disconnectPending_`, and
 * `settlePendingDisconnect` drops the peripheral once it reports Disconnected. `token_` gates
 * every handler: they emit on a bus only while it is true, so it is lowered during discovery and
 * teardown.
 */
#include "sdk/ble/BLEDevice.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>

#include "sdk/ble/LiveObjects.hpp"
#include "sdk/ble/StatusText.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"

namespace VexaDevice::BLE {

namespace Property = Platform::CharacteristicProperty;
using Utility::rt_exception;
using Utility::sdkLog;

namespace {

// Capacity given to both connection buses.
constexpr size_t connectionBusCapacity = 2048;

// Platform property bits map to channel modes in the fixed order Read, Write, Notify, and other
// bits are ignored; for example, Read|Notify gives {Read, Notify}.
std::vector<int32_t> modesOf(uint32_t properties) {
    std::vector<int32_t> modes;
    if (properties & Property::Read) modes.push_back(ChannelMode::Read);
    if (properties & Property::Write) modes.push_back(ChannelMode::Write);
    if (properties & Property::Notify) modes.push_back(ChannelMode::Notify);
    return modes;
}

}  // namespace

// The subscription is made here and not in the constructor because a weak reference needs the
// owning shared_ptr, which exists only once `make_shared` returns.
std::shared_ptr<BLEDevice> BLEDevice::create(const DeviceId& id, PairingParam pairing, BLEDeviceTiming timing) {
    auto device = std::make_shared<BLEDevice>(Private{}, id, pairing, timing);
    // The device follows its own connection bus through a weak reference, so a delivery
    // that races its destruction finds nothing to call.
    std::weak_ptr<BLEDevice> weak = device;
    // Kept in `ownSubscriber_`, so the callback object lives as long as the device does.
    device->ownSubscriber_ = std::make_shared<ConnectionBus::Callback>([weak] {
        if (auto self = weak.lock()) self->onConnectionChanged();
    });
    device->connectionBus_->subscribe(device->ownSubscriber_);
    noteLiveObject("BLE device", id.toUInt64(), device);
    return device;
}

// Order matters: the buses must exist before `watchConnection` captures weak references to them,
// and `token_` starts false so the handlers stay silent until discovery succeeds. Any failure is
// rethrown as a `runtime_error` with a prefixed message, so `create` never returns a half-built
// device.
BLEDevice::BLEDevice(Private, const DeviceId& id, PairingParam pairing, BLEDeviceTiming timing)
    : id_(id), pairing_(pairing), timing_(timing), platform_(Platform::currentPlatform()) {
    try {
        device_ = openDevice();
        name_ = device_->name();
        token_ = std::make_shared<std::atomic<bool>>(false);
        connectionBus_ = std::make_shared<ConnectionBus>(connectionBusCapacity, timing_.connectionBus);
        reboundBus_ = std::make_shared<ConnectionBus>(connectionBusCapacity, timing_.connectionBus);
        watchConnection();
        discoverServices();
        token_->store(true);
    } catch (const std::exception& error) {
        sdkLog().error("Cannot create BLE device: {}", error.what());
        throw std::runtime_error(std::string("Cannot create BLE device: ") + error.what());
    } catch (...) {
        sdkLog().error("Cannot create BLE device.");
        throw std::runtime_error("Cannot create BLE device.");
    }
}

// Registrations are dropped before closing, so no handler runs while the peripheral shuts down.
BLEDevice::~BLEDevice() {
    sdkLog().trace("[BLEDevice]:[delete][begin]");
    if (device_) {
        statusChanged_.reset();
        servicesRebound_.reset();
        try {
            device_->close();
        } catch (...) {
            // Closing is best effort while the object goes away.
        }
        channelMap_.clear();
    }
    sdkLog().trace("[BLEDevice]:[delete][end]");
}

// A null handle from the platform is reported as an unreachable device, and each opened handle is
// noted for `liveObjects`.
std::shared_ptr<Platform::IPeripheral> BLEDevice::openDevice() const {
    auto device = platform_->openPeripheral(id_.toUInt64());
    if (!device) throw std::runtime_error("Device is not reachable. Device object pointer is null.");
    noteLiveObject("peripheral", id_.toUInt64(), device);
    return device;
}

// Both handlers hold only weak references to their bus and to `token_`. They do nothing after the
// device is gone or while the token is false.
void BLEDevice::watchConnection() {
    std::weak_ptr<ConnectionBus> weakBus = connectionBus_;
    std::weak_ptr<std::atomic<bool>> weakToken = token_;
    statusChanged_ = device_->onConnectionStatusChanged([weakBus, weakToken] {
        auto bus = weakBus.lock();
        auto token = weakToken.lock();
        if (bus && token && token->load()) bus->emit();
    });
    // Delivered on the bus's own thread: its subscribers read the device, and the stack's thread
    // that tells of the change is the one that hands them the values they wait for.
    std::weak_ptr<ConnectionBus> weakRebound = reboundBus_;
    servicesRebound_ = device_->onServicesRebound([weakRebound, weakToken] {
        auto bus = weakRebound.lock();
        auto token = weakToken.lock();
        if (bus && token && token->load()) bus->emit();
    });
}

// Does nothing when pairing was not requested or the peripheral is already paired. The
// forbidden-pairing error is thrown outside the try block, so it is not given the "Device pairing
// failed." prefix.
void BLEDevice::pair() {
    if (!pairing_.requested()) return;
    const Platform::PairingInfo info = device_->pairingInfo();
    if (info.isPaired) return;
    if (!info.canPair) throw std::runtime_error("Device pairing failed: [Forbidden pairing]");
    try {
        // While `pair` runs, only ConfirmOnly and DisplayPin requests are accepted; requests of
        // any other kind are left unanswered.
        Platform::Registration requests = device_->onPairingRequested([](Platform::PairingRequest& request) {
            if (request.kind() == Platform::PairingKind::ConfirmOnly ||
                request.kind() == Platform::PairingKind::DisplayPin) {
                request.accept();
            }
        });
        const Platform::PairingStatus status =
            device_->pair(Platform::PairingKind::ConfirmOnly, Platform::ProtectionLevel::Encryption);
        // Deregistered before the status is checked, so a failed pairing does not leave the
        // handler installed.
        requests.reset();
        // A device the system paired meanwhile is as good as one paired now.
        if (status != Platform::PairingStatus::Paired && status != Platform::PairingStatus::AlreadyPaired) {
            throw std::runtime_error("Pairing result: [" + pairingStatusText(status) + "]");
        }
        sdkLog().trace("Device pairing: [ok]");
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Device pairing failed. ") + error.what());
    }
}

// Channels stay in `channelMap_` with their characteristic cleared, so objects already handed out
// survive, and rediscovery can rebind them.
void BLEDevice::detachCharacteristics() {
    for (auto& [service, channels] : channelMap_) {
        for (auto& [characteristic, channel] : channels) channel->setCharacteristic(nullptr);
    }
}

// Pairing precedes discovery. With `discoveryAttempts` of zero or less, the loop never runs and
// nothing is discovered.
void BLEDevice::discoverServices() {
    pair();
    for (int attempt = 0; attempt < timing_.discoveryAttempts; ++attempt) {
        // Attempts left after this one: with 3 attempts, `remaining` runs 2, 1, 0.
        const int remaining = timing_.discoveryAttempts - 1 - attempt;
        try {
            // Only a `false` result is followed by the retry pause; an exception on an earlier
            // attempt moves straight to the next one.
            if (discoveryAttempt(remaining)) return;
            std::this_thread::sleep_for(timing_.discoveryRetryPause);
        } catch (const rt_exception&) {
            // On the last attempt, `discoveryAttempt` throws instead of returning false, so the
            // loop ends either with success or with this rethrow.
            if (remaining == 0) throw;
        } catch (const std::exception& error) {
            if (remaining == 0)
                throw rt_exception(std::string("Failed read BLE GattServices/GatCharacteristics: ") + error.what());
        } catch (...) {
            if (remaining == 0) throw rt_exception("Failed read BLE GattServices/GatCharacteristics.");
        }
    }
}

// Starts from an empty channel list with every channel detached, so a failed attempt leaves
// nothing half-bound. Status failures throw on the last attempt and otherwise warn and return
// false.
bool BLEDevice::discoveryAttempt(int remaining) {
    channels_.clear();
    detachCharacteristics();
    const Platform::GattServicesResult services = device_->gattServices();
    if (services.status != Platform::GattStatus::Success) {
        if (remaining == 0) throw rt_exception("GetGattServices Failed: " + gattStatusText(services.status));
        sdkLog().warn("GetGattServices Failed: [{}] [Attemtp]:[{}]", gattStatusText(services.status), remaining);
        return false;
    }
    for (const auto& service : services.services) {
        const Utility::UUID serviceUuid = service->uuid();
        const Platform::GattCharacteristicsResult characteristics = service->characteristics();
        if (characteristics.status != Platform::GattStatus::Success) {
            const std::string status = gattStatusText(characteristics.status);
            const std::string uuidText = Utility::uuidToString(serviceUuid);
            if (remaining == 0)
                throw rt_exception("GetCharacteristics Failed: " + status + " Service UUID: " + uuidText);
            sdkLog().warn("GetCharacteristics Failed: [{}] [Service UUID]:[{}]  [Attemtp]:[{}]", status, uuidText,
                          remaining);
            return false;
        }
        // Channels are keyed by service and then by characteristic UUID.
        auto& serviceChannels = channelMap_[serviceUuid];
        for (const auto& characteristic : characteristics.characteristics) {
            const Utility::UUID characteristicUuid = characteristic->uuid();
            auto info = std::make_shared<RawChannelInfo>(serviceUuid, characteristicUuid,
                                                         modesOf(characteristic->properties()));
            channels_.push_back(info);
            // A characteristic UUID repeated within one service adds two entries to `channels_`,
            // but the map keeps one channel, bound to the last characteristic.
            auto existing = serviceChannels.find(characteristicUuid);
            if (existing == serviceChannels.end()) {
                serviceChannels.emplace(characteristicUuid, std::make_shared<BLEChannel>(info, characteristic));
            } else {
                existing->second->setCharacteristic(characteristic);
            }
        }
    }
    return true;
}

// Returns a copy of the pointer vector, taken under the shared lock.
std::vector<std::shared_ptr<RawChannelInfo>> BLEDevice::getChannels() {
    std::shared_lock lock(mutex_);
    return channels_;
}

// Counts as disconnected when no peripheral is held, which is the case after `disconnect` or a
// processed disconnection.
bool BLEDevice::isDisconnected() {
    std::shared_lock lock(mutex_);
    return !device_ || device_->connectionStatus() != Platform::ConnectionStatus::Connected;
}

// Read once in the constructor and never refreshed.
std::string BLEDevice::name() { return name_; }

// Copies both map levels under the shared lock, so callers iterate without holding it; the channel
// objects themselves are shared.
ChannelMap BLEDevice::getChannelMap() {
    std::shared_lock lock(mutex_);
    ChannelMap copy;
    for (const auto& [service, channels] : channelMap_) {
        auto& serviceCopy = copy[service];
        for (const auto& [characteristic, channel] : channels) serviceCopy.emplace(characteristic, channel);
    }
    return copy;
}

// Callers must lock the weak reference; it expires with the device.
std::weak_ptr<ConnectionBus> BLEDevice::connectionChangedEvent() { return connectionBus_; }

std::weak_ptr<ConnectionBus> BLEDevice::servicesReboundEvent() { return reboundBus_; }

DeviceId BLEDevice::id() { return id_; }

// The caller holds the exclusive lock. A connected peripheral is left alone; otherwise services
// are discovered again even when the handle is still held.
void BLEDevice::connectLocked() {
    if (device_ && device_->connectionStatus() == Platform::ConnectionStatus::Connected) return;
    // Reopened after a disconnection dropped the previous handle.
    if (!device_) device_ = openDevice();
    discoverServices();
    token_->store(true);
    watchConnection();  // replaces the previous registration: one handler at a time
    // Emitted directly, because the status handler may not report a connection the device itself
    // initiated.
    connectionBus_->emit();
}

// The lock is scoped so that `settlePendingDisconnect` runs after its release, since that method
// only try-locks and would give up while the lock is held.
void BLEDevice::connect() {
    try {
        {
            std::unique_lock lock(mutex_);
            connectLocked();
        }
        // Handles a disconnection the stack reported while the lock was held.
        settlePendingDisconnect();
    } catch (const std::exception& error) {
        settlePendingDisconnect();
        sdkLog().warn("Failed connect to BLE device: {}", error.what());
        throw std::runtime_error(std::string("Failed connect to BLE device: ") + error.what());
    } catch (...) {
        settlePendingDisconnect();
        sdkLog().warn("Failed connect to BLE device.");
        throw std::runtime_error("Failed connect to BLE device.");
    }
}

// Errors are logged, not thrown. A device that is not connected is left untouched.
void BLEDevice::disconnect() {
    try {
        std::unique_lock lock(mutex_);
        if (!device_ || device_->connectionStatus() != Platform::ConnectionStatus::Connected) return;
        // Lowered first, so the handlers stay silent while the connection is torn down.
        token_->store(false);
        detachCharacteristics();
        // Moved out, so `device_` is null from here on and the next `connect` reopens the
        // peripheral.
        auto closing = std::move(device_);
        statusChanged_.reset();
        servicesRebound_.reset();
        closing->close();
        // Waits at most `disconnectPolls` times `disconnectPollInterval` for the stack to report
        // the link down, and then goes on either way.
        for (int poll = 0;
             poll < timing_.disconnectPolls && closing->connectionStatus() == Platform::ConnectionStatus::Connected;
             ++poll) {
            std::this_thread::sleep_for(timing_.disconnectPollInterval);
        }
        // Restored so that later handlers can emit again; the single emit below tells subscribers
        // of the change.
        token_->store(true);
        connectionBus_->emit();
    } catch (const std::exception& error) {
        sdkLog().warn("An error occurred while disconnecting BLE device: {}", error.what());
    } catch (...) {
        sdkLog().warn("An error occurred while disconnecting  BLE device.");
    }
    settlePendingDisconnect();
}

// Runs as this device's own bus subscriber.
void BLEDevice::onConnectionChanged() {
    disconnectPending_.store(true);
    settlePendingDisconnect();
}

// The loop runs again when a new change arrives while one is being processed, because the flag is
// cleared before processing begins.
void BLEDevice::settlePendingDisconnect() {
    // The flag is raised before the lock is tried and read after every release, so a
    // disconnection reported while connect or disconnect held the lock is still processed.
    while (disconnectPending_.load()) {
        std::unique_lock lock(mutex_, std::try_to_lock);
        // The holder of the lock settles the still-raised flag after its release.
        if (!lock.owns_lock()) return;
        disconnectPending_.store(false);
        try {
            processDisconnectLocked();
        } catch (...) {
            sdkLog().warn("Coud not process disconnect");
        }
    }
}

// Runs under the exclusive lock and acts only when the peripheral reports Disconnected; any other
// change, such as a reconnection, leaves everything as it is.
void BLEDevice::processDisconnectLocked() {
    sdkLog().trace("Connection changed: dev:[{}]", device_ ? "NOT_NULL" : "NULL");
    if (!device_ || device_->connectionStatus() != Platform::ConnectionStatus::Disconnected) return;
    token_->store(false);
    detachCharacteristics();
    statusChanged_.reset();
    servicesRebound_.reset();
    // Dropping the handle makes `isDisconnected` true and makes `connectLocked` reopen the
    // peripheral.
    device_.reset();
}

}  // namespace VexaDevice::BLE
