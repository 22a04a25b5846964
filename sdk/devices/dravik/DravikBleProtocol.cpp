/*
 * Builds a Dravik protocol only once the device's version shows a supported model, then brings it
 * up. Start-up reads the amplifier configuration and battery, subscribes the notification
 * handlers, reads the status and starts the worker. Notification handlers only hand bytes to the
 * parts and wake the worker; workerPass publishes what was taken in, on the worker's thread. The
 * link-loss mark ties the lifecycle together: stop sets it, onDisconnected reports it, and
 * onConnected re-reads the device only when it can take the mark back, setting it again if that
 * re-read fails.
 */
#include "sdk/devices/dravik/DravikBleProtocol.hpp"

#include <algorithm>

#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/dravik/DravikGatt.hpp"

namespace VexaDevice::Dravik {

using Utility::rt_exception;

namespace {

const char* const kProtocolName = "Dravik BLE Protocol";
const char* const kUnknownCreationFailure = "Failed create Cannot create Dravik BLE Protocol.";

// The cancel flag passed to readDeviceInfo is a local that stays false.
DeviceVersion readVersion(const BLE::ServiceChannels& deviceInformation) {
    DeviceVersion version;
    const bool cancel = false;
    Utility::readDeviceInfo(deviceInformation, version, &cancel);
    return version;
}

// A major version of 0 means the device could not be identified. For example, hardwareMajor 0
// gives "failed recognized the device version" before the model is checked at all.
void checkDeviceVersion(const DeviceVersion& version) {
    if (version.hardwareMajor == 0 || version.firmwareMajor == 0) {
        throw rt_exception("Device unsupported. Failed recognized the device version");
    }
    if (version.modelMajor != kModelCharacter) {
        throw rt_exception("Device unsupported. Failed recognized the device Family");
    }
}

}  // namespace

std::shared_ptr<DravikBleProtocol> DravikBleProtocol::create(std::shared_ptr<BLE::IBLEDevice> device,
                                                             BLE::ServiceChannels deviceInformation,
                                                             const DravikTiming& timing) {
    // Start-up runs inside the try as well, so any failure during it is also rethrown through
    // rethrowProtocolCreationFailure.
    try {
        if (deviceInformation.empty()) {
            throw rt_exception("DeviceInfo Service cannot be empty.");
        }
        Found found;
        found.name = device->name();
        found.version = readVersion(deviceInformation);
        checkDeviceVersion(found.version);
        // Channels are looked up only after the version check, so an unsupported device is
        // rejected before any of its services are touched.
        found.channels = DravikChannels::find(*device);
        // Built with new because the constructor is private and make_shared cannot reach it. start
        // runs only after the shared_ptr owns the object, since weak_from_this is empty inside the
        // constructor.
        std::shared_ptr<DravikBleProtocol> protocol(
            new DravikBleProtocol(std::move(device), std::move(deviceInformation), timing, std::move(found)));
        protocol->start();
        return protocol;
    } catch (...) {
        Devices::rethrowProtocolCreationFailure(std::current_exception(), kProtocolName, kUnknownCreationFailure);
    }
}

// Members are initialised in their declaration order, and later ones use earlier ones. files_
// takes requests_, samples_ takes amplifier_.processing(), and the stimulator link takes
// worker_.wakeup(). Reordering the header's members would hand these parts unbuilt objects.
DravikBleProtocol::DravikBleProtocol(std::shared_ptr<BLE::IBLEDevice> device, BLE::ServiceChannels deviceInformation,
                                     const DravikTiming& timing, Found found)
    : timing_(timing),
      device_(std::move(device)),
      deviceInformation_(std::move(deviceInformation)),
      channels_(std::move(found.channels)),
      linkLoss_(device_),
      batteryBus_(std::make_shared<Devices::BatteryBus>(Capacity)),
      worker_(timing.workerWait, timing.skipReport),
      requests_(channels_.fsCommand, channels_.fsReply, linkLoss_, timing),
      files_({channels_.fsStatus, channels_.fsStream, requests_, commandLock_, linkLoss_}, std::move(found.name),
             timing),
      amplifier_({channels_.acsStatus, channels_.acsConfig, channels_.acsCommand, channels_.acsData, channels_.fsStatus,
                  commandLock_, linkLoss_},
                 timing),
      samples_(amplifier_.processing()),
      stimulators_(device_, {commandLock_, linkLoss_, worker_.wakeup()}, timing) {
    version_.set(found.version);
}

DravikBleProtocol::~DravikBleProtocol() {
    stop();
    Utility::sdkLog().trace("[DravikBleProtocol]:[deleted]");
}

// Handlers are subscribed before battery notification is turned on and before the status is read,
// so values arriving meanwhile reach the protocol. running_ is set just before the worker starts.
// On any failure, stop undoes what was done and the exception goes on to create.
void DravikBleProtocol::start() {
    try {
        amplifier_.readConfig();
        readBattery();
        subscribe(channels_.battery, batteryHandler_, &DravikBleProtocol::onBattery);
        subscribe(channels_.acsData, dataHandler_, &DravikBleProtocol::onData);
        subscribe(channels_.fsReply, replyHandler_, &DravikBleProtocol::onReply);
        subscribe(channels_.fsStatus, fsStatusHandler_, &DravikBleProtocol::onFsStatus);
        subscribe(channels_.fsStream, fsStreamHandler_, &DravikBleProtocol::onFsStream);
        channels_.battery->startNotify();
        amplifier_.readStatus();
        files_.start();
        stimulators_.follow();
        fillCapabilities();
        running_ = true;
        worker_.startFor(weak_from_this(), &DravikBleProtocol::workerPass, &DravikBleProtocol::serialNumber);
    } catch (...) {
        stop();
        throw;
    }
}

// running_ is cleared first, so workerPass and onConnected become no-ops. The link is marked lost
// before anything is torn down. Because every step tolerates repeating, the destructor can call
// this after a failed start already did.
void DravikBleProtocol::stop() {
    running_ = false;
    linkLoss_.markLost();
    // Unsubscribed first: a notification in flight finds no protocol behind its handler.
    batteryHandler_.reset();
    dataHandler_.reset();
    replyHandler_.reset();
    fsStatusHandler_.reset();
    fsStreamHandler_.reset();
    stimulators_.stop();
    worker_.stop();
    // Notification is turned off only after the handlers are gone and the worker is stopped.
    setNotify(channels_.battery, false);
    setNotify(channels_.acsData, false);
}

// Runs in start after stimulators_.follow(). The own-stimulator commands, parameters and feature
// are added only when hasOwnStimulator is true, so a device without one never advertises them.
void DravikBleProtocol::fillCapabilities() {
    using Sensor::SensorParamAccess;
    commands_ = {0, 1, 2, 3, 25, 26, 21, 22, 31, 32, 33};
    constexpr auto read = static_cast<int32_t>(SensorParamAccess::Read);
    constexpr auto readWrite = static_cast<int32_t>(SensorParamAccess::ReadWrite);
    constexpr auto readNotify = static_cast<int32_t>(SensorParamAccess::ReadNotify);
    parameters_ = {{0, read},  {1, readNotify}, {2, read},  {3, read},        {5, read},  {6, read},
                   {27, read}, {30, readWrite}, {16, read}, {20, readNotify}, {21, read}, {22, read},
                   {31, read}, {33, readWrite}, {34, read}, {35, read}};
    features_ = {0, 4, 11, 9};
    if (stimulators_.hasOwnStimulator()) {
        commands_.insert({36, 37, 27, 28});
        parameters_.insert(
            {{45, readWrite}, {46, readNotify}, {14, readWrite}, {43, readWrite}, {44, readNotify}, {42, readNotify}});
        features_.insert(7);
    }
}

// The callback holds the protocol weakly, and the stored Handler is the subscription itself. If
// the channel's bus is already gone, the handler is stored but never subscribed.
void DravikBleProtocol::subscribe(const Channel& channel, Handler& handler,
                                  void (DravikBleProtocol::*method)(const std::vector<uint8_t>&)) {
    const std::weak_ptr<DravikBleProtocol> weak = weak_from_this();
    handler = std::make_shared<BLE::DataBus::Callback>([weak, method](const std::vector<uint8_t>& bytes) {
        if (const auto protocol = weak.lock()) {
            ((*protocol).*method)(bytes);
        }
    });
    if (const auto bus = channel->dataEvent().lock()) {
        bus->subscribe(handler);
    }
}

// The value read goes through onBattery, exactly as a notification would.
void DravikBleProtocol::readBattery() {
    onBattery(readWithRetries(channels_.battery, "Can not read Battery power", linkLoss_, timing_.readAttempts));
}

// Only the first byte counts, and it is capped, so 150 becomes 100. An empty notification leaves
// the level unchanged.
void DravikBleProtocol::onBattery(const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) {
        battery_ = std::min<int>(bytes[0], 100);
    }
}

