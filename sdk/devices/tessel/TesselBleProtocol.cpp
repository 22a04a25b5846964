/*
 * Runs the command and streaming protocol of a Tessel device over a pair of BLE channels: commands
 * go out on the tx channel and every notification on the rx channel is split into packs. Command
 * replies are decoded and handed to `exchange_`, where a waiting `execCommand` picks them up.
 * Streaming packs, and the replies to battery and electrode requests, go into a ring that a
 * background worker drains. The worker classifies them and publishes decoded records on per-kind
 * buses, and it also sends periodic battery and electrode requests. Commands serialise on the
 * command lock, which `start` holds during initialisation; shared state is kept in atomics or
 * behind `stateMutex_`, `capabilitiesMutex_` and `batteryMutex_`.
 */
#include "sdk/devices/tessel/TesselBleProtocol.hpp"

#include <thread>

#include <fmt/format.h>

#include "sdk/core/ConversionTables.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/CreationFailure.hpp"
#include "sdk/devices/common/PackSplitter.hpp"

namespace VexaDevice::Tessel {

namespace {

// Capacity of each of the seven data buses built in the constructor.
constexpr size_t BusCapacity = 2048;
// Capacity of the pack ring that the notification callback fills and the worker drains.
constexpr int RingCapacity = 768;
// Highest command code the device answers.
constexpr uint8_t LastReplyCode = 168;

const char* const ProtocolName = "Tessel BLE Protocol";

// Gives a count in the same unit as `timing_.clock()`, so the two can be compared; for example,
// 500 ms becomes 500000000.
int64_t nanoseconds(std::chrono::milliseconds duration) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
}

// A reply that says a command was not done, as the library's exception.
[[noreturn]] void throwFailure(const OpCmdRes& reply) {
    // The thrown exception carries the message and code that `deviceResult` derives from the
    // reply.
    const OperationResult result = deviceResult(reply);
    throw Utility::rt_exception(result.message, result.code);
}

}  // namespace

// Both channels are checked before construction, so the tx writer lambda and the notification
// setup never see a null channel.
std::shared_ptr<TesselBleProtocol> TesselBleProtocol::create(std::shared_ptr<BLE::IBLEChannel> rx,
                                                             std::shared_ptr<BLE::IBLEChannel> tx,
                                                             TesselTiming timing) {
    if (!rx) throw Utility::rt_exception("Rx Channel cannot be null.");
    if (!tx) throw Utility::rt_exception("Tx Channel cannot be null.");
    return Devices::ProtocolStart::make<TesselBleProtocol>(std::move(rx), std::move(tx), std::move(timing));
}

// `exchange_` writes frames through `tx_` and is given `stopping_`, a default failure reply
// carrying the data-send error, and the reply wait from `timing_`.
TesselBleProtocol::TesselBleProtocol(std::shared_ptr<BLE::IBLEChannel> rx, std::shared_ptr<BLE::IBLEChannel> tx,
                                     TesselTiming timing)
    : timing_(std::move(timing)),
      rx_(std::move(rx)),
      tx_(std::move(tx)),
      batteryBus_(std::make_shared<Devices::BatteryBus>(BusCapacity)),
      electrodeBus_(std::make_shared<ElectrodeBus>(BusCapacity)),
      signalBus_(std::make_shared<SignalBus>(BusCapacity)),
      respirationBus_(std::make_shared<RespirationBus>(BusCapacity)),
      motionBus_(std::make_shared<MotionBus>(BusCapacity)),
      envelopeBus_(std::make_shared<EnvelopeBus>(BusCapacity)),
      quaternionBus_(std::make_shared<QuaternionBus>(BusCapacity)),
      ring_(std::make_shared<Utility::RBuffer<TesselPack>>(RingCapacity)),
      exchange_([this](const std::vector<uint8_t>& frame) { return tx_->write(frame); }, stopping_,
                OpCmdRes{0, 0, DeviceError{Utility::kSpacedErrors.dataSend}},
                Devices::ProtocolTiming{.replyWaitStep = timing_.replyWait, .replyWaitSteps = 1}),
      worker_(timing_.workerWait, timing_.skipReport) {}

// Stopping here halts notifications and the worker before the members they use are destroyed.
TesselBleProtocol::~TesselBleProtocol() { stop(); }

