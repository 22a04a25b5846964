/*
 * Runs the command-and-stream protocol of a Kestrane-family device. start reads the device's
 * identity, lets the family pick the layout, opens the channels, reads the status and offers the
 * capabilities. It then subscribes to status notifications and starts the worker before the family
 * configures the device and the device is brought to rest. Every status value, notified or read,
 * passes through onStatus, which keeps its packs for the worker, updates the atomic mode, battery
 * and side-stream states and hands the newest reply to exchange_. Commands hold the command lock
 * and go through exchange; the worker publishes the newest status and drains the data rings into
 * the buses.
 */
#include "sdk/devices/kestrane/CommandStreamProtocol.hpp"

#include <stdexcept>

#include "sdk/core/ConversionTables.hpp"
#include "sdk/core/DeviceError.hpp"
#include "sdk/core/DeviceInfoReader.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/AmplifierRecordCheck.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/common/StatusIntake.hpp"
#include "sdk/devices/common/StreamCapabilities.hpp"
#include "sdk/devices/kestrane/KestraneGatt.hpp"

namespace VexaDevice::Kestrane {

using Sensor::SensorCommand;
using Sensor::toInt;
using Utility::formatKspDeviceError;
using Utility::rt_exception;

namespace {

// Capacity of the ring that onStatus fills with status packs and the worker reads on each pass.
constexpr int StatusRingCapacity = 32;

namespace Frame {
// First byte of each command frame; exchange waits for a status whose command field repeats it.
constexpr uint8_t PowerDown = 0x01;
constexpr uint8_t Idle = 0x02;
constexpr uint8_t Signal = 0x03;
constexpr uint8_t Resist = 0x04;
constexpr uint8_t SignalResist = 0x09;
constexpr uint8_t Amplifier = 0x0A;
}  // namespace Frame

// Reported where no sampling-frequency code applies: a layout rate outside codes 3 to 9, no
// resistance channel, or the third side stream.
constexpr uint8_t UnknownRate = 0xFF;
// Largest gain and current codes that checkAmplifierRecord lets through, by way of the two
// predicates of AmplifierTable; a gain byte of 7 or a current byte of 5 is refused before anything
// is sent.
constexpr uint8_t MaxGainCode = 6;
constexpr uint8_t MaxCurrentCode = 4;
const Devices::AmplifierTables AmplifierTable{[](uint8_t gain) { return gain <= MaxGainCode; },
                                              [](uint8_t current) { return current <= MaxCurrentCode; }};
// Device gain code of the default gain (code 4) sent for amplifier slots beyond the channels.
constexpr uint8_t UnusedSlotGain = 3;
// Sampling-frequency codes of the streams that have a fixed rate.
constexpr uint8_t ResistRateCode = 0;
constexpr uint8_t MotionRateCode = 4;
constexpr uint8_t FpgRateCode = 2;

// Used by the stream methods to switch a data channel's notifications through its shared pointer.
template <class Channel>
void startIfStopped(const std::shared_ptr<Channel>& channel) {
    channel->startNotifyIfStopped();
}

template <class Channel>
void stopIfStarted(const std::shared_ptr<Channel>& channel) {
    channel->stopNotifyIfStarted();
}

// The frame of an amplifier setting: per slot the signal flag and the device gain code, the
// device current code, per slot the resistance flag. Slots beyond the channels are off.
std::vector<uint8_t> amplifierFrame(const AmplifierSettings& settings, uint32_t channels, uint32_t slots) {
    // The frame opens with the amplifier code, so exchange waits for the status answering 0x0A.
    // With 8 slots its length is 1 + 8×2 + 1 + 8 = 26 bytes, however many channels there are.
    std::vector<uint8_t> frame{Frame::Amplifier};
    for (uint32_t i = 0; i < slots; ++i) {
        // The settings arrays are indexed only for slots below the channel count, through the
        // short-circuit and the conditional; a slot beyond it is sent with both flags 0 and the
        // fixed gain code.
        const bool used = i < channels;
        frame.push_back(used && settings.signalEnabled[i] != 0 ? 1 : 0);
        frame.push_back(used ? Utility::gainToDeviceCode(settings.gain[i]) : UnusedSlotGain);
    }
    // One current code for the whole device, placed between the gain pairs and the resistance
    // flags.
    frame.push_back(Utility::currentToDeviceCode(settings.current));
    for (uint32_t i = 0; i < slots; ++i) frame.push_back(i < channels && settings.resistEnabled[i] != 0 ? 1 : 0);
    return frame;
}

}  // namespace

// SideStreams is handed the command lock of the ModeRelink base, which is built before it, and
// senders that call back into this object. exchange_ writes through command_, which stays null
// until setUpGatt, so nothing can be exchanged before start; its failure value carries the
// dataSend code. timing_ is declared before exchange_ and worker_, so they are given a copy that
// is already built.
CommandStreamProtocol::CommandStreamProtocol(std::shared_ptr<BLE::IBLEDevice> device,
                                             BLE::ServiceChannels deviceInformation, ProtocolIdentity identity,
                                             const Devices::ProtocolTiming& timing)
    : ModeRelink(device),
      SideStreams(commandLock_, commandSender(), frameWriter(),
                  SideStreamRates{MotionRateCode, FpgRateCode, UnknownRate}),
      timing_(timing),
      device_(std::move(device)),
      deviceInformation_(std::move(deviceInformation)),
      identity_(identity),
      statusRing_(std::make_shared<Utility::RBuffer<DevStatusPack>>(StatusRingCapacity)),
      exchange_([this](const std::vector<uint8_t>& frame) { return command_->write(frame); }, linkLoss_.flag(),
                OpCmdRes{0, Utility::kKspErrors.dataSend, 0}, timing_),
      worker_(timing_.workerWait, timing_.skipReport) {}

// stop runs here as well as when start fails.
CommandStreamProtocol::~CommandStreamProtocol() { stop(); }

void CommandStreamProtocol::start() {
    try {
        if (deviceInformation_.empty()) throw rt_exception("DeviceInfo Service cannot be empty.");
        if (!device_) throw rt_exception("BLE device cannot be null.");
        DeviceVersion version;
        // The cancel flag is a copy taken once, so a link loss during the read does not cut the
        // read short.
        const bool cancel = linkLoss_.isLost();
        Utility::readDeviceInfo(deviceInformation_, version, &cancel);
        // The version is stored before setUpGatt because layoutFor is given the stored version.
        version_.set(version);
        setUpGatt();
        // The mode read here is what bringToRest later acts on.
        readStatus();
        fillCapabilities();

        // The status handler and the worker keep only a weak reference, so neither keeps the
        // protocol alive; weak_from_this is empty unless the object is owned by a shared_ptr.
        const std::weak_ptr<CommandStreamProtocol> weak = weak_from_this();
        statusHandler_ = Devices::listenTo(*status_, weak, &CommandStreamProtocol::onStatusNotified);
        worker_.startFor(weak, &CommandStreamProtocol::workerPass, &CommandStreamProtocol::serialNumber);

        // The family's setup runs only after the status handler and the worker are up, so statuses
        // that answer its commands reach onStatus.
        configureDevice();
        bringToRest();
    } catch (...) {
        stop();
        Devices::rethrowProtocolCreationFailure(std::current_exception(), identity_.subject, identity_.unknownFailure);
    }
}

void CommandStreamProtocol::stop() {
    // The link is marked lost first, so waits that watch the link-loss flag see the loss before
    // the notification and the worker are stopped.
    linkLoss_.markLost();
    Devices::stopStatusNotify(status_.get(), identity_.subject);
    worker_.stop();
}

void CommandStreamProtocol::setUpGatt() {
    // The layout decides the GATT suffix, the byte order, the channel parameters and the offered
    // capabilities.
    layout_ = layoutFor(version_.get());
    const KestraneGattChannels found = findKestraneChannels(device_->getChannelMap(), layout_.suffix, true);
    status_ = found.status;
    command_ = found.command;
    const std::weak_ptr<Utility::CvWait> wake = worker_.wakeup();
    // Order 1 for a little-endian layout and 0 otherwise goes to the signal, motion and FPG
    // channels; the resistance channel is always given 1.
    const uint8_t order = layout_.littleEndian ? 1 : 0;
    signal_ = std::make_shared<BLESignalChannel>(found.signal, layout_.signal, wake, order);
    resist_ = std::make_shared<BLEResistChannel>(found.resist, layout_.resist, wake, 1);
    // Each side channel's parameters are set before it is opened.
    motion().setParams(layout_.motion);
    fpg().setParams(layout_.fpg);
    motion().open(found.motion, wake, order);
    fpg().open(found.fpg, wake, order);
}

void CommandStreamProtocol::fillCapabilities() {
    // Motion and FPG streams are offered only when their channel was found.
    Devices::Capabilities offered{layout_.commands, layout_.parameters, layout_.features};
    if (motion().channel()) Devices::addMotionStream(offered);
    if (fpg().channel()) Devices::addFpgStream(offered);
    offer(std::move(offered));
}

void CommandStreamProtocol::readStatusAgain() {
    // Each value read goes through onStatus like a notification, so a pending exchange can take
    // its answer from it.
    Devices::readStatusValue(*status_, timing_.readAttempts, linkLoss_.flag(),
                             [this](const std::vector<uint8_t>& value) { onStatus(value); });
}

std::optional<DevStatusPack> CommandStreamProtocol::onStatus(const std::vector<uint8_t>& bytes) {
    // keepStatusPacks parses the value, stores its packs in the ring for the worker and returns
    // them; only the last pack updates the states and is delivered as the reply.
    const auto packs = Devices::keepStatusPacks(bytes, *statusRing_, serialNumber());
    if (!packs.empty()) {
        const DevStatusPack& last = packs.back();
        battery_ = last.battery();
        mode_ = last.mode();
        motionState_ = last.motionState();
        fpgState_ = last.fpgState();
        exchange_.deliver(OpCmdRes{last.mode(), last.result(), last.command()});
    }
    // The worker is woken even when the value held no pack.
    worker_.wake();
    if (packs.empty()) return std::nullopt;
    return packs.back();
}

void CommandStreamProtocol::onStatusNotified(const std::vector<uint8_t>& bytes) {
    // Only a notification is reported to the trust; a status read through readStatusAgain or
    // exchange is not.
    trust_.notified();
    onStatus(bytes);
}

void CommandStreamProtocol::bringToRest() {
    // Each step acts on the states last stored by onStatus; the results of these commands are not
    // checked.
    if (isMeasuring(mode_)) powerDown();
    if (fpg().channel() && fpgState_ == StreamRunning) stopFPG();
    if (motion().channel() && motionState_ == StreamRunning) stopMEMS();
}

OpCmdRes CommandStreamProtocol::exchange(const std::vector<uint8_t>& frame) {
    // at throws std::out_of_range on an empty frame.
    const uint8_t code = frame.at(0);
    // answerOf is given three things: the command code, a send that waits for a reply whose
    // command equals that code, and a read of the status for an answer to the code.
    const std::optional<OpCmdRes> reply = trust_.answerOf<OpCmdRes>(
        code, [&] { return exchange_.trySend(frame, [code](const OpCmdRes& reply) { return reply.command == code; }); },
        [&]() -> std::optional<OpCmdRes> {
            const auto read =
                Devices::readAnswerTo<DevStatusPack>(code, *status_, timing_.readAttempts, linkLoss_.flag(),
                                                     [this](const auto& value) { return onStatus(value); });
            if (!read) return std::nullopt;
            return OpCmdRes{read->mode(), read->result(), read->command()};
        });
    // With no answer from either path, the result is the dataSend failure set up in the
    // constructor.
    return reply.value_or(exchange_.failure());
}

OperationResult CommandStreamProtocol::modeCommand(DevAmpStatus mode, uint8_t code,
                                                   void (CommandStreamProtocol::*accepted)()) {
    const auto lock = lockCommands();
    // Skipped only when the device is known to be in the mode (a mode left unknown is read
    // first); a link that is down fails every command.
    if (linkLoss_.isDown()) return formatKspDeviceError(exchange_.failure().code);
    // The mode is taken before the trust: a doubted status clears the trust before it sets the mode.
    if (trust_.relearn(*status_, [this](const std::vector<uint8_t>& value) { onStatus(value); }) &&
        mode_ == toByte(mode) && trust_.known())
        return OperationResult::done();
    // The doubt count from before sending is handed to the confirmation below.
    const uint64_t mark = trust_.doubts();
    const OpCmdRes reply = exchange({code});
    // Accepted while the status still shows another mode: the command was not carried out.
    const uint16_t result = reply.code == 0 && reply.mode != toByte(mode) ? Utility::kKspErrors.dataSend : reply.code;
    // For startSignal, a reply of code 0 that still shows Idle has become dataSend above, so the
    // channels stay as they were and the trust is dropped.
    if (result == 0) {
        trust_.confirmedUnlessDoubted(mark);
        (this->*accepted)();
    } else {
        trust_.forget();
    }
    return formatKspDeviceError(result);
}

void CommandStreamProtocol::streamNone() {
    stopIfStarted(signal_);
    stopIfStarted(resist_);
}

void CommandStreamProtocol::streamSignalOnly() {
    stopIfStarted(resist_);
    startIfStopped(signal_);
}

void CommandStreamProtocol::streamResistOnly() {
    startIfStopped(resist_);
    stopIfStarted(signal_);
}

void CommandStreamProtocol::streamBoth() {
    startIfStopped(signal_);
    startIfStopped(resist_);
}

OperationResult CommandStreamProtocol::powerDown() {
    return modeCommand(DevAmpStatus::PowerDown, Frame::PowerDown, &CommandStreamProtocol::streamNone);
}

OperationResult CommandStreamProtocol::setIdle() {
    return modeCommand(DevAmpStatus::Idle, Frame::Idle, &CommandStreamProtocol::streamNone);
}

OperationResult CommandStreamProtocol::startSignal() {
    return modeCommand(DevAmpStatus::Signal, Frame::Signal, &CommandStreamProtocol::streamSignalOnly);
}

OperationResult CommandStreamProtocol::startResist() {
    return modeCommand(DevAmpStatus::Resist, Frame::Resist, &CommandStreamProtocol::streamResistOnly);
}

OperationResult CommandStreamProtocol::startSignalAndResist() {
    // The support check is skipped when the device already reports SignalResist, so modeCommand
    // can answer done without sending.
    if (mode_ != toByte(DevAmpStatus::SignalResist) &&
        !offered().commands.contains(toInt(SensorCommand::StartSignalAndResist)))
        return OperationResult::failed(Utility::kKspErrors.unsupportedCommand,
                                       "Unsupported Command: [StartSignalAndResist]");
    return modeCommand(DevAmpStatus::SignalResist, Frame::SignalResist, &CommandStreamProtocol::streamBoth);
}

SendFrame CommandStreamProtocol::commandSender() {
    // The second argument is ignored; the reply code becomes the OperationResult.
    return
        [this](const std::vector<uint8_t>& frame, const char*) { return formatKspDeviceError(exchange(frame).code); };
}

SideStreams::WriteOnce CommandStreamProtocol::frameWriter() {
    // One write of the frame, with no wait for an answer.
    return [this](const std::vector<uint8_t>& frame) { return command_->write(frame); };
}

OperationResult CommandStreamProtocol::applyAmplifier(const AmplifierSettings& settings,
                                                      const std::function<void()>& accepted) {
    const auto lock = lockCommands();
    // These are working copies of the current parameters; the channels keep their own until the
    // device accepts the frame.
    SignalParams signal = signal_->converterParams();
    ResistParams resist = resist_->converterParams();
    const uint32_t channels = layout_.channelCount;
    const Devices::AmplifierRecordBytes record{settings.signalEnabled, settings.resistEnabled, settings.gain,
                                               settings.current};
    // The record is checked before any parameter is touched, so a refused record leaves everything
    // as it was.
    if (OperationResult refused = Devices::checkAmplifierRecord(record, channels, AmplifierTable); !refused)
        return refused;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        // Signal and resistance of a channel get the same gain factor.
        const double factor = Utility::gainToFactor(settings.gain[ch]);
        signal.gain[ch] = factor;
        resist.gain[ch] = factor;
        signal.channelEnabled[ch] = settings.signalEnabled[ch];
        resist.resistEnabled[ch] = settings.resistEnabled[ch];
    }
    resist.current = Utility::currentToAmperes(settings.current);

