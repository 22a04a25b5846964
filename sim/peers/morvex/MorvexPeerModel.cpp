/*
 * onCommand checks the fault switches first and then the frame length against expectedLength. It
 * then carries out idle, signal or resistance frames through enter, which resets the pack
 * numbering and the signal log only on a real change of state. nextPack chooses signalPack or
 * resistPack by state, and both number packs from packIndex_ modulo 2048. Signal packs carry the
 * triangle wave as a first sample plus a 16-bit difference to the second sample. Resistance packs
 * carry the scaled test signal on the selected electrode only.
 */
#include "sim/peers/morvex/MorvexPeerModel.hpp"

#include <algorithm>
#include <cmath>

#include "sim/peers/morvex/MorvexPackWriter.hpp"

namespace VexaSim {

namespace {

constexpr int64_t Amplitude = 1000000;
constexpr std::array<int64_t, 4> Slope{20011, 7919, 31607, 12289};
constexpr std::array<int64_t, 4> Phase{0, 1234567, 2500001, 3333333};
constexpr int32_t FullScale = 1048575;
constexpr double TestCurrent = 1.5e-7;  // amperes
constexpr double ResistGain = 6.0;

// A result of 0 marks an unknown command, which onCommand reports as ModeError. An empty frame
// reads as command 0 and is refused the same way.
size_t expectedLength(uint8_t command) {
    switch (command) {
    case 0x01: return 1;
    case 0x02: return 5;
    case 0x03: return 8;
    default: return 0;
    }
}

}  // namespace

MorvexPeerModel::MorvexPeerModel(MorvexPeerSettings settings)
    : settings_(std::move(settings)), state_(settings_.state) {}

std::optional<std::vector<uint8_t>> MorvexPeerModel::onCommand(const std::vector<uint8_t>& frame) {
    // While silent there is no status at all, and the state stays as it was.
    if (silent_) return std::nullopt;
    const uint8_t command = frame.empty() ? 0 : frame[0];
    const size_t length = expectedLength(command);
    // A forced refusal takes precedence over every check, and the state stays unchanged.
    if (refusal_ != 0) {
        error_ = refusal_;
    } else if (ignoring_ && !switchesElectrode(command)) {
        // An electrode switch is carried out even so: its acknowledgement is the status of the
        // resistance mode either way, so a host could never tell an ignored switch.
        error_ = 0;
    } else if (length == 0) {
        error_ = ModeError;
    } else if (frame.size() != length) {
        error_ = LengthError;
    } else {
        error_ = 0;
        if (command == 0x01) {
            enter(IdleState);
        } else if (command == 0x02) {
            gainCode_ = frame[1];
            enter(SignalState);
        } else {
            // Searches bytes 1 to 4 for the first 0x30. A match at frame[3] selects electrode 2.
            // With no match, the result is the end iterator (offset 4), which is clamped to 3.
            const auto selected = std::find(frame.begin() + 1, frame.begin() + 5, 0x30);
            electrode_ = static_cast<uint8_t>(std::min<ptrdiff_t>(selected - frame.begin() - 1, 3));
            // The last byte of the 8-byte frame is the polarity; only 0x00 gives a positive test
            // signal in resistPack.
            polarity_ = frame[7];
            enter(ResistState);
        }
    }
    // A status is returned even for refused frames, carrying their error code.
    return statusValue();
}

bool MorvexPeerModel::switchesElectrode(uint8_t command) const { return command == 0x03 && state_ == ResistState; }

void MorvexPeerModel::enter(uint8_t state) {
    // Re-entering the current state, for example a second signal frame with a new gain code, keeps
    // both the pack numbering and the log.
    if (state != state_) {
        packIndex_ = 0;
        signalLog_.startOver();
    }
    state_ = state;
}

std::vector<uint8_t> MorvexPeerModel::statusValue() const { return {state_, error_, settings_.battery, 0}; }

std::optional<std::vector<uint8_t>> MorvexPeerModel::nextPack() {
    if (state_ == SignalState) return signalPack();
    if (state_ == ResistState) return resistPack();
    return std::nullopt;
}

// The period is 4 × Amplitude. For example, electrode 1 with packNum 0 and sample 0 gives t =
// 1234567, which is below 2000000, so the count is 234567. Electrode 0 with packNum 0 and sample 1
// gives t = 20011, so the count is -979989.
int32_t MorvexPeerModel::signalCount(uint8_t electrode, uint32_t packNum, int sample) {
    const int64_t period = 4 * Amplitude;
    const int64_t index = 2 * int64_t{packNum} + sample;
    const int64_t t = (index * Slope.at(electrode) + Phase.at(electrode)) % period;
    return static_cast<int32_t>(t < 2 * Amplitude ? t - Amplitude : 3 * Amplitude - t);
}

// For example, 100e3 ohms gives 0.015 V; × 6 × 1048575 / 2.4 = 39321.56, which rounds to 39322.
int32_t MorvexPeerModel::resistCount(double ohms) {
    const double volts = ohms * TestCurrent;
    return static_cast<int32_t>(std::lround(volts * ResistGain * FullScale / 2.4));
}

std::vector<uint8_t> MorvexPeerModel::signalPack() {
    MorvexPackFields fields;
    // Pack numbers wrap at 2048, so the numbers the log records repeat after 2048 packs.
    fields.packNum = packIndex_ % 2048;
    fields.marker = markerOf(fields.packNum);
    for (uint8_t e = 0; e < 4; ++e) {
        const int32_t first = signalCount(e, fields.packNum, 0);
        fields.first[e] = first;
        fields.difference[e] = static_cast<int16_t>(signalCount(e, fields.packNum, 1) - first);
    }
    signalLog_.note(fields.packNum);
    ++packIndex_;
    return writeMorvexPack(fields);
}

std::vector<uint8_t> MorvexPeerModel::resistPack() {
    MorvexPackFields fields;
    fields.packNum = packIndex_ % 2048;
    const int32_t sign = polarity_ == 0x00 ? 1 : -1;
    const int64_t wanted = int64_t{sign} * resistCount(settings_.resistanceOhms.at(electrode_));
    // Past full scale the converter clips the first sample; the second overshoots by what
    // the 16-bit difference can still carry, which reads as saturation.
    const auto first = static_cast<int32_t>(std::clamp<int64_t>(wanted, -FullScale - 1, FullScale));
    const auto overshoot = static_cast<int16_t>(std::clamp<int64_t>(wanted - first, -32768, 32767));
    // Only the selected electrode's fields are set here, and resistance packs are never noted in
    // signalLog_.
    fields.first[electrode_] = first;
    fields.difference[electrode_] = overshoot;
    ++packIndex_;
    return writeMorvexPack(fields);
}

}  // namespace VexaSim