void TesselBleProtocol::start() {
    try {
        // The worker and the rx callback capture only a weak pointer, so they do not keep the
        // protocol alive; once the object is gone, the callback does nothing.
        const std::weak_ptr<TesselBleProtocol> weak = weak_from_this();
        running_ = true;
        worker_.startFor(weak, &TesselBleProtocol::workerPass, &TesselBleProtocol::serialText);
        // The handler is stored in a member, and it is subscribed only if the channel's data bus
        // still exists.
        rxHandler_ = std::make_shared<BLE::DataBus::Callback>([weak](const std::vector<uint8_t>& bytes) {
            if (const auto protocol = weak.lock()) protocol->onNotification(bytes);
        });
        if (const auto bus = rx_->dataEvent().lock()) bus->subscribe(rxHandler_);
        rx_->startNotify();

        // While this lock is held, the worker's try-lock requests are skipped, so they cannot
        // interleave with initialisation commands.
        const auto lock = lockCommands();
        initialise();
        ready_ = true;
        // The battery request sent in `initialise` waits for no reply. `publish` later sets the
        // percentage and notifies `batteryArrived_`, so this waits at most `firstBatteryWait` for
        // a value of at least 1, or for stopping.
        if (batteryPercent_ < 1) {
            std::unique_lock wait(batteryMutex_);
            batteryArrived_.wait_for(wait, timing_.firstBatteryWait,
                                     [this] { return batteryPercent_ >= 1 || stopping_; });
        }
    } catch (...) {
        // Any failure tears everything down and is rethrown as a creation failure tagged with the
        // protocol name.
        stop();
        Devices::rethrowProtocolCreationFailure(std::current_exception(), ProtocolName);
    }
}

// The flags are cleared first so that the retry loop in `sendCommandNoReply` and the worker's
// checks see them. A failing `stopNotify` is only logged, so `worker_.stop()` still runs.
void TesselBleProtocol::stop() {
    ready_ = false;
    running_ = false;
    stopping_ = true;
    try {
        rx_->stopNotify();
    } catch (const std::exception& e) {
        Utility::sdkLog().warn("Tessel: stopping the notifications failed: {}", e.what());
    }
    worker_.stop();
}

// The serial is read first because every command frame is built with `serial_`. The echo sets
// `firmwareMode_`: in mode 0 the device is switched to mode 1, and that switch itself re-reads the
// echo and the sensor parameters. The motion counter step needs capabilities to be loaded.
void TesselBleProtocol::initialise() {
    readSerialNumber();
    requestBattery();
    readEcho();
    if (firmwareMode_ != 0) {
        readSensorParams();
    } else {
        const OperationResult switched = switchFirmwareMode(1);
        if (!switched) throw Utility::rt_exception(switched.message, switched.code);
    }
    readMotionCounterParams();
}

// Requesting the current mode sends nothing. Any nonzero mode sends `ActivateApp` and zero sends
// `ActivateBoot`. On success the echo is re-read, and that overwrites `firmwareMode_` with the
// mode the device reports.
OperationResult TesselBleProtocol::switchFirmwareMode(int32_t mode) {
    if (mode == firmwareMode_) return OperationResult::done();
    const OpCmdRes reply = execCommand(mode != 0 ? Code::ActivateApp : Code::ActivateBoot, {}, timing_.switchRetries);
    const OperationResult result = deviceResult(reply);
    if (result) {
        firmwareMode_ = mode;
        readEcho();
        if (mode == 1) readSensorParams();
    }
    return result;
}

// `retries` counts extra attempts. A reply that is not ok throws the device's error. A payload of
// another type makes `std::get` throw `bad_variant_access`.
template <class Payload>
Payload TesselBleProtocol::readPayload(uint8_t code, int retries) {
    const OpCmdRes reply = execCommand(code, {}, retries);
    if (!reply.ok) throwFailure(reply);
    return std::get<Payload>(reply.payload);
}

void TesselBleProtocol::readSerialNumber() {
    // Only the low 24 bits are kept, which matches the six hex digits of `serialText`; for
    // example, 0x12ABCDEF becomes 0xABCDEF.
    serial_ = static_cast<uint32_t>(readPayload<ReplyValue>(Code::GetSerialNum, timing_.readRetries).value) & 0xFFFFFF;
    serialKnown_ = true;
}

// `echo_` is written under `stateMutex_` for concurrent readers, while `firmwareMode_` is set
// outside the lock.
void TesselBleProtocol::readEcho() {
    const EchoInfo echo = readPayload<EchoInfo>(Code::Echo, timing_.readRetries);
    {
        std::lock_guard lock(stateMutex_);
        echo_ = echo;
    }
    firmwareMode_ = echo.mode;
}