// Samples are tagged with the mode published at the moment they arrive; decoding waits for the
// worker.
void DravikBleProtocol::onData(const std::vector<uint8_t>& bytes) {
    samples_.push(bytes, amplifier_.publishedMode());
    worker_.wake();
}

void DravikBleProtocol::onReply(const std::vector<uint8_t>& bytes) { requests_.deliver(bytes); }

void DravikBleProtocol::onFsStatus(const std::vector<uint8_t>& bytes) { files_.onStatus(bytes); }

void DravikBleProtocol::onFsStream(const std::vector<uint8_t>& bytes) {
    files_.onStream(bytes);
    worker_.wake();
}

// Holds the command lock, so no command runs while the device is re-read. Does nothing when the
// protocol is stopped or the link mark could not be taken back.
OperationResult DravikBleProtocol::onConnected() {
    std::unique_lock lock(commandLock_);
    if (!running_ || !linkLoss_.relink()) {
        return OperationResult::done();
    }
    try {
        amplifier_.readConfig();
        version_.set(readVersion(deviceInformation_));
        amplifier_.readStatus();
        if (!stimulators_.resume()) {
            throw rt_exception("Failes start PTS Serivce");
        }
    } catch (const std::exception& error) {
        Utility::sdkLog().error("Failes start: {}", error.what());
        // Still not back: the next connection reads the device again.
        linkLoss_.markLost();
        stimulators_.suspend();
        throw;
    }
    return OperationResult::done();
}

