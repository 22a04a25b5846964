/*
 * Drives a photo-stimulator over BLE. start builds the stimulator service, reads the version from
 * the DeviceInformation channels and accepts only a matching family, then creates the battery
 * channel and the relay and starts the worker, whose passes publish states, battery level and
 * voltage. Link events share linkLoss_: onDisconnected suspends the service once per reported
 * loss, and onConnected reads the device again and resumes it when relink() asks for that.
 * Commands hold commandLock_ exclusively and fail without touching the device while the link is
 * down.
 */
#include "sdk/devices/photostim/PhotoStimBleProtocol.hpp"

#include <mutex>

#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/common/StreamCapabilities.hpp"
#include "sdk/devices/photostim/IPhotoStim.hpp"

namespace VexaDevice::PhotoStim {

namespace {

// start rejects any device whose model major version differs from this character.
constexpr uint8_t FamilyModel = 'g';
// The one feature a photo-stimulator offers, and its parameters without printable names.
constexpr int32_t StimulatorFeature = 7;
constexpr int32_t Parameter42 = 42;
constexpr int32_t Parameter43 = 43;
constexpr int32_t Parameter44 = 44;

}  // namespace

std::shared_ptr<PhotoStimBleProtocol> PhotoStimBleProtocol::create(std::shared_ptr<BLE::IBLEDevice> device,
                                                                   BLE::ServiceChannels deviceInformation,
                                                                   const Devices::ProtocolTiming& timing) {
    return Devices::ProtocolStart::make<PhotoStimBleProtocol>(std::move(device), std::move(deviceInformation), timing);
}

PhotoStimBleProtocol::PhotoStimBleProtocol(std::shared_ptr<BLE::IBLEDevice> device,
                                           BLE::ServiceChannels deviceInformation,
                                           const Devices::ProtocolTiming& timing)
    : timing_(timing),
      device_(std::move(device)),
      deviceInformation_(std::move(deviceInformation)),
      linkLoss_(device_),
      worker_(timing.stimulator.workerWait, timing.skipReport) {}

void PhotoStimBleProtocol::start() {
    try {
        // The service is made before the DeviceInfo check, so the catch below can suspend it; if
        // its own construction throws, service_ stays null and shutDown skips it.
        service_ = std::make_unique<PhotoStimBLEService>(device_, true, timing_.stimulator);
        if (deviceInformation_.empty()) throw Utility::rt_exception("DeviceInfo Service cannot be empty.");
        readVersion();
        const DeviceVersion version = version_.get();
        // A major version of 0 for either firmware or hardware is rejected.
        if (version.firmwareMajor == 0 || version.hardwareMajor == 0)
            throw Utility::rt_exception("Device unsupported. Failed recognized the device version");
        if (version.modelMajor != FamilyModel)
            throw Utility::rt_exception("Device unsupported. Failed recognized the device Family");
        // The battery channel gets the link-loss flag, the read attempt count and the worker's
        // wakeup.
        battery_ = std::make_unique<Devices::BatteryLevelChannel>(device_->getChannelMap(), linkLoss_.flag(),
                                                                  timing_.readAttempts, worker_.wakeup());
        relay_ = std::make_unique<StimulatorRelay>(*service_, worker_.wakeup());
        // Started last: workerPass dereferences relay_, battery_ and service_ without checks, so
        // all three must exist before the first pass.
        worker_.startFor(weak_from_this(), &PhotoStimBleProtocol::workerPass, &PhotoStimBleProtocol::serialNumber);
    } catch (...) {
        // Undoes whatever was set up, then rethrows the failure as a creation failure.
        shutDown();
        Devices::rethrowProtocolCreationFailure(std::current_exception(), "PhotoStim BLE Protocol",
                                                "Failed create Cannot create PhotoStim BLE Protocol.");
    }
}

PhotoStimBleProtocol::~PhotoStimBleProtocol() {
    shutDown();
    Utility::sdkLog().trace("[PhotoStimBleProtocol]:[deleted]");
}

void PhotoStimBleProtocol::shutDown() {
    // Order matters: the worker is stopped before battery_ is reset, because a running pass reads
    // battery_->level().
    linkLoss_.markLost();
    worker_.stop();
    battery_.reset();
    if (service_) service_->suspend();
}

void PhotoStimBleProtocol::readVersion() {
    DeviceVersion version;
    // The cancel flag is the link state taken once, when the read begins.
    const bool cancel = linkLoss_.isLost();
    Utility::readDeviceInfo(deviceInformation_, version, &cancel);
    version_.set(version);
}

void PhotoStimBleProtocol::workerPass() {
    // Each pass publishes the relay's states, offers the current battery level, then publishes the
    // voltage.
    relay_->publishStates();
    batteryLevel_.offer(battery_->level());
    relay_->publishVoltage(*service_);
}

Sensor::FeatureSet PhotoStimBleProtocol::supportedFeatures() const { return {StimulatorFeature}; }

Sensor::CommandSet PhotoStimBleProtocol::supportedCommands() const {
    return {toInt(Sensor::SensorCommand::StartPhotoStimulation), toInt(Sensor::SensorCommand::StopPhotoStimulation),
            toInt(SynchroniseCommand), toInt(ResetCommand)};
}

Sensor::ParameterMap PhotoStimBleProtocol::supportedParameters() const {
    const int32_t read = toInt(Sensor::SensorParamAccess::Read);
    const int32_t readWrite = toInt(Sensor::SensorParamAccess::ReadWrite);
    const int32_t readNotify = toInt(Sensor::SensorParamAccess::ReadNotify);
    return Devices::withIdentityParameters({{toInt(Sensor::SensorParameter::StimulatorParamPack), readWrite},
                                            {toInt(Sensor::SensorParameter::FirmwareVersion), read},
                                            {toInt(Sensor::SensorParameter::BattPower), readNotify},
                                            {toInt(Sensor::SensorParameter::SensorFamily), read},
                                            {toInt(Sensor::SensorParameter::SensorMode), read},
                                            {Parameter42, readNotify},
                                            {Parameter43, readWrite},
                                            {Parameter44, readNotify}});
}

bool PhotoStimBleProtocol::onConnected() {
    // commandLock_ is taken before linkChange_, the same order as in onServicesRebound, so a
    // command cannot run while the device is read again.
    std::unique_lock lock(commandLock_);
    std::lock_guard change(linkChange_);
    if (linkLoss_.relink()) {
        try {
            readVersion();
            // A level that changed while the link was down was notified to nobody.
            battery_->read();
            // Resumed only after the version and the battery read succeed; a throw leaves the
            // service suspended.
            service_->resume();
        } catch (...) {
            // Still not back: the next connection reads the device again.
            linkLoss_.markLost();
            throw;
        }
    }
    return true;
}

void PhotoStimBleProtocol::onServicesRebound() {
    // Reads battery and status again without checking the link state.
    std::unique_lock lock(commandLock_);
    std::lock_guard change(linkChange_);
    battery_->read();
    service_->readStatus();
}

void PhotoStimBleProtocol::onDisconnected() {
    // A report that comes once the link is back again is over already; one that comes while the
    // device is read again after a reconnection waits for that read, so that it cannot suspend
    // the service after its resumption.
    std::lock_guard change(linkChange_);
    if (linkLoss_.reportLoss()) service_->suspend();
}

DevStimulStatus PhotoStimBleProtocol::stimState() const {
    DevStimulStatus state{};
    // Read through the service without the command lock.
    service_->stimState(state);
    return state;
}

DevStimulSyncStatus PhotoStimBleProtocol::syncState() const {
    DevStimulSyncStatus sync{};
    service_->syncState(sync);
    return sync;
}

uint32_t PhotoStimBleProtocol::stimulatorTime(bool reread) { return service_->stimulatorTime(reread); }

std::vector<StimProgram> PhotoStimBleProtocol::programs() const {
    // Shared lock: several readers may list programs at once, but not while a command holds it
    // exclusively.
    std::shared_lock lock(commandLock_);
    return service_->programs();
}

template <class Command>
OperationResult PhotoStimBleProtocol::command(Command run) {
    std::unique_lock lock(commandLock_);
    // While the link is down, run is never called and the device gets nothing.
    return linkLoss_.isDown() ? Devices::linkDownFailure() : run(*service_);
}

OperationResult PhotoStimBleProtocol::writeStimPrograms(const std::vector<StimProgram>& programs) {
    return command([&programs](PhotoStimBLEService& service) { return service.writeStimProgramList(programs); });
}

OperationResult PhotoStimBleProtocol::reset() {
    return command([](PhotoStimBLEService& service) { return service.reset(); });
}

OperationResult PhotoStimBleProtocol::prepareSync() {
    return command([](PhotoStimBLEService& service) { return service.prepareSync(); });
}

OperationResult PhotoStimBleProtocol::sync() {
    return command([](PhotoStimBLEService& service) { return service.sync(); });
}

OperationResult PhotoStimBleProtocol::startProgram(uint32_t tick) {
    return command([tick](PhotoStimBLEService& service) { return service.startProgram(tick, true); });
}

OperationResult PhotoStimBleProtocol::startProgramAfter(uint32_t deferTicks) {
    return command([deferTicks](PhotoStimBLEService& service) {
        // The current time is read from the device under the same lock; for example a time of 1000
        // and deferTicks 250 start at tick 1250, and the uint32_t sum wraps past its maximum.
        return service.startProgram(service.stimulatorTime(true) + deferTicks, true);
    });
}

OperationResult PhotoStimBleProtocol::stopProgram() {
    return command([](PhotoStimBLEService& service) { return service.stopProgram(); });
}

}  // namespace VexaDevice::PhotoStim