void TesselBleProtocol::readSensorParams() {
    // Sensor parameters are not read in mode 0.
    if (firmwareMode_ == 0) return;
    // The capabilities are built completely and only then swapped in under the lock, so a caller
    // holding the old pointer keeps a consistent snapshot.
    auto capabilities = std::make_shared<const TesselCapabilities>(
        readPayload<TesselCapabilities>(Code::GetSensorParam, timing_.readRetries));
    packCounter_.setSamplingFrequency(
        static_cast<uint64_t>(Utility::samplingFrequencyToHz(capabilities->samplingFrequency)));
    std::lock_guard lock(capabilitiesMutex_);
    capabilities_ = std::move(capabilities);
}

void TesselBleProtocol::readMotionCounterParams() {
    // The read is skipped unless the device lists the motion counter parameter.
    if (!capabilities()->offered.parameters.contains(toInt(Sensor::SensorParameter::MotionCounterParamPack))) return;
    setMotionCounterParams(readPayload<MotionCounterParams>(Code::GetMotionCounterParam, timing_.readRetries));
}

// Returns true when the write succeeded; the reply arrives later through the notification path.
bool TesselBleProtocol::requestBattery() {
    return sendCommandNoReply(Code::GetBatteryV, timing_.requestRetries).ok != 0;
}

bool TesselBleProtocol::requestElectrodeState() {
    return sendCommandNoReply(Code::GetElectrodeState, timing_.requestRetries).ok != 0;
}

// An Error reply is also accepted as the answer. `retries + 1` attempts are made, and if none gets
// an answer the result has ok 0 and the data-send error.
OpCmdRes TesselBleProtocol::execCommand(uint8_t code, const CommandArgs& args, int retries) {
    Utility::sdkLog().trace("execCommand: [{}]", commandName(code));
    const auto answers = [code](const OpCmdRes& reply) {
        return reply.command == code || reply.command == Code::Error;
    };
    const auto reply = exchange_.sendEachWait(buildCommandFrame(code, args, serial_), retries + 1, answers);
    if (!reply) return OpCmdRes{0, code, DeviceError{Utility::kSpacedErrors.dataSend}};
    return *reply;
}

// The request deadline is opened before writing so that a reply arriving quickly is still matched.
// There are at most `retries + 1` writes with a pause between them; for example, `retries` of 2
// allows 3 writes and 2 pauses. If `running_` is false, nothing is written.
OpCmdRes TesselBleProtocol::sendCommandNoReply(uint8_t code, int retries) {
    const std::vector<uint8_t> frame = buildCommandFrame(code, {}, serial_);
    noteRequest(code, true);
    bool written = false;
    for (int retriesLeft = retries; running_; --retriesLeft) {
        written = tx_->write(frame);
        if (written || retriesLeft == 0) break;
        std::this_thread::sleep_for(timing_.requestRetryPause);
    }
    // A request that was never written has no open deadline.
    if (!written) noteRequest(code, false);
    return OpCmdRes{static_cast<uint8_t>(written), code,
                    DeviceError{written ? ErrorCode::NoError : Utility::kSpacedErrors.dataSend}};
}

// Every code other than `GetBatteryV` uses the electrode slot. A deadline is `now + replyWait`,
// and 0 means no request is open.
void TesselBleProtocol::noteRequest(uint8_t code, bool outstanding) {
    auto& deadline = code == Code::GetBatteryV ? batteryRequestOpen_ : electrodeRequestOpen_;
    deadline = outstanding ? timing_.clock() + nanoseconds(timing_.replyWait) : 0;
}

// An Error reply that arrives while a battery or electrode request is still open is taken as that
// request's answer, with battery checked first. That request is closed, and `onReply` does not
// pass the error to `exchange_`, where a waiting command would take it.
bool TesselBleProtocol::answersRequest() {
    const int64_t now = timing_.clock();
    for (const uint8_t request : {Code::GetBatteryV, Code::GetElectrodeState}) {
        const auto& deadline = request == Code::GetBatteryV ? batteryRequestOpen_ : electrodeRequestOpen_;
        if (deadline.load() > now) {
            noteRequest(request, false);
            return true;
        }
    }
    return false;
}

// Checks against the command set the device reported in its capabilities.
OperationResult TesselBleProtocol::checkCommand(Sensor::SensorCommand command) const {
    if (capabilities()->offered.commands.contains(toInt(command))) return OperationResult::done();
    return OperationResult::failed(Utility::kSpacedErrors.unsupportedCommand,
                                   "Unsupported Command: [" + Sensor::commandToString(command) + "]");
}

