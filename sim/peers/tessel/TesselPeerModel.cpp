/*
 * Emulates the command protocol and data streams of a Tessel-class sensor. onCommand checks each
 * 20-byte frame (its length, the DF FF mark and a zero checksum over bytes 0..7), applies the
 * fault switches and the boot-loader gate, and then handle dispatches on byte 3. Handlers read
 * their arguments from byte 8 on, change the held settings or stream flags, and answer through
 * reply or error, which build checksummed 20-byte packs. nextPacks runs once per streaming tick
 * and emits one pack per running stream from the static waveform functions, so tests can recompute
 * every sample from its pack number. Settings survive onLinkLost, which clears only the stream
 * flags.
 */
#include "sim/peers/tessel/TesselPeerModel.hpp"

#include <cmath>
#include <cstring>

namespace VexaSim {

namespace {

// Command codes the device knows.
enum : uint8_t {
    // Code 0 marks an ERROR reply in byte 3; the error number goes in byte 8 and, by default, the
    // refused command in byte 9.
    Error = 0,
    SetFsam = 3,
    SwitchFilterState = 9,
    SwitchAdcInp = 10,
    SetPgaGain = 13,
    StartStim = 17,
    StopStim = 18,
    SetStimParam = 19,
    GetStimParam = 21,
    DoCalibration = 22,
    GetShAndStimState = 23,
    SetDataOffset = 33,
    SwitchExtComInputs = 35,
    GetSensorParam = 36,
    SetAccelSens = 37,
    SetGyroSens = 38,
    ResetQuatData = 41,
    StartMemsCalib = 42,
    GetMemsCalibStatus = 43,
    StartAdc = 64,
    StopAdc = 65,
    StartMems = 66,
    StopMems = 67,
    StartResp = 68,
    StopResp = 69,
    GetElectrodeState = 70,
    StartQuat = 77,
    StopQuat = 78,
    ActivateApp = 84,
    ActivateBoot = 86,
    SetShParam = 112,
    ShStart = 113,
    ShStop = 114,
    GetShParam = 115,
    SetMotionCounterParam = 128,
    GetMotionCounterParam = 129,
    GetMotionCounterVal = 130,
    ResetMotionCounterVal = 131,
    StartEnvelope = 135,
    StopEnvelope = 136,
    Echo = 160,
    GetSerialNum = 161,
    GetBatteryV = 164,
    FindMe = 167,
};

// Bits of settings_.modules tested by has(); AnyModule (0) makes setByte skip the module check.
constexpr uint8_t SignalModule = 1;
constexpr uint8_t MotionModule = 2;
constexpr uint8_t StimulationModule = 4;
constexpr uint8_t RespirationModule = 8;
constexpr uint8_t AnyModule = 0;

// Every command frame, reply and data pack is exactly this long; onCommand refuses any other
// length with ErrChecksum.
constexpr size_t PackSize = 20;

void putU16(std::vector<uint8_t>& pack, size_t at, uint16_t value) {
    pack[at] = static_cast<uint8_t>(value & 0xFF);
    pack[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Stores the low 24 bits of the two's complement, little-endian; e.g. -4000000 is 0xFFC2F700 in 32
// bits and becomes the bytes 00 F7 C2.
void putI24(std::vector<uint8_t>& pack, size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    pack[at] = static_cast<uint8_t>(bits & 0xFF);
    pack[at + 1] = static_cast<uint8_t>((bits >> 8) & 0xFF);
    pack[at + 2] = static_cast<uint8_t>((bits >> 16) & 0xFF);
}

// Header of the motion, respiration, quaternion and envelope packs: a two-byte mark at 0..1 and
// the low 16 bits of the pack number at 2..3, both little-endian; the caller fills bytes 4..19.
std::vector<uint8_t> dataPack(uint16_t mark, uint32_t packNum) {
    std::vector<uint8_t> pack(PackSize, 0);
    putU16(pack, 0, mark);
    putU16(pack, 2, static_cast<uint16_t>(packNum));
    return pack;
}

}  // namespace

TesselPeerModel::TesselPeerModel(TesselPeerSettings settings) : settings_(std::move(settings)) {}

// The result lies in -30000..30000; e.g. pack 10 at index 2 gives 10*3*97 = 2910, minus 30000 =
// -27090. For the signal pack numbers nextPacks uses, which never exceed 65500, the product stays
// well below 2^32.
int16_t TesselPeerModel::signalCount(uint32_t packNum, int index) {
    // A saw tooth per position, steeper for higher positions, covering both signs.
    return static_cast<int16_t>(static_cast<int32_t>((packNum * static_cast<uint32_t>(index + 1) * 97) % 60001) -
                                30000);
}

// Ranges over -4000000..4000000, inside the signed 24-bit range that putI24 writes.
int32_t TesselPeerModel::respirationCount(uint32_t packNum) {
    return static_cast<int32_t>((packNum * 4099) % 8000001) - 4000000;
}

// Ranges over 0..1000000, so it fits the 24 bits that putI24 writes.
int32_t TesselPeerModel::envelopeCount(uint32_t packNum) { return static_cast<int32_t>((packNum * 1021) % 1000001); }

// Each axis is offset by 5000 counts so the six axes differ within one pack; the result lies in
// -20000..20000.
int16_t TesselPeerModel::motionCount(uint32_t packNum, int axis) {
    return static_cast<int16_t>(static_cast<int32_t>((packNum * 331 + static_cast<uint32_t>(axis) * 5000) % 40001) -
                                20000);
}

// A host float from sin(0.01*packNum + index); nextPacks copies its bytes into the pack unchanged.
float TesselPeerModel::quaternionComponent(uint32_t packNum, int index) {
    return static_cast<float>(std::sin(0.01 * packNum + index));
}

// Builds the header of every reply: the DF FF mark, the command code at byte 3, the 24-bit serial
// little-endian at 4..6, and at byte 7 the negated sum of bytes 0..6, so bytes 0..7 add up to 0
// mod 256. With serial 0x123456 and Echo (160) the bytes sum to 794, 794 mod 256 = 26, so byte 7
// is 230. The payload is written after the checksum, so it has to start at byte 8 or later to keep
// the header valid.
std::vector<uint8_t> TesselPeerModel::reply(uint8_t code,
                                            std::initializer_list<std::pair<size_t, uint8_t>> bytes) const {
    std::vector<uint8_t> pack(PackSize, 0);
    pack[0] = 0xDF;
    pack[1] = 0xFF;
    pack[3] = code;
    pack[4] = static_cast<uint8_t>(settings_.serial & 0xFF);
    pack[5] = static_cast<uint8_t>((settings_.serial >> 8) & 0xFF);
    pack[6] = static_cast<uint8_t>((settings_.serial >> 16) & 0xFF);
    unsigned sum = 0;
    for (size_t i = 0; i < 7; ++i) sum += pack[i];
    pack[7] = static_cast<uint8_t>(-sum);
    for (const auto& [at, value] : bytes) pack[at] = value;
    return pack;
}

std::vector<uint8_t> TesselPeerModel::error(uint8_t code, uint8_t refused) const {
    // By default byte 9 names the refused command; Zero clears it, and OtherCommand names Echo, or
    // FindMe when Echo itself was refused, so that byte then never matches the refused code.
    uint8_t byte9 = refused;
    if (errorByte9_ == ErrorByte9::Zero)
        byte9 = 0;
    else if (errorByte9_ == ErrorByte9::OtherCommand)
        byte9 = refused == Echo ? FindMe : Echo;
    return reply(Error, {{8, code}, {9, byte9}});
}

std::vector<std::vector<uint8_t>> TesselPeerModel::onCommand(const std::vector<uint8_t>& frame) {
    if (silent_) return {};
    // The code is read before the frame is validated, so even a malformed frame's error names it;
    // frames of three bytes or fewer report code 0.
    const uint8_t code = frame.size() > 3 ? frame[3] : 0;
    unsigned sum = 0;
    // Only bytes 0..7 are summed, and a frame is accepted only when they add up to 0 mod 256, just
    // as reply builds its own headers.
    for (size_t i = 0; i < 8 && i < frame.size(); ++i) sum += frame[i];
    if (frame.size() != PackSize || frame[0] != 0xDF || frame[1] != 0xFF || (sum & 0xFF) != 0)
        return {error(ErrChecksum, code)};
    // The blanket refusal wins over a per-command one, and both come before the boot-loader check,
    // so a refused command gets the switched error even in boot mode.
    if (refusal_ != 0) return {error(refusal_, code)};
    if (refusedCommands_[code] != 0) return {error(refusedCommands_[code], code)};
    // In boot mode only these four commands run; everything else, ActivateBoot included, is
    // answered with ErrNoCmd.
    const bool bootCommand = code == Echo || code == GetSerialNum || code == ActivateApp || code == GetBatteryV;
    if (settings_.bootLoader && !bootCommand) return {error(ErrNoCmd, code)};
    return {handle(code, frame)};
}

std::vector<uint8_t> TesselPeerModel::setByte(uint8_t code, uint8_t value, uint8_t highest, uint8_t module,
                                              uint8_t& setting) {
    // The module is checked before the range, so an out-of-range value for a missing module
    // reports ErrModuleMissing. A value equal to highest is accepted: SetFsam takes 0..6 and
    // refuses 7 with ErrWrongParam, leaving the setting unchanged.
    if (module != AnyModule && !has(module)) return error(ErrModuleMissing, code);
    if (value > highest) return error(ErrWrongParam, code);
    setting = value;
    return reply(code);
}

std::vector<uint8_t> TesselPeerModel::stream(uint8_t code, uint8_t module, bool& flag, bool on) {
    // Stop commands need the module too; on success the flag is set whatever its previous value,
    // so repeated starts or stops are accepted.
    if (!has(module)) return error(ErrModuleMissing, code);
    flag = on;
    return reply(code);
}

std::vector<uint8_t> TesselPeerModel::handle(uint8_t code, const std::vector<uint8_t>& frame) {
    TesselPeerSettings& s = settings_;
    // onCommand only calls this with 20-byte frames, so every fixed argument position up to byte
    // 19 exists.
    const uint8_t arg = frame[8];
    switch (code) {
    case GetSerialNum:
        return reply(code, {{8, static_cast<uint8_t>(s.serial & 0xFF)},
                            {9, static_cast<uint8_t>((s.serial >> 8) & 0xFF)},
                            {10, static_cast<uint8_t>((s.serial >> 16) & 0xFF)}});
    case Echo:
        // Byte 8 packs the low six bits of major with bit 7 set in boot mode; minor and last go
        // out little-endian.
        return reply(code, {{8, static_cast<uint8_t>((s.major & 0x3F) | (s.bootLoader ? 0x80 : 0x00))},
                            {9, static_cast<uint8_t>(s.minor & 0xFF)},
                            {10, static_cast<uint8_t>(s.minor >> 8)},
                            {11, s.third},
                            {12, s.fourth},
                            {13, static_cast<uint8_t>(s.last & 0xFF)},
                            {14, static_cast<uint8_t>(s.last >> 8)}});
    // Switching mode only flips the flag; the boot-loader gate in onCommand applies from the next
    // frame on.
    case ActivateApp: s.bootLoader = false; return reply(code);
    case ActivateBoot: s.bootLoader = true; return reply(code);
    case GetBatteryV:
        return reply(code, {{8, static_cast<uint8_t>(s.batteryMillivolts & 0xFF)},
                            {9, static_cast<uint8_t>(s.batteryMillivolts >> 8)}});
    case GetElectrodeState: return reply(code, {{8, static_cast<uint8_t>(s.electrodesDetached ? 1 : 0)}});
    // Byte 15 is left zero.
    case GetSensorParam:
        return reply(code, {{8, s.modules},
                            {9, s.rateCode},
                            {10, s.adcInput},
                            {11, s.filterMask},
                            {12, s.gainCode},
                            {13, s.dataOffset},
                            {14, s.externalSwitch},
                            {16, s.accelSens},
                            {17, s.gyroSens}});
    case SetFsam: return setByte(code, arg, 6, SignalModule, s.rateCode);
    case SetPgaGain: return setByte(code, arg, 6, SignalModule, s.gainCode);
    case SetDataOffset: return setByte(code, arg, 8, SignalModule, s.dataOffset);
    case SwitchAdcInp: return setByte(code, arg, 3, SignalModule, s.adcInput);
    case SwitchExtComInputs: return setByte(code, arg, 3, SignalModule, s.externalSwitch);
    // The filter mask has six bits, so any value up to 0x3F is accepted.
    case SwitchFilterState: return setByte(code, arg, 0x3F, SignalModule, s.filterMask);
    case SetAccelSens: return setByte(code, arg, 3, MotionModule, s.accelSens);
    case SetGyroSens: return setByte(code, arg, 3, MotionModule, s.gyroSens);
    case StartAdc: return stream(code, SignalModule, signal_, true);
    case StopAdc: return stream(code, SignalModule, signal_, false);
    case StartEnvelope: return stream(code, SignalModule, envelope_, true);
    case StopEnvelope: return stream(code, SignalModule, envelope_, false);
    case StartMems: return stream(code, MotionModule, motion_, true);
    case StopMems: return stream(code, MotionModule, motion_, false);
    case StartQuat: return stream(code, MotionModule, quaternion_, true);
    case StopQuat: return stream(code, MotionModule, quaternion_, false);
    case StartResp: return stream(code, RespirationModule, respiration_, true);
    case StopResp: return stream(code, RespirationModule, respiration_, false);
    // ResetQuatData leaves calibrated_ as it is, while StartMemsCalib sets it; nothing in this
    // model clears it, not even onLinkLost.
    case ResetQuatData:
    case StartMemsCalib:
        if (!has(MotionModule)) return error(ErrModuleMissing, code);
        calibrated_ = calibrated_ || code == StartMemsCalib;
        return reply(code);
    case GetMemsCalibStatus:
        return has(MotionModule) ? reply(code, {{8, static_cast<uint8_t>(calibrated_ ? 1 : 0)}})
                                 : error(ErrModuleMissing, code);
    case SetMotionCounterParam:
        // Two little-endian 16-bit parameters are taken from bytes 8..11.
        s.counterParam1 = static_cast<uint16_t>(frame[8] | frame[9] << 8);
        s.counterParam2 = static_cast<uint16_t>(frame[10] | frame[11] << 8);
        return reply(code);
    case GetMotionCounterParam:
        return reply(code, {{8, static_cast<uint8_t>(s.counterParam1 & 0xFF)},
                            {9, static_cast<uint8_t>(s.counterParam1 >> 8)},
                            {10, static_cast<uint8_t>(s.counterParam2 & 0xFF)},
                            {11, static_cast<uint8_t>(s.counterParam2 >> 8)}});
    case GetMotionCounterVal: {
        // The signed counter goes out as its 32-bit two's complement, little-endian.
        const auto value = static_cast<uint32_t>(s.motionCounter);
        return reply(code, {{8, static_cast<uint8_t>(value & 0xFF)},
                            {9, static_cast<uint8_t>((value >> 8) & 0xFF)},
                            {10, static_cast<uint8_t>((value >> 16) & 0xFF)},
                            {11, static_cast<uint8_t>(value >> 24)}});
    }
    case ResetMotionCounterVal: s.motionCounter = 0; return reply(code);
    case SetStimParam:
        if (!has(StimulationModule)) return error(ErrModuleMissing, code);
        // Copies the six stored bytes straight from frame bytes 8..13, with no range checks.
        std::memcpy(s.stimulation.data(), &frame[8], s.stimulation.size());
        return reply(code);
    case GetStimParam:
        if (!has(StimulationModule)) return error(ErrModuleMissing, code);
        return reply(code, {{8, s.stimulation[0]},
                            {9, s.stimulation[1]},
                            {10, s.stimulation[2]},
                            {11, s.stimulation[3]},
                            {12, s.stimulation[4]},
                            {13, s.stimulation[5]}});
    case StartStim:
        if (!has(StimulationModule)) return error(ErrModuleMissing, code);
        // A zero first stimulation byte counts as parameters not set.
        if (s.stimulation[0] == 0) return error(ErrStimParamNotSet, code);
        stimulatorState_ = 1;
        return reply(code);
    case StopStim: stimulatorState_ = 0; return reply(code);
    case DoCalibration: return has(StimulationModule) ? reply(code) : error(ErrModuleMissing, code);
    case SetShParam:
        if (!has(StimulationModule)) return error(ErrModuleMissing, code);
        // The four parameters are taken from bytes 9..12, skipping byte 8; GetShParam returns them
        // at the same positions.
        std::memcpy(s.motionAssistant.data(), &frame[9], s.motionAssistant.size());
        return reply(code);
    case GetShParam:
        return reply(code, {{9, s.motionAssistant[0]},
                            {10, s.motionAssistant[1]},
                            {11, s.motionAssistant[2]},
                            {12, s.motionAssistant[3]}});
    case ShStart:
    case ShStop:
        if (!has(StimulationModule)) return error(ErrModuleMissing, code);
        assistantState_ = code == ShStart ? 1 : 0;
        return reply(code);
    // Each state is 1 after its start command and 0 after its stop command.
    case GetShAndStimState: return reply(code, {{8, stimulatorState_}, {9, assistantState_}});
    case FindMe: return reply(code);
    // Code 0 is the only code in the enum without a case here; it and any unknown code are
    // answered with ErrNoCmd.
    default: return error(ErrNoCmd, code);
    }
}

bool TesselPeerModel::streaming() const { return signal_ || motion_ || respiration_ || quaternion_ || envelope_; }

// Only the stream flags are cleared; pack counters and the stimulator, assistant and calibration
// states remain, so numbering continues after a reconnection.
void TesselPeerModel::onLinkLost() { signal_ = motion_ = respiration_ = quaternion_ = envelope_ = false; }

std::vector<std::vector<uint8_t>> TesselPeerModel::nextPacks() {
    std::vector<std::vector<uint8_t>> packs;
    // The signal pack has no mark: the pack number sits at 0..1, then nine little-endian samples
    // fill bytes 2..19.
    if (signal_) {
        std::vector<uint8_t> pack(PackSize, 0);
        putU16(pack, 0, static_cast<uint16_t>(signalPackNum_));
        for (int i = 0; i < 9; ++i)
            putU16(pack, 2 + 2 * static_cast<size_t>(i), static_cast<uint16_t>(signalCount(signalPackNum_, i)));
        packs.push_back(std::move(pack));
        // Logged as soon as the pack is made; TesselPeer settles the entry once the radio takes
        // the notification.
        signalLog_.note(signalPackNum_);
        // Numbers run 0..65500 and then restart at 0, 65501 values in all.
        signalPackNum_ = signalPackNum_ == MaxSignalPackNum ? 0 : signalPackNum_ + 1;
    }
    // All non-signal packs of one tick share this number, which is read once before any of them is
    // built.
    const uint32_t n = otherPackNum_;
    if (motion_) {
        auto pack = dataPack(0xFFDD, n);
        for (int axis = 0; axis < 6; ++axis) {
            const auto count = static_cast<uint16_t>(motionCount(n, axis));
            // Motion counts are big-endian, unlike the rest of the pack; bytes 4..7 stay zero.
            pack[8 + 2 * static_cast<size_t>(axis)] = static_cast<uint8_t>(count >> 8);
            pack[9 + 2 * static_cast<size_t>(axis)] = static_cast<uint8_t>(count & 0xFF);
        }
        packs.push_back(std::move(pack));
    }
    if (respiration_) {
        auto pack = dataPack(0xFFDE, n);
        putI24(pack, 4, respirationCount(n));
        packs.push_back(std::move(pack));
    }
    if (quaternion_) {
        auto pack = dataPack(0xFFE1, n);
        for (int i = 0; i < 4; ++i) {
            const float component = quaternionComponent(n, i);
            // Four floats in host byte order fill bytes 4..19.
            std::memcpy(&pack[4 + 4 * static_cast<size_t>(i)], &component, sizeof component);
        }
        packs.push_back(std::move(pack));
    }
    if (envelope_) {
        auto pack = dataPack(0xFFE3, n);
        putI24(pack, 4, envelopeCount(n));
        packs.push_back(std::move(pack));
    }
    // Advances on every tick, even when no non-signal stream is running, and wraps from 65535 to
    // 0.
    otherPackNum_ = (otherPackNum_ + 1) & 0xFFFF;
    return packs;
}

}  // namespace VexaSim
