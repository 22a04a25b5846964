/*
 * Drives the MorvexBlack GATT protocol. Creation goes through ProtocolStart, and start() reads the
 * device information, locates the Kestrane channels, reads the status and offers capabilities
 * before subscribing and starting the worker. Status notifications fill a ring of status packs,
 * update battery and mode, and hand each reply to the command exchange, where a mode command waits
 * under the command lock for a status showing its target. The worker pass reads the newest status
 * and the fresh signal packs only when it can take that lock, decodes them with the mode it last
 * saw, and publishes after releasing the lock.
 */
#include "sdk/devices/morvex/MorvexBlackBleProtocol.hpp"

#include <optional>

#include "sdk/core/DeviceError.hpp"
#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/common/StatusIntake.hpp"
#include "sdk/devices/kestrane/KestraneGatt.hpp"

namespace VexaDevice::MorvexBlack {

namespace {

// The worker reads only the newest of these status packs, so older ones left unread are simply
// overwritten.
constexpr int StatusRingCapacity = 32;
// Both side streams have a fixed rate.
constexpr Kestrane::SideStreamRates FixedRates{.motion = 4, .fpg = 6, .none = NoCode};

const char* const ProtocolName = "Morvex Black BLE Protocol";

// Mode commands compare this byte with `mode_` and with the mode in each reply.
constexpr uint8_t modeByte(DevAmpStatus mode) { return Kestrane::toByte(mode); }

}  // namespace

std::shared_ptr<MorvexBleProtocol> MorvexBleProtocol::create(std::shared_ptr<BLE::IBLEDevice> device,
                                                             BLE::ServiceChannels deviceInformation,
                                                             const Devices::ProtocolTiming& timing) {
    // The constructor is private, so construction goes through the befriended ProtocolStart.
    return Devices::ProtocolStart::make<MorvexBleProtocol>(std::move(device), std::move(deviceInformation), timing);
}

// Base classes are built before members, so ModeRelink copies `device` before `device_` moves from
// it, and SideStreams receives the `commandLock_` that ModeRelink already holds. The sender
// lambdas use `command_`, which stays null until setUpGatt, so no frame may be written before
// start. `timing_` is declared first, so it is ready when `exchange_` and `worker_` read it.
MorvexBleProtocol::MorvexBleProtocol(std::shared_ptr<BLE::IBLEDevice> device, BLE::ServiceChannels deviceInformation,
                                     const Devices::ProtocolTiming& timing)
    : ModeRelink(device),
      SideStreams(commandLock_, commandSender(), frameWriter(), FixedRates, motionParams(), fpgParams()),
      timing_(timing),
      device_(std::move(device)),
      deviceInformation_(std::move(deviceInformation)),
      statusRing_(std::make_shared<Utility::RBuffer<DevStatusPack>>(StatusRingCapacity)),
      exchange_([this](const std::vector<uint8_t>& frame) { return command_->write(frame); }, linkLoss_.flag(),
                OpCmdRes{0, Utility::kKspErrors.dataSend}, timing_),
      worker_(timing_.workerWait, timing_.skipReport) {}

MorvexBleProtocol::~MorvexBleProtocol() { stop(); }

void MorvexBleProtocol::start() {
    try {
        if (deviceInformation_.empty()) throw Utility::rt_exception("DeviceInfo Service cannot be empty.");
        if (!device_) throw Utility::rt_exception("BLE device cannot be null.");
        // The loss state is sampled once and passed by value, so this read does not see a loss
        // that happens while it runs.
        readDeviceInformation(linkLoss_.isLost());
        // setUpGatt checks the version that the line above stored, so the identity must be read
        // first.
        setUpGatt();
        // The mode this status carries is what bringToRest below uses to decide whether to power
        // down.
        readStatus();
        // The capabilities depend on which side-stream channels setUpGatt found.
        fillCapabilities();

        // The handler and the worker get only a weak pointer, so neither keeps the protocol alive.
        const std::weak_ptr<MorvexBleProtocol> weak = weak_from_this();
        statusHandler_ = Devices::listenTo(*status_, weak, &MorvexBleProtocol::onStatusData);
        // The flag is set before the worker starts, because commandSender's retries and the
        // exchange wait run only while it holds.
        running_ = true;
        worker_.startFor(weak, &MorvexBleProtocol::workerPass, &MorvexBleProtocol::serialNumber);

        // The worker is already running here, so replies to the power-down command are delivered
        // through the status handler.
        bringToRest();
    } catch (...) {
        // This undoes whatever part of start had already run, then the failure is rethrown under
        // this protocol's name.
        stop();
        Devices::rethrowProtocolCreationFailure(std::current_exception(), ProtocolName);
    }
}

void MorvexBleProtocol::stop() {
    // Clearing the flag first ends any commandSender retry loop and any exchange wait, since both
    // are given `running_`.
    running_ = false;
    linkLoss_.markLost();
    Devices::stopStatusNotify(status_.get(), ProtocolName);
    worker_.stop();
}

void MorvexBleProtocol::readDeviceInformation(bool cancel) {
    DeviceVersion version;
    // The cancel flag is passed by the address of the parameter copy; readIdentity passes false.
    Utility::readDeviceInfo(deviceInformation_, version, &cancel);
    // The version is kept in a spin-guarded slot so that accessors on caller threads read a whole
    // copy.
    version_.set(version);
}

void MorvexBleProtocol::setUpGatt() {
    checkDeviceVersion(version_.get());
    const Kestrane::KestraneGattChannels found =
        Kestrane::findKestraneChannels(device_->getChannelMap(), GattSuffix, false);
    status_ = found.status;
    command_ = found.command;
    const std::weak_ptr<Utility::CvWait> wake = worker_.wakeup();
    // The signal ring holds values at unit gain, and each channel gets the worker's wakeup so that
    // arriving data starts a pass.
    signal_ = std::make_shared<Kestrane::BLESignalChannel>(found.signal, unitGainSignalParams(), wake, 0);
    motion().open(found.motion, wake, 0);
    fpg().open(found.fpg, wake, 0);
    // A stream the device does not have reads as having no codes.
    if (!motion().channel()) motion().setParams(Kestrane::PackParams{0, 0, 0, NoCode, NoCode});
    if (!fpg().channel()) fpg().setParams(Kestrane::PackParams{0, 0, 0, NoCode, NoCode});
}

void MorvexBleProtocol::fillCapabilities() {
    // For example, a device with no photoplethysmogram channel is offered the headband
    // capabilities without that stream.
    offer(Kestrane::Headband::capabilities(motion().channel() != nullptr, fpg().channel() != nullptr));
}

void MorvexBleProtocol::readStatusAgain() {
    // The status characteristic is read up to `readAttempts` times, stopping once the link is
    // flagged, and each value goes through the same path as a notification.
    Devices::readStatusValue(*status_, timing_.readAttempts, linkLoss_.flag(),
                             [this](const std::vector<uint8_t>& value) { onStatusData(value); });
}

void MorvexBleProtocol::onStatusData(const std::vector<uint8_t>& bytes) {
    // Every whole pack is kept in the ring, but only the last one in this notification sets
    // battery, mode and the reply.
    const auto packs = Devices::keepStatusPacks(bytes, *statusRing_, serialNumber());
    if (!packs.empty()) {
        const DevStatusPack& last = packs.back();
        battery_ = last.battery();
        mode_ = last.mode();
        // The count of signal packs written so far marks where this status arrived, which
        // signalStep later uses to drop packs from before the current mode.
        if (signal_) trust_.statusArrived(signal_->ring().totalWritten());
        exchange_.deliver(OpCmdRes{last.mode(), last.error()});
    }
    // The worker is woken even when no whole pack arrived.
    worker_.wake();
}

void MorvexBleProtocol::bringToRest() {
    // Powering down runs `streamNone` once the device confirms the mode, so signal notification
    // stops as well.
    if (isMeasuringMode(mode_)) powerDown();
    stopStreams();
}

OperationResult MorvexBleProtocol::modeCommand(DevAmpStatus target, const std::vector<uint8_t>& frame,
                                               const std::function<void()>& reached) {
    std::lock_guard lock(commandLock_);
    const uint8_t wanted = modeByte(target);
    // Skipped only when the device is known to be in the mode (a mode left unknown is read
    // first); a link that is down fails every command.
    if (linkLoss_.isDown()) return Utility::formatKspDeviceError(exchange_.failure().error);
    if (relearnState() && mode_ == wanted) return OperationResult::done();
    const auto inMode = [wanted](const OpCmdRes& reply) { return reply.mode == wanted; };
    // A status that neither shows the mode nor reports an error was not caused by this frame.
    const auto answers = [wanted](const OpCmdRes& reply) { return reply.mode == wanted || reply.error != 0; };
    // The wait ends when a reply shows the mode, when the attempts run out, or when `running_`
    // clears.
    const OpCmdRes reply = exchange_.sendUntil(frame, inMode, running_, OpCmdRes{}, answers);
    if (inMode(reply)) {
        // A confirmed mode is trusted for later skips. Any other outcome forgets it, so the next
        // command reads the status first.
        trust_.confirmed();
        reached();
    } else {
        trust_.forget();
    }
    return Utility::formatKspDeviceError(reply.error);
}

void MorvexBleProtocol::streamNone() { signal_->stopNotifyIfStarted(); }

void MorvexBleProtocol::streamSignal(bool startNotification) {
    // With `startNotification` zero, the device streams but no notification is started, so no
    // signal reaches the ring.
    if (startNotification) signal_->startNotifyIfStopped();
}

// Resistance is derived from the signal stream, so its notification is always started.
void MorvexBleProtocol::streamResist() { signal_->startNotifyIfStopped(); }

OperationResult MorvexBleProtocol::powerDown() {
    return modeCommand(DevAmpStatus::PowerDown, powerDownFrame(), [this] { streamNone(); });
}

OperationResult MorvexBleProtocol::setIdle() {
    return modeCommand(DevAmpStatus::Idle, idleFrame(), [this] { streamNone(); });
}

OperationResult MorvexBleProtocol::startSignal(uint8_t startNotification) {
    // The gain index is read when the frame is built, so a later setGain affects only the next
    // start.
    return modeCommand(DevAmpStatus::Signal, startSignalFrame(gainIndex_),
                       [this, startNotification] { streamSignal(startNotification != 0); });
}

OperationResult MorvexBleProtocol::startResist() {
    return modeCommand(DevAmpStatus::Resist, startResistFrame(), [this] { streamResist(); });
}

// The device answers a stream command with no status: a frame written is a command taken.
Kestrane::SendFrame MorvexBleProtocol::commandSender() {
    return [this](const std::vector<uint8_t>& frame, const char* name) {
        // Each write is retried up to `commandAttempts` times while running. With zero attempts,
        // the command fails at once and nothing is written.
        for (int attempt = 0; attempt < timing_.commandAttempts && running_; ++attempt) {
            if (command_->write(frame)) return OperationResult::done();
        }
        return OperationResult::failed(Utility::kKspErrors.dataSend, std::string("Failed send ") + name);
    };
}

Kestrane::SideStreams::WriteOnce MorvexBleProtocol::frameWriter() {
    // This makes a single write with no retry and returns the write's own result.
    return [this](const std::vector<uint8_t>& frame) { return command_->write(frame); };
}

OperationResult MorvexBleProtocol::setGain(const uint8_t& index) {
    std::lock_guard lock(commandLock_);
    // A refusal leaves `gainIndex_` unchanged. Because the gain cannot change during measurement,
    // the worker's decoding gain stays steady throughout a measurement.
    if (amplifierBusy(mode_))
        return OperationResult::failed(
            Utility::kKspErrors.unsupportedParamAccess,
            "The parameters of the amplifier are allowed to be set in modes PowerDown or Idle");
    if (index > MaxGainIndex)
        return OperationResult::failed(Utility::kKspErrors.wrongParamValue, "Failed setPGAGain. Wrong param value");
    // Nothing is sent here: the index is only stored.
    gainIndex_ = index;
    return OperationResult::done();
}

// The relink path re-reads the identity without a cancel flag.
void MorvexBleProtocol::readIdentity() { readDeviceInformation(false); }

// Under the command lock.
bool MorvexBleProtocol::relearnState() {
    // A status read through the relearn path is fed to onStatusData like a notification. The
    // result tells the caller whether the mode is known.
    return trust_.relearn(*status_, [this](const std::vector<uint8_t>& value) { onStatusData(value); });
}

// Under the command lock. Packs from before the mode now known are dropped.
void MorvexBleProtocol::signalStep(std::vector<Kestrane::_SignalData>& signal,
                                   std::vector<Kestrane::_ResistData>& resist) {
    const auto batch = signalReader_.poll(signal_->ring());
    // `position() - batch.size()` is the running index of the batch's first pack. For example,
    // position 120 with a batch of 20 gives 100, and stalePacks says how many packs from there to
    // skip.
    const auto fresh = batch.subspan(trust_.stalePacks(signalReader_.position() - batch.size(), batch.size()));
    if (fresh.empty()) return;
    // The ring holds volts at gain factor 1, whatever the mode when a pack arrived: each pack
    // takes the amplification of the mode it was measured in, known only here.
    packReader_.take(fresh, workerMode_, gainIndex_.load(), signal, resist);
}

void MorvexBleProtocol::workerPass() {
    std::optional<DevStatusPack> status;
    bool modeChanged = false;
    std::vector<Kestrane::_SignalData> signal;
    std::vector<Kestrane::_ResistData> resist;
    {
        // While a command is under way, what the signal arriving meanwhile means is settled by
        // its outcome: leave it until the command has ended.
        std::unique_lock lock(commandLock_, std::try_to_lock);
        // If a command holds the lock, or the mode is still unknown, this pass reads nothing. The
        // ring keeps the data for a later pass.
        if (lock.owns_lock() && relearnState()) {
            status = statusReader_.poll(*statusRing_);
            if (status && status->mode() != workerMode_) {
                workerMode_ = status->mode();
                // A window begun in an earlier measurement must not mix with the new one.
                packReader_.reset();
                modeChanged = true;
            }
            signalStep(signal, resist);
        }
    }
    // Published without the command lock: a subscriber may issue commands itself.
    if (status) {
        batteryBus_->notify(status->battery());
        if (modeChanged) modeBus_->notify(static_cast<DevAmpStatus>(status->mode()));
    }
    if (!signal.empty()) signalBus_->notify(signal);
    if (!resist.empty()) resistBus_->notify(resist);
    // The side streams are published on every pass, even when the lock was not taken.
    publishStreams(*motionBus_, *fpgBus_);
}

}  // namespace VexaDevice::MorvexBlack