OperationResult TesselBleProtocol::checkParameter(Sensor::SensorParameter parameter,
                                                  Sensor::SensorParamAccess access) const {
    const auto caps = capabilities();
    const auto found = caps->offered.parameters.find(toInt(parameter));
    if (found == caps->offered.parameters.end())
        return OperationResult::failed(Utility::kSpacedErrors.unsupportedParam,
                                       "Unsupported Parameter: [" + Sensor::parameterToString(parameter) + "]");
    // Read access only needs the parameter to be listed, while ReadWrite also needs the listed
    // access to equal ReadWrite.
    if (access == Sensor::SensorParamAccess::ReadWrite && found->second != toInt(Sensor::SensorParamAccess::ReadWrite))
        return OperationResult::failed(Utility::kSpacedErrors.unsupportedParamAccess,
                                       "Unsupported Parameter access: [" + Sensor::parameterToString(parameter) + "]");
    return OperationResult::done();
}

// Clearing `serialKnown_` and `ready_` stops the worker's periodic requests until
// `reinitAfterReconnect` runs `initialise` again.
void TesselBleProtocol::onDisconnected() {
    needsReinit_ = true;
    ready_ = false;
    serialKnown_ = false;
}

// Runs under the command lock, and only once initialisation has finished.
void TesselBleProtocol::onServicesRebound() {
    const auto lock = lockCommands();
    if (ready_) requestBattery();
}

bool TesselBleProtocol::reinitAfterReconnect() {
    const auto lock = lockCommands();
    // `exchange` clears the flag atomically, so only one caller initialises.
    if (needsReinit_.exchange(false)) {
        try {
            initialise();
        } catch (...) {
            needsReinit_ = true;  // the next connection tries again
            throw;
        }
    }
    // Every path that does not throw marks the protocol ready and returns true.
    ready_ = true;
    return true;
}

std::shared_ptr<const TesselCapabilities> TesselBleProtocol::capabilities() const {
    std::lock_guard lock(capabilitiesMutex_);
    return capabilities_;
}

// Formats six uppercase hex digits padded with zeros; for example, 0xABC gives "000ABC".
std::string TesselBleProtocol::serialText() const { return fmt::format("{:06X}", serial_.load()); }

EchoInfo TesselBleProtocol::echo() const {
    std::lock_guard lock(stateMutex_);
    return echo_;
}

FirmwareVersion TesselBleProtocol::firmwareVersion() const {
    std::lock_guard lock(stateMutex_);
    return FirmwareVersion{echo_.major, echo_.minor};
}

MotionCounterParams TesselBleProtocol::motionCounterParams() const {
    std::lock_guard lock(stateMutex_);
    return motionCounter_;
}

void TesselBleProtocol::setMotionCounterParams(const MotionCounterParams& params) {
    std::lock_guard lock(stateMutex_);
    motionCounter_ = params;
}

void TesselBleProtocol::onNotification(const std::vector<uint8_t>& bytes) {
    // Bytes left over after the last whole pack are reported by the warning below.
    const auto split = Devices::splitPacks<TesselPack>(bytes);
    for (const TesselPack& pack : split.packs) {
        // Packs without the frame mark are streaming data. Data replies close their request
        // deadline and go to the ring for the worker, and all other packs are command replies.
        if (pack.lead() != FrameMark) {
            ring_->push(pack);
        } else if (isDataReply(pack)) {
            noteRequest(pack.code(), false);
            ring_->push(pack);
        } else {
            onReply(pack);
        }
    }
    if (split.remainder) Utility::sdkLog().warn("Error data length. Device: [{:06X}]", serial_.load());
    if (split.packs.size() > 1) Utility::sdkLog().trace("Recived more then one pack: [{}]", split.packs.size());
    // The worker is woken once per notification, after every pack has been queued.
    worker_.wake();
}

void TesselBleProtocol::onReply(const TesselPack& pack) {
    // Codes above `LastReplyCode`, and packs that fail to decode, are dropped; decoding depends on
    // the firmware version.
    if (pack.code() > LastReplyCode) return;
    const auto reply = decodeReply(pack, firmwareVersion());
    if (!reply) return;
    if (reply->command == Code::Error) {
        const int32_t code = std::get<DeviceError>(reply->payload).code;
        Utility::sdkLog().warn("Device error: [{}] Code: [{}]", deviceErrorName(code), code);
        if (answersRequest()) return;
    }
    exchange_.deliver(*reply);
}

