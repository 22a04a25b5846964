/*
 * Drives a Vondra amplifier over its GATT link. start reads the device's identity, checks its
 * version and family, opens the status and command channels and the signal and resist channels,
 * reads the status, starts listening and the worker, then applies the default amplifier setting.
 * Mode changes, pings and amplifier settings run under the command lock and go through the link. A
 * mode change either stops the streams before its frame or starts the matching ones once the
 * device accepts it. Each worker pass publishes the newest status, then passes signal and resist
 * data on only while that status's mode admits them.
 */
#include "sdk/devices/vondra/VondraProtocolBase.hpp"

#include "sdk/core/ConversionTables.hpp"
#include "sdk/core/DeviceError.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/kestrane/KestraneGatt.hpp"

namespace VexaDevice::Vondra {

using Kestrane::isMeasuring;
using Kestrane::modeReached;
using Kestrane::passesResist;
using Kestrane::passesSignal;
using Kestrane::toByte;
using Utility::formatKspDeviceError;
using Utility::rt_exception;

namespace {

// Capacity of each of the battery and mode buses made in the constructor.
constexpr size_t BusCapacity = 2048;

// Used by setUpChannels: hardware 0.0.0, or firmware 0.0.0, marks the device as not recognised.
bool allZero(uint32_t major, uint32_t minor, uint32_t patch) { return major == 0 && minor == 0 && patch == 0; }

}  // namespace

VondraProtocolBase::VondraProtocolBase(std::shared_ptr<BLE::IBLEDevice> device, BLE::ServiceChannels deviceInformation,
                                       VondraGeneration generation, std::optional<CreationTexts> texts,
                                       const Devices::ProtocolTiming& timing)
    : timing_(timing),
      linked_(std::move(device), std::move(deviceInformation)),
      generation_(generation),
      texts_(texts),
      layout_(vondraLayout(generation)),
      amplifier_(defaultAmplifier(generation)),
      batteryBus_(std::make_shared<Devices::BatteryBus>(BusCapacity)),
      modeBus_(std::make_shared<ModeBus>(BusCapacity)),
      worker_(timing.workerWait, timing.skipReport) {}

// The same shutdown as stop: the link is closed, then the worker stopped.
VondraProtocolBase::~VondraProtocolBase() { stop(); }

void VondraProtocolBase::start() {
    try {
        // On any failure, what was set up so far is undone before the exception leaves. With
        // creation texts, the exception goes through rethrowProtocolCreationFailure with their
        // subject and unknown-failure text. The bare rethrow then passes the original exception
        // on.
        construct();
    } catch (...) {
        stop();
        if (texts_)
            Devices::rethrowProtocolCreationFailure(std::current_exception(), texts_->subject, texts_->unknownFailure);
        throw;
    }
}

// The order is needed. The identity comes first so setUpChannels can check the version. The
// channels come before readStatus and listen. The amplifier setting comes last, as it uses the
// signal and resist channels and the mode from the status.
void VondraProtocolBase::construct() {
    linked_.readIdentity();
    setUpChannels();
    linked_.link().readStatus();
    linked_.link().listen();
    // The worker holds the protocol only through a weak pointer, so it does not keep it alive by
    // itself.
    worker_.startFor(std::weak_ptr<VondraProtocolBase>(weak_from_this()), &VondraProtocolBase::workerPass,
                     &VondraProtocolBase::serialNumber);
    applyStartUpAmplifier();
}

// Also run after a failed start, when construct may have stopped partway.
void VondraProtocolBase::stop() {
    linked_.close();
    worker_.stop();
}

void VondraProtocolBase::setUpChannels() {
    const DeviceVersion version = linked_.version();
    // Either version all zero, or a model major other than FamilyCode, makes start fail.
    if (allZero(version.hardwareMajor, version.hardwareMinor, version.hardwarePatch) ||
        allZero(version.firmwareMajor, version.firmwareMinor, version.firmwarePatch))
        throw rt_exception("Device unsupported. Failed recognized the device version");
    if (version.modelMajor != FamilyCode) throw rt_exception("Device unsupported. Failed recognized the device Family");

    const Kestrane::KestraneGattChannels found =
        Kestrane::findKestraneChannels(linked_.device()->getChannelMap(), layout_.suffix, true);
    // Vondra devices announce their status as each frame arrives, before carrying it out.
    linked_.open(found.status, found.command, worker_.wakeup(), timing_, Devices::StatusAnswers::AfterAnnouncement);
    // The signal and resist channels get the same worker wake-up as the status link.
    const std::weak_ptr<Utility::CvWait> wake = worker_.wakeup();
    signal_ = std::make_shared<Kestrane::BLESignalChannel>(found.signal, layout_.signal, wake, 1);
    resist_ = std::make_shared<Kestrane::BLEResistChannel>(found.resist, layout_.resist, wake, 1);
}

// A device still measuring for an earlier host refuses a new setting: it is brought to rest
// first. Only a device at rest that refuses the defaults is one the library cannot drive.
void VondraProtocolBase::applyStartUpAmplifier() {
    // The result of powerDown is not checked; a device that stays measuring is handled after the
    // setting below.
    if (isMeasuring(linked_.link().mode())) powerDown();
    const OperationResult applied = setAmplifierParam(defaultAmplifier(generation_));
    if (applied) return;
    // A failed setting throws only when the device is at rest; a device still measuring is kept,
    // with a warning.
    if (!isMeasuring(linked_.link().mode())) throw rt_exception("Failed to set the amplifier parameters");
    Utility::sdkLog().warn("Device [{}] kept measuring and refused the default amplifier setting: {}",
                           linked_.version().serialText(), applied.message);
}

// Runs a mode change under the command lock. `before` runs ahead of the frame, then exchangeMode
// writes the one-byte code and waits until the reported mode satisfies modeReached for the wanted
// one. `accepted` runs only when the reply code is 0, so a refused startSignal leaves the streams
// as they were. The reply code becomes the result through formatKspDeviceError.
OperationResult VondraProtocolBase::modeCommand(DevAmpStatus mode, uint8_t code, void (VondraProtocolBase::*before)(),
                                                void (VondraProtocolBase::*accepted)()) {
    std::unique_lock lock(commandLock_);
    // A link that is down fails every command; the frame is skipped only when the device is
    // known to be in the mode already.
    if (linked_.link().isLinkLost() || linked_.device()->isDisconnected())
        return formatKspDeviceError(Devices::StatusCommandLink::NotDelivered.code);
    const uint8_t wanted = toByte(mode);
    if (linked_.link().knownInMode(wanted)) return OperationResult::done();
    (this->*before)();
    const OpCmdRes reply =
        linked_.link().exchangeMode({code}, [wanted](uint8_t now) { return modeReached(wanted, now); });
    if (reply.code == 0) (this->*accepted)();
    return formatKspDeviceError(reply.code);
}

void VondraProtocolBase::streamNone() {
    signal_->stopNotifyIfStarted();
    resist_->stopNotifyIfStarted();
}

void VondraProtocolBase::streamSignalOnly() {
    resist_->stopNotifyIfStarted();
    signal_->startNotifyIfStopped();
}

void VondraProtocolBase::streamResistOnly() {
    resist_->startNotifyIfStopped();
    signal_->stopNotifyIfStarted();
}

void VondraProtocolBase::streamBoth() {
    signal_->startNotifyIfStopped();
    resist_->startNotifyIfStopped();
}

// Power down and idle stop both streams before their frame and change nothing after. The measuring
// modes change nothing before and switch to their own streams once accepted. For example, an
// accepted startResist starts resist notifications and stops signal ones.
OperationResult VondraProtocolBase::powerDown() {
    return modeCommand(DevAmpStatus::PowerDown, Frame::PowerDown, &VondraProtocolBase::streamNone,
                       &VondraProtocolBase::keepStreams);
}

OperationResult VondraProtocolBase::setIdle() {
    return modeCommand(DevAmpStatus::Idle, Frame::Idle, &VondraProtocolBase::streamNone,
                       &VondraProtocolBase::keepStreams);
}

OperationResult VondraProtocolBase::startSignal() {
    return modeCommand(DevAmpStatus::Signal, Frame::Signal, &VondraProtocolBase::keepStreams,
                       &VondraProtocolBase::streamSignalOnly);
}

OperationResult VondraProtocolBase::startResist() {
    return modeCommand(DevAmpStatus::Resist, Frame::Resist, &VondraProtocolBase::keepStreams,
                       &VondraProtocolBase::streamResistOnly);
}

OperationResult VondraProtocolBase::startSignalAndResist() {
    return modeCommand(DevAmpStatus::SignalResist, Frame::SignalResist, &VondraProtocolBase::keepStreams,
                       &VondraProtocolBase::streamBoth);
}

OperationResult VondraProtocolBase::ping(int32_t value) {
    std::unique_lock lock(commandLock_);
    // Written once, with no reply awaited. Only the low byte of value is sent: 0x1234 sends 0x34.
    if (!linked_.link().writeOnce({Frame::Ping, static_cast<uint8_t>(value & 0xFF)}))
        return OperationResult::failed(Utility::kKspErrors.dataSend, "Failed send ping");
    return OperationResult::done();
}

OperationResult VondraProtocolBase::setAmplifierParam(const VondraAmplifierParam& param) {
    std::unique_lock lock(commandLock_);
    // A setting that checkAmplifier refuses for this generation is returned before anything is
    // written.
    if (OperationResult refused = checkAmplifier(generation_, param); !refused) return refused;
    // The new conversions start from copies of the current ones. For each channel, the gain factor
    // goes to both signal and resist, and each channel's signal and resist use is set. They are
    // applied, and amplifier_ stored, only when the device answers code 0. So a refused frame
    // leaves the conversions matching the device's previous setting.
    Kestrane::SignalParams signal = signal_->converterParams();
    Kestrane::ResistParams resist = resist_->converterParams();
    resist.current = Utility::currentToAmperes(param.current);
    for (uint32_t ch = 0; ch < channels(); ++ch) {
        const double factor = Utility::gainToFactor(param.gain[ch]);
        signal.gain[ch] = factor;
        resist.gain[ch] = factor;
        signal.channelEnabled[ch] = param.signalUse[ch];
        resist.resistEnabled[ch] = param.resistUse[ch];
    }
    const OpCmdRes reply = linked_.link().exchangeCommand(amplifierFrame(generation_, param));
    if (reply.code == 0) {
        signal_->setConverterParams(signal);
        resist_->setConverterParams(resist);
        amplifier_ = param;
    }
    return formatKspDeviceError(reply.code);
}

OperationResult VondraProtocolBase::amplifierParam(VondraAmplifierParam& out) const {
    // A shared lock: readers do not block one another but wait for a command in flight, such as a
    // setAmplifierParam.
    std::shared_lock lock(commandLock_);
    out = amplifier_;
    return OperationResult::done();
}

OperationResult VondraProtocolBase::onConnected() {
    // Relinking under the command lock keeps it from interleaving with a command's exchange.
    std::unique_lock lock(commandLock_);
    linked_.relink();
    return OperationResult::done();
}

void VondraProtocolBase::onServicesRebound() {
    std::unique_lock lock(commandLock_);
    linked_.link().readStatus();
}

OperationResult VondraProtocolBase::onDisconnected() {
    // Takes no command lock. Once the link is marked lost, modeCommand answers NotDelivered
    // without writing.
    linked_.markLinkLost();
    return OperationResult::done();
}

// Battery and mode are those of the link's latest status.
int32_t VondraProtocolBase::battPower() const { return linked_.link().battery(); }

uint8_t VondraProtocolBase::ampMode() const { return linked_.link().mode(); }

uint8_t VondraProtocolBase::samplingFrequency() const { return samplingFrequencyCode(layout_.samplingRate); }

// The resist code uses the fixed ResistRate, while samplingFrequency uses the generation layout's
// rate.
uint8_t VondraProtocolBase::samplingFrequencyResist() const { return samplingFrequencyCode(ResistRate); }

// The status is published first, so the mode checks below use the newest mode. Signal or resist
// data polled in a mode that does not admit it is not published.
void VondraProtocolBase::workerPass() {
    if (const auto status = linked_.link().pollNewest()) {
        statusPublisher_.publish(*status, *batteryBus_, *modeBus_);
    }
    const auto signal = signalReader_.poll(signal_->ring());
    if (!signal.empty() && passesSignal(statusPublisher_.mode())) publishSignal(signal);
    const auto resist = resistReader_.poll(resist_->ring());
    if (!resist.empty() && passesResist(statusPublisher_.mode())) publishResist(resist);
}

}  // namespace VexaDevice::Vondra
