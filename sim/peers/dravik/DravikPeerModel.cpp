/*
 * Carries out the Dravik amplifier's behaviour: mode frames change state, sub-mode, survey id and
 * markers, and the status is built from those. While state is 2, each nextPacks call builds one
 * packet from the ADC configuration, notes each sample set in the data log and records the packet
 * in the file store. A mode lag answers with a status snapshot for a set number of reads.
 */
#include "sim/peers/dravik/DravikPeerModel.hpp"

#include <algorithm>
#include <bit>

#include "sdk/core/ByteReaders.hpp"
#include "sim/peers/dravik/DravikPacketWriter.hpp"

namespace VexaSim {

namespace {

using VexaDevice::Utility::appendLittleEndian;
using VexaDevice::Utility::decodeUnsigned;

// The configuration is an 8-byte header and then three 24-byte register blocks, one for each eight
// channels, 80 bytes in all; nextPacks makes nothing from a shorter one.
constexpr size_t kBlockStart = 8;
constexpr size_t kBlockSize = 24;
// Indexed by bits 4 to 6 of a channel's register, so index 7 gives x24 as well.
constexpr double kGainFactors[] = {1, 2, 4, 6, 8, 12, 24, 24};

}  // namespace

std::vector<uint8_t> dravikDefaultAdcConfig() {
    // Byte 0 is the number of sets per packet (2) and bytes 1 to 3 the channel mask (all 24). In
    // each block, bytes 4 to 11 are 0x60 (gain index 6, x24) and byte 14 is 0 (no lead-off
    // channel).
    std::vector<uint8_t> config{2, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
    for (int block = 0; block < 3; ++block) {
        const std::vector<uint8_t> registers{0xD5, 0xD0, block == 0 ? uint8_t{0xEC} : uint8_t{0xE0},
                                             0x07, 0x60, 0x60,
                                             0x60, 0x60, 0x60,
                                             0x60, 0x60, 0x60,
                                             0,    0,    0,
                                             0,    0,    0,
                                             0,    0,    0,
                                             0,    0,    2};
        config.insert(config.end(), registers.begin(), registers.end());
    }
    return config;
}

DravikPeerModel::DravikPeerModel(DravikPeerSettings settings)
    : settings_(std::move(settings)),
      store_(settings_.fsState),
      adcConfig_(settings_.adcConfig.empty() ? dravikDefaultAdcConfig() : settings_.adcConfig) {}

std::vector<uint8_t> DravikPeerModel::statusValue() const {
    // Example: state 2, sub-mode 0 and survey id 0x01020304 give 02 00 00 00 04 03 02 01 followed
    // by twelve zero bytes.
    std::vector<uint8_t> value{state_, resistMode_, 0, 0};
    appendLittleEndian(value, surveyId_, 4);
    value.resize(20, 0);
    return value;
}

std::vector<uint8_t> DravikPeerModel::readStatus() {
    if (lagLeft_ > 0) {
        --lagLeft_;
        return lagging_;
    }
    return statusValue();
}

std::optional<std::vector<uint8_t>> DravikPeerModel::onCommand(const std::vector<uint8_t>& frame) {
    if (frame.empty() || silent_) {
        return std::nullopt;
    }
    // Checked before the lag, so an ignored frame neither starts a lag nor changes anything.
    if (ignoring_) {
        return statusValue();
    }
    // Any frame except a marker restarts the count. The snapshot is taken only when no lag is
    // running, so a burst of frames keeps showing the status from before the first one. Example:
    // lag 2 in state 0, then [0x03]: the reply and the next two reads show state 0, and the third
    // read shows state 2.
    if (modeLag_ > 0 && frame[0] != 0x06) {
        if (lagLeft_ == 0) {
            lagging_ = statusValue();
        }
        lagLeft_ = modeLag_;
    }
    switch (frame[0]) {
    case 0x01:
        state_ = 0;
        resistMode_ = 0;
        break;
    case 0x03:
        if (frame.size() >= 5) {
            surveyId_ = decodeUnsigned(frame.data() + 1, 4, true);
        }
        state_ = 2;
        break;
    case 0x05: resistMode_ = frame.size() >= 2 ? frame[1] : 0; break;
    case 0x06:
        if (frame.size() >= 2) {
            markers_.push_back(frame[1]);
            pendingMarker_ = frame[1];
        }
        return std::nullopt;
    default: return std::nullopt;
    }
    return lagLeft_ > 0 ? lagging_ : statusValue();
}

DravikPeerModel::Packs DravikPeerModel::nextPacks() {
    if (state_ != 2 || adcConfig_.size() < 80) {
        return {};
    }
    const uint32_t mask = decodeUnsigned(adcConfig_.data() + 1, 3, true);
    // At least one set, even when byte 0 is 0.
    std::vector<DravikSampleSet> sets(std::max<uint8_t>(adcConfig_[0], 1));
    const uint32_t first = packNum_;
    for (auto& set : sets) {
        // Only the first set of a packet gets the pending marker.
        set.marker = pendingMarker_;
        pendingMarker_ = 0;
        // Each round clears the lowest set bit, so channels go lowest first; mask 0x000005 gives
        // channels 0 and 2.
        for (uint32_t rest = mask; rest != 0; rest &= rest - 1) {
            const int channel = std::countr_zero(rest);
            const size_t block = kBlockStart + static_cast<size_t>(channel / 8) * kBlockSize;
            const double gain = kGainFactors[(adcConfig_[block + 4 + channel % 8] >> 4) & 7];
            const bool leadOff = (adcConfig_[block + 14] >> (channel % 8)) & 1;
            const double volts = resistMode_ != 0 && leadOff
                                     ? dravikLeadOffVolts(settings_.electrodeOhms[channel], packNum_, 0.4)
                                     : settings_.channelVolts[channel];
            set.samples.push_back(dravikCounts(volts, gain));
        }
        // Noted before the packet reaches the radio; the peer settles it.
        dataLog_.note(packNum_);
        ++packNum_;
    }
    ++packetsSent_;
    auto packet = writeDravikPacket(first, resistMode_, mask, sets);
    store_.record(packet);
    return {std::move(packet)};
}

}  // namespace VexaSim