// If a command holds the lock, this pass is skipped; the caller's timestamp stays unchanged, so
// the request is retried on the next pass.
bool TesselBleProtocol::requestFromWorker(uint8_t code) {
    const std::unique_lock lock(commandLock_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    return code == Code::GetBatteryV ? requestBattery() : requestElectrodeState();
}

void TesselBleProtocol::workerPass() {
    const int64_t now = timing_.clock();
    // A battery request is sent once every `batteryPeriod` while ready, and the timestamp advances
    // only when the request was written.
    if (serialKnown_ && ready_ && now - lastBatteryRequest_ > nanoseconds(timing_.batteryPeriod)) {
        if (requestFromWorker(Code::GetBatteryV)) lastBatteryRequest_ = now;
    }
    // When no new packs are present, the electrode check below is also skipped for this pass.
    const auto packs = reader_.poll(*ring_);
    if (packs.empty()) return;
    publish(classifyPacks(packs));

    // Electrode requests are sent only while running, when the device lists `ADCInputState` and
    // its `adcInput` equals 3, and at least `electrodePeriod` apart.
    if (!serialKnown_ || !ready_ || !running_) return;
    const auto caps = capabilities();
    constexpr uint8_t ElectrodeWatch = 3;
    if (caps->offered.parameters.contains(toInt(Sensor::SensorParameter::ADCInputState)) &&
        caps->adcInput == ElectrodeWatch && now - lastElectrodeRequest_ >= nanoseconds(timing_.electrodePeriod)) {
        if (requestFromWorker(Code::GetElectrodeState)) lastElectrodeRequest_ = now;
    }
}

// For battery and electrode only the last pack of the batch is used.
void TesselBleProtocol::publish(const PackLists& lists) {
    if (!lists.battery.empty()) {
        const int32_t percent = batteryPercentFromMillivolts(batteryMillivolts(lists.battery.back()));
        {
            std::lock_guard lock(batteryMutex_);
            batteryPercent_ = percent;
            batteryKnown_ = true;
        }
        batteryArrived_.notify_all();
        batteryBus_->notify(percent);
    }
    if (!lists.electrode.empty()) {
        const ElectrodeState state = decodeElectrodeState(lists.electrode.back());
        electrodeState_ = state;
        electrodeBus_->notify(state);
    }
    // Packs that arrive while a setting they need is unknown cannot be scaled: they are dropped,
    // and the user is told why once.
    const auto caps = capabilities();
    // The gain factor is computed once per batch, and each signal record's `PackNum` is passed to
    // `packCounter_`.
    if (!lists.signal.empty() && signalDrop_.settingsKnown({{caps->gain, "gain"}, {caps->dataOffset, "data offset"}})) {
        const double gainFactor = Utility::gainToFactor(caps->gain);
        std::vector<_SignalData> records;
        records.reserve(lists.signal.size());
        for (const TesselPack& pack : lists.signal) {
            records.push_back(decodeSignal(pack, gainFactor, caps->dataOffset));
            packCounter_.onPack(records.back().PackNum);
        }
        signalBus_->notify(records);
    }
    if (!lists.respiration.empty()) {
        std::vector<_RespirationData> records;
        for (const TesselPack& pack : lists.respiration) records.push_back(decodeRespiration(pack));
        respirationBus_->notify(records);
    }
    // Motion packs need both sensitivities and are dropped while either is unknown.
    if (!lists.motion.empty() && motionDrop_.settingsKnown({{caps->accelSens, "accelerometer sensitivity"},
                                                            {caps->gyroSens, "gyroscope sensitivity"}})) {
        std::vector<_MEMSData> records;
        for (const TesselPack& pack : lists.motion)
            records.push_back(decodeMotion(pack, caps->accelSens, caps->gyroSens));
        motionBus_->notify(records);
    }
    // Quaternion and envelope packs need no setting, so they are always decoded and published.
    if (!lists.quaternion.empty()) {
        std::vector<_QuaternionData> records;
        for (const TesselPack& pack : lists.quaternion) records.push_back(decodeQuaternion(pack));
        quaternionBus_->notify(records);
    }
    if (!lists.envelope.empty()) {
        std::vector<_EnvelopeData> records;
        for (const TesselPack& pack : lists.envelope) records.push_back(decodeEnvelope(pack));
        envelopeBus_->notify(records);
    }
}

}  // namespace VexaDevice::Tessel