    const OpCmdRes reply = exchange(amplifierFrame(settings, channels, layout_.amplifierSlots));
    // Any non-zero answer leaves the channels untouched and does not run `accepted`.
    if (reply.code == 0) {
        signal_->setConverterParams(signal);
        resist_->setConverterParams(resist);
        accepted();
    }
    return formatKspDeviceError(reply.code);
}

uint8_t CommandStreamProtocol::samplingFrequency() const {
    // Codes 3 (125 Hz) to 9 (8000 Hz) of the sampling-frequency table.
    for (uint8_t code = 3; code <= 9; ++code) {
        // The first code from 3 to 9 whose frequency equals the layout's rate wins; with no match
        // the result is UnknownRate.
        if (Utility::samplingFrequencyToHz(code) == layout_.samplingRate) return code;
    }
    return UnknownRate;
}

// Code 0 whenever a resistance channel exists, since that stream has a fixed rate.
uint8_t CommandStreamProtocol::samplingFrequencyResist() const { return resist_ ? ResistRateCode : UnknownRate; }

// After a reconnection, under the command lock.
void CommandStreamProtocol::readIdentity() {
    DeviceVersion version;
    // Unlike in start, the read is given a cancel flag that is always false.
    const bool cancel = false;
    Utility::readDeviceInfo(deviceInformation_, version, &cancel);
    version_.set(version);
}

