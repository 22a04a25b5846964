/*
 * Drives the first-generation Morvex device over status, command and data channels supplied by the
 * caller. The constructor checks the channels and reads the identity and status; start() then
 * subscribes both notifications, starts the worker and sets a measuring device idle. Notification
 * handlers split bytes into whole packs, store them in the status and data rings and wake the
 * worker, and each status also updates battery and state and answers the pending command. Commands
 * run under the command lock: settledCommand may skip the frame, and otherwise sendUntilState
 * repeats it until a reply, confirmed by a read, shows the target state. The worker decodes data
 * as signal or feeds the resistance meter, which switches electrodes through those same commands,
 * then publishes outside the lock.
 */
#include "sdk/devices/morvex/MorvexBleProtocol.hpp"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "sdk/core/ConversionTables.hpp"
#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/common/PackSplitter.hpp"
#include "sdk/devices/common/StatusIntake.hpp"
#include "sdk/devices/common/StreamCapabilities.hpp"

namespace VexaDevice::Morvex {

namespace ChannelMode = BLE::ChannelMode;

namespace {

// Each of the four event buses is built with this capacity.
constexpr size_t BusCapacity = 2048;
constexpr int StatusRingCapacity = 32;
// Data packs wait here between worker passes.
constexpr int DataRingCapacity = 768;
constexpr uint8_t FirmwareMode0State = static_cast<uint8_t>(MorvexStatus::FirmwareMode0);

const char* const ProtocolName = "Morvex BLE Protocol";

// Decimal number at the start of a text, as the device writes its revisions.
int32_t leadingNumber(const std::string& text) {
    try {
        // stoi accepts leading whitespace and stops at the first non-digit, so "12abc" gives 12
        // and "3.1" gives 3.
        return std::stoi(text);
    } catch (const std::invalid_argument&) {
        // Both failures are rethrown with fixed messages. Inside the constructor, they become a
        // creation failure.
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
}

// The result of a command that asked the device for `state`. A device that answered
// without error but is not in that state did not do what was asked.
OperationResult stateCommandResult(const OpCmdRes& reply, uint8_t state) {
    // Example: asking for Signal and getting {Idle, NoError} is reported as a Mode error with the
    // state Idle.
    if (reply.error == ErrorCode::NoError && reply.command != state)
        return formatMorvexDeviceError(OpCmdRes{reply.command, ErrorCode::Mode});
    return formatMorvexDeviceError(reply);
}

// Non-finite values pass through unchanged; 2500 ohms becomes 2.5.
double kiloOhms(double ohms) { return std::isfinite(ohms) ? ohms / 1000.0 : ohms; }

}  // namespace

std::shared_ptr<MorvexBleProtocol> MorvexBleProtocol::create(std::shared_ptr<BLE::IBLEDevice> device,
                                                             BLE::ServiceChannels deviceInformation,
                                                             std::shared_ptr<BLE::IBLEChannel> status,
                                                             std::shared_ptr<BLE::IBLEChannel> command,
                                                             std::shared_ptr<BLE::IBLEChannel> data,
                                                             const Devices::ProtocolTiming& timing) {
    // The private constructor is reached only through the befriended ProtocolStart.
    return Devices::ProtocolStart::make<MorvexBleProtocol>(std::move(device), std::move(deviceInformation),
                                                           std::move(status), std::move(command), std::move(data),
                                                           timing);
}

MorvexBleProtocol::MorvexBleProtocol(std::shared_ptr<BLE::IBLEDevice> device, BLE::ServiceChannels deviceInformation,
                                     std::shared_ptr<BLE::IBLEChannel> status,
                                     std::shared_ptr<BLE::IBLEChannel> command, std::shared_ptr<BLE::IBLEChannel> data,
                                     const Devices::ProtocolTiming& timing)
    : ModeRelink(std::move(device)),
      timing_(timing),
      deviceInformation_(std::move(deviceInformation)),
      statusChannel_(std::move(status)),
      commandChannel_(std::move(command)),
      dataChannel_(std::move(data)),
      batteryBus_(std::make_shared<Devices::BatteryBus>(BusCapacity)),
      stateBus_(std::make_shared<StateBus>(BusCapacity)),
      signalBus_(std::make_shared<SignalBus>(BusCapacity)),
      resistBus_(std::make_shared<ResistBus>(BusCapacity)),
      statusRing_(std::make_shared<Utility::RBuffer<DevStatusPack>>(StatusRingCapacity)),
      dataRing_(std::make_shared<Utility::RBuffer<MorvexPack>>(DataRingCapacity)),
      exchange_([this](const std::vector<uint8_t>& frame) { return commandChannel_->write(frame); }, linkLoss_.flag(),
                OpCmdRes{0, Utility::kSpacedErrors.dataSend}, timing_),
      worker_(timing_.workerWait, timing_.skipReport) {
    // Here the identity and status are read during construction, before any notification is
    // subscribed. Any failure clears `running_` and is rethrown as a creation failure.
    try {
        checkChannels();
        readIdentity();
        readStatus();
    } catch (...) {
        running_ = false;
        Devices::rethrowProtocolCreationFailure(std::current_exception(), ProtocolName);
    }
}

MorvexBleProtocol::~MorvexBleProtocol() { stop(); }

void MorvexBleProtocol::checkChannels() const {
    if (deviceInformation_.empty()) throw Utility::rt_exception("DeviceInfo Service cannot be empty.");
    if (!statusChannel_) throw Utility::rt_exception("Status Channel cannot be null.");
    if (!commandChannel_) throw Utility::rt_exception("Command Channel cannot be null.");
    if (!dataChannel_) throw Utility::rt_exception("Data Channel cannot be null.");
    const auto status = statusChannel_->rawChannelInfo();
    // Status must be readable as well as notifying, because relearning and sendUntilState read it
    // directly. The command channel is only written, so its properties are not checked.
    if (!status->supports(ChannelMode::Notify) || !status->supports(ChannelMode::Read))
        throw Utility::rt_exception("Status characteristic must have both read and notify properties");
    if (!dataChannel_->rawChannelInfo()->supports(ChannelMode::Notify))
        throw Utility::rt_exception("Data characteristic must have notify properties");
}

void MorvexBleProtocol::start() {
    try {
        const std::weak_ptr<MorvexBleProtocol> weak = weak_from_this();
        statusHandler_ = Devices::listenTo(*statusChannel_, weak, &MorvexBleProtocol::morvexOnStatusNotify);
        dataHandler_ = Devices::listenTo(*dataChannel_, weak, &MorvexBleProtocol::morvexOnDataNotify);
        running_ = true;
        worker_.startFor(weak, &MorvexBleProtocol::morvexWorkerPass, &MorvexBleProtocol::serialNumber);

        // This state comes from the status read in the constructor.
        const uint8_t state = deviceState_;
        if (state == SignalState || state == ResistState) {
            // morvexSetIdle takes no lock of its own, so the caller must hold the command lock.
            // Its reply is not checked here.
            std::lock_guard lock(commandLock_);
            morvexSetIdle();
        }
    } catch (...) {
        stop();
        Devices::rethrowProtocolCreationFailure(std::current_exception(), ProtocolName);
    }
}

void MorvexBleProtocol::stop() {
    running_ = false;
    linkLoss_.markLost();
    stopNotifications();
    worker_.stop();
}

void MorvexBleProtocol::stopNotifications() {
    // Each channel is stopped independently: a failure is logged rather than thrown, so the other
    // channel is still stopped and stop() can finish.
    for (const auto& channel : {statusChannel_, dataChannel_}) {
        if (!channel) continue;
        try {
            channel->stopNotify();
        } catch (const std::exception& e) {
            Utility::sdkLog().warn("Morvex: stopping a notification failed: {}", e.what());
        }
    }
}

void MorvexBleProtocol::readIdentity() {
    // This returns empty when the UUID is missing from the service, its channel is null, or the
    // read fails.
    const Utility::CharacteristicRead read = [this](const Utility::UUID& uuid) -> std::optional<std::vector<uint8_t>> {
        const auto found = deviceInformation_.find(uuid);
        std::vector<uint8_t> value;
        if (found == deviceInformation_.end() || !found->second || !found->second->read(value)) return std::nullopt;
        return value;
    };
    auto readText = [&](const Utility::UUID& uuid, const char* failure) {
        std::string text;
        // Each characteristic is tried up to `readAttempts` times while the link is not lost. With
        // zero attempts, it throws at once.
        for (int attempt = 0; attempt < timing_.readAttempts && !linkLoss_.isLost(); ++attempt)
            if (Utility::readString(read, uuid, text)) return text;
        throw Utility::rt_exception(failure);
    };
    std::string serial = readText(Utility::kSerialNumberCharacteristic, "Can not read Serial number");
    const int32_t model = leadingNumber(readText(Utility::kModelNumberCharacteristic, "Can not read Model number"));
    const int32_t hardware =
        leadingNumber(readText(Utility::kHardwareRevisionCharacteristic, "Can not read Hardware Revision"));
    const int32_t firmware =
        leadingNumber(readText(Utility::kFirmwareRevisionCharacteristic, "Can not read Firmware Revision"));

    // All four values are read before the lock is taken, so no Bluetooth read runs under it and a
    // failed read stores nothing.
    std::lock_guard lock(identityMutex_);
    serialNumber_ = std::move(serial);
    version_ = MorvexVersion{firmware, hardware, model};
}

void MorvexBleProtocol::readStatusAgain() {
    // Each value read is fed through the notification handler, so it updates the ring, state and
    // pending reply.
    Devices::readStatusValue(*statusChannel_, timing_.readAttempts, linkLoss_.flag(),
                             [this](const std::vector<uint8_t>& value) { morvexOnStatusNotify(value); });
}

void MorvexBleProtocol::morvexOnStatusNotify(const std::vector<uint8_t>& bytes) {
    const auto split = Devices::splitPacks<DevStatusPack>(bytes);
    // Every whole pack goes into the ring. Bytes left over that do not make a whole pack are only
    // logged.
    statusRing_->write(split.packs.data(), split.packs.size());
    if (split.remainder) Utility::sdkLog().warn("Error data length status. Device: [{}]", serialNumber());
    if (split.packs.size() > 1)
        Utility::sdkLog().trace("Recived more then one pack status: [{}] [SN]:[{}]", split.packs.size(),
                                serialNumber());
    if (!split.packs.empty()) {
        const DevStatusPack& last = split.packs.back();
        battery_ = last.battery();
        deviceState_ = last.state();
        // The count of data packs written so far marks where this status arrived, so that data
        // from before the current state can be dropped.
        trust_.statusArrived(dataRing_->totalWritten());
        exchange_.deliver(OpCmdRes{last.state(), last.errorCode()});
    }
    worker_.wake();
}

void MorvexBleProtocol::morvexOnDataNotify(const std::vector<uint8_t>& bytes) {
    const auto split = Devices::splitPacks<MorvexPack>(bytes);
    // The data handler only stores packs and wakes the worker; meaning is given to them in the
    // worker pass.
    dataRing_->write(split.packs.data(), split.packs.size());
    if (split.remainder) Utility::sdkLog().warn("Error data length. Device: [{}]", serialNumber());
    if (split.packs.size() > 1)
        Utility::sdkLog().trace("Recived more then one pack: [{}] [SN]:[{}]", split.packs.size(), serialNumber());
    worker_.wake();
}

// The exchange takes the next status for the reply, even one the device sent before the frame
// that is late to arrive (the answer to an earlier frame whose wait ran out): a reply that
// reports the state asked for holds only once a status read agrees. The read only checks: the
// data takes its meaning from the reply, which arrives in order with the packs.
OpCmdRes MorvexBleProtocol::sendUntilState(const std::vector<uint8_t>& frame, uint8_t state) {
    std::optional<OpCmdRes> read;
    const OpCmdRes reply = exchange_.sendUntil(
        frame,
        [this, state, &read](const OpCmdRes& reply) {
            // `read` is reset on each reply examined, so afterwards it belongs to the last reply
            // the exchange judged.
            read.reset();
            if (reply.command != state) return false;
            std::vector<uint8_t> value;
            read = readCurrentStatus(value);
            return read && read->command == state;
        },
        running_);
    if (reply.command != state) {
        trust_.forget();
        return reply;
    }
    if (read && read->command == state) {
        trust_.confirmed();
        return reply;
    }
    trust_.forget();
    // Example: asking for Signal, the reply shows Signal but the read shows Idle, so {Idle, ...}
    // is returned. stateCommandResult then turns that into a Mode error.
    return read ? *read : exchange_.failure();
}

// Reads the status characteristic into `value`: the state and error of its last pack, empty
// when the read fails or holds no whole pack. Decided on the value read, not on the state
// stored, which a status notification may change meanwhile.
std::optional<OpCmdRes> MorvexBleProtocol::readCurrentStatus(std::vector<uint8_t>& value) {
    if (!statusChannel_->read(value)) return std::nullopt;
    const auto split = Devices::splitPacks<DevStatusPack>(value);
    if (split.packs.empty()) return std::nullopt;
    return OpCmdRes{split.packs.back().state(), split.packs.back().errorCode()};
}

// Under the command lock. A command is skipped only when the device is known to be where it
// leads already: a mode left unknown is read first, and the status is read once more before a
// skip, so that no skip stands on a stale state or a link that went down unreported. A link
// known to be down fails every command.
std::optional<OperationResult> MorvexBleProtocol::settledCommand(bool (*there)(uint8_t state)) {
    if (linkLoss_.isLost()) return formatMorvexDeviceError(exchange_.failure());
    // A null result tells the caller to send its frame.
    if (!relearnState() || !there(deviceState_)) return std::nullopt;
    std::vector<uint8_t> value;
    const std::optional<OpCmdRes> status = readCurrentStatus(value);
    // The value read also passes through the status handler, which updates the state and the trust
    // marker.
    if (!value.empty()) morvexOnStatusNotify(value);
    if (status && there(status->command)) return OperationResult::done();
    return std::nullopt;
}

// Under the command lock.
bool MorvexBleProtocol::relearnState() {
    return trust_.relearn(*statusChannel_, [this](const std::vector<uint8_t>& value) { morvexOnStatusNotify(value); });
}

// This takes no lock: every caller already holds the command lock.
OpCmdRes MorvexBleProtocol::morvexSetIdle() { return sendUntilState(idleFrame(), IdleState); }

OpCmdRes MorvexBleProtocol::morvexSelectElectrode(uint8_t electrode, Polarity polarity) {
    // An electrode index out of range is refused without sending a frame.
    if (electrode >= ElectrodeCount) return OpCmdRes{0, Utility::kSpacedErrors.wrongParamValue};
    const auto chosen = static_cast<Electrode>(electrode);
    const OpCmdRes reply = sendUntilState(selectElectrodeFrame(chosen, polarity), ResistState);
    // Any failure leaves the selection unknown, and resistStep then repeats the selection on its
    // next step.
    selectionKnown_ = reply.command == ResistState && reply.error == ErrorCode::NoError;
    if (selectionKnown_) selection_ = ElectrodeSelection{chosen, polarity};
    return reply;
}

OperationResult MorvexBleProtocol::morvexStartSignal() {
    std::lock_guard lock(commandLock_);
    // Example: if the device is already known and read to be in Signal, this returns done without
    // sending a frame.
    if (const auto settled = settledCommand([](uint8_t state) { return state == SignalState; })) return *settled;
    return stateCommandResult(sendUntilState(startSignalFrame(gainIndex_), SignalState), SignalState);
}

OperationResult MorvexBleProtocol::morvexStopSignal() {
    std::lock_guard lock(commandLock_);
    // Any state other than Signal counts as stopped, so a device in Resist is left as it is.
    if (const auto settled = settledCommand([](uint8_t state) { return state != SignalState; })) return *settled;
    return stateCommandResult(morvexSetIdle(), IdleState);
}

OperationResult MorvexBleProtocol::morvexStartResist() {
    std::lock_guard lock(commandLock_);
    if (const auto settled = settledCommand([](uint8_t state) { return state == ResistState; })) return *settled;
    // Every resistance run starts at O1 with positive polarity.
    const OpCmdRes reply = morvexSelectElectrode(static_cast<uint8_t>(Electrode::O1), Polarity::Positive);
    // A new session number makes resistStep restart the meter, so values from an earlier run are
    // not mixed in.
    if (reply.command == ResistState && reply.error == ErrorCode::NoError) ++resistSession_;
    return stateCommandResult(reply, ResistState);
}

OperationResult MorvexBleProtocol::morvexStopResist() {
    std::lock_guard lock(commandLock_);
    if (const auto settled = settledCommand([](uint8_t state) { return state != ResistState; })) return *settled;
    return stateCommandResult(morvexSetIdle(), IdleState);
}

OperationResult MorvexBleProtocol::morvexSetGain(uint8_t gainIndex) {
    std::lock_guard lock(commandLock_);
    const uint8_t state = deviceState_;
    // Only the two measuring states are refused; any other state accepts the index.
    if (state == SignalState || state == ResistState)
        return OperationResult::failed(Utility::kSpacedErrors.dataSend,
                                       "The parameters of the amplifier are allowed to be set in mode PowerDown");
    if (gainIndex > 6)
        return OperationResult::failed(Utility::kSpacedErrors.wrongParamValue, "Failed setPGAGain. Wrong param value");
    // Nothing is sent: the index applies to the next start of signal and to signal decoding.
    gainIndex_ = gainIndex;
    return OperationResult::done();
}

// Before any status arrives, and in any state other than FirmwareMode0, this reports 1.
uint8_t MorvexBleProtocol::firmwareMode() const { return deviceState_ == FirmwareMode0State ? 0 : 1; }

std::string MorvexBleProtocol::serialNumber() const {
    // The identity mutex guards the serial number because readIdentity may rewrite it on another
    // thread after a relink.
    std::lock_guard lock(identityMutex_);
    return serialNumber_;
}

MorvexVersion MorvexBleProtocol::version() const {
    std::lock_guard lock(identityMutex_);
    return version_;
}

Sensor::CommandSet MorvexBleProtocol::supportedCommands() const {
    return {toInt(Sensor::SensorCommand::StartSignal), toInt(Sensor::SensorCommand::StopSignal),
            toInt(Sensor::SensorCommand::StartResist), toInt(Sensor::SensorCommand::StopResist)};
}

Sensor::FeatureSet MorvexBleProtocol::supportedFeatures() const { return {0, 4}; }

Sensor::ParameterMap MorvexBleProtocol::supportedParameters() const {
    const int32_t read = toInt(Sensor::SensorParamAccess::Read);
    // Gain is the only writable parameter here, and battery power is also notified through the
    // battery bus.
    return Devices::withIdentityParameters(
        {{toInt(Sensor::SensorParameter::SamplingFrequency), read},
         {toInt(Sensor::SensorParameter::Gain), toInt(Sensor::SensorParamAccess::ReadWrite)},
         {toInt(Sensor::SensorParameter::Offset), read},
         {toInt(Sensor::SensorParameter::FirmwareVersion), read},
         {toInt(Sensor::SensorParameter::BattPower), toInt(Sensor::SensorParamAccess::ReadNotify)}});
}

void MorvexBleProtocol::morvexWorkerPass() {
    std::optional<DevStatusPack> status;
    bool stateChanged = false;
    bool signal = false;
    std::optional<_ResistData> completed;
    {
        // While a command is under way, what the data arriving meanwhile means is settled by
        // its outcome: leave the data until it has ended.
        std::unique_lock lock(commandLock_, std::try_to_lock);
        // Unlike the Black protocol, a busy lock or an unknown state skips the whole pass,
        // publishing included.
        if (!lock.owns_lock() || !relearnState()) return;
        status = statusReader_.poll(*statusRing_);
        if (status && status->state() != workerState_) {
            workerState_ = status->state();
            stateChanged = true;
        }
        const auto packs = dataReader_.poll(*dataRing_);
        const auto current = packs.subspan(trust_.stalePacks(dataReader_.position() - packs.size(), packs.size()));
        if (running_ && !current.empty()) {
            if (workerState_ == SignalState) {
                // Signal packs are decoded with the gain factor of the current index; setGain
                // cannot change that index while in Signal.
                decodePacksInto(current, Utility::gainToFactor(gainIndex_), signalBatch_);
                signal = true;
            } else if (workerState_ == ResistState) {
                // The resistance step may send commands, which this worker can do because it holds
                // the command lock.
                completed = resistStep(current);
            }
        }
    }
    // Published without the command lock: a subscriber may issue commands itself.
    if (status) {
        batteryBus_->notify(status->battery());
        if (stateChanged) stateBus_->notify(static_cast<MorvexStatus>(status->state()));
    }
    // After stop, data and resistance results are no longer published, but battery and state
    // changes still are.
    if (!running_) return;
    if (signal) signalBus_->notify(signalBatch_);
    if (completed) {
        Utility::sdkLog().trace("Resist: [O1]:[{} kOhm] [O2]:[{} kOhm] [T3]:[{} kOhm] [T4]:[{} kOhm]",
                                kiloOhms(completed->O1), kiloOhms(completed->O2), kiloOhms(completed->T3),
                                kiloOhms(completed->T4));
        resistBus_->notify(*completed);
    }
}

// Under the command lock. Packs measured before the device acknowledged the current electrode
// and polarity never reach here.
std::optional<_ResistData> MorvexBleProtocol::resistStep(std::span<const MorvexPack> packs) {
    // Outside Resist, the values gathered so far are dropped, so a later run cannot finish with
    // them.
    if (deviceState_ != ResistState) {
        meter_.dropValues();
        return std::nullopt;
    }
    if (meterSession_ != resistSession_) {
        meter_.restart();
        meterSession_ = resistSession_;
    }
    // After a switch left unacknowledged the device measures either selection: the values
    // gathered for this electrode may hold packs of both polarities, and the packs now arriving
    // belong to neither for sure. The electrode starts over from a selection the device confirms.
    if (!selectionKnown_) {
        meter_.dropValues();
        morvexSelectElectrode(static_cast<uint8_t>(selection_.electrode), selection_.polarity);
        return std::nullopt;
    }
    // Resistance packs are decoded at a fixed gain factor rather than the user's gain index.
    const auto step = meter_.feed(decodePacks(packs, ResistGainFactor), selection_);
    if (step.next) {
        // The meter can ask for Idle before the next selection. Neither reply is checked here: a
        // failed selection leaves the selection unknown, and the next step repeats it.
        if (step.idleFirst) morvexSetIdle();
        morvexSelectElectrode(static_cast<uint8_t>(step.next->electrode), step.next->polarity);
    }
    return step.completed;
}

}  // namespace VexaDevice::Morvex