// Unlike onConnected, this does not touch the link mark; it only re-reads under the command lock.
void DravikBleProtocol::onServicesRebound() {
    std::unique_lock lock(commandLock_);
    if (!running_) {
        return;
    }
    readBattery();
    stimulators_.readStatus();
}

// A report that comes once the link is back again is over already.
void DravikBleProtocol::onDisconnected() {
    if (linkLoss_.reportLoss()) {
        stimulators_.suspend();
    }
}

// The order matters here: samples are published before followMode applies the current mode. Any
// exception is logged, and the pass returns normally.
void DravikBleProtocol::workerPass() {
    if (!running_) {
        return;
    }
    try {
        samples_.publish();
        files_.publishFileData();
        samples_.followMode(amplifier_.publishedMode());
        files_.publishStatus();
        publishBattery();
        stimulators_.publish();
    } catch (const rt_exception& error) {
        Utility::sdkLog().warn("Process channel pack error: [{}] code: [{}]", error.what(), error.code());
    } catch (const std::exception& error) {
        Utility::sdkLog().warn("Process channel pack error: {}", error.what());
    } catch (...) {
        Utility::sdkLog().warn("Process channel pack error.");
    }
}

// lastBattery_ starts at -1, so the first pass always publishes, even a level of 0. After that,
// only changes are sent: 80, 80, 79 notifies 80 once, then 79.
void DravikBleProtocol::publishBattery() {
    if (const int battery = battery_; battery != lastBattery_) {
        lastBattery_ = battery;
        batteryBus_->notify(battery);
    }
}

}  // namespace VexaDevice::Dravik