template <class Channel, class Reader, class Bus>
void CommandStreamProtocol::drain(const std::shared_ptr<Channel>& channel, Reader& reader, bool passOn, Bus& bus) {
    if (!channel) return;
    // The reader is polled even when the records are not passed on, so records that arrive in a
    // mode that blocks them are read and dropped, not delivered later.
    const auto batch = reader.poll(channel->ring());
    if (batch.empty() || !passOn) return;
    std::vector<typename Channel::Record> records;
    records.reserve(batch.size());
    for (const auto& record : batch) {
        // For records that carry Samples, one with fewer samples than the layout's channel count
        // is left out.
        if constexpr (requires { record.Samples; }) {
            if (record.Samples.size() < layout_.channelCount) continue;
        }
        records.push_back(record);
    }
    bus.notify(records);
}

void CommandStreamProtocol::workerPass() {
    // The status is published first, so the mode that gates the signal and resistance drains is
    // the newest one.
    if (const auto status = statusReader_.poll(*statusRing_)) {
        statusPublisher_.publish(*status, *batteryBus_, *modeBus_);
    }
    drain(signal_, signalReader_, passesSignal(statusPublisher_.mode()), *signalBus_);
    drain(resist_, resistReader_, passesResist(statusPublisher_.mode()), *resistBus_);
    publishStreams(*motionBus_, *fpgBus_);
}

}  // namespace VexaDevice::Kestrane
