// Feeds arbitrary notification bytes to the decoders of both Vondra generations (seven channels,
// and four in the second), as their protocols set them up: the 4-byte status packs, the signal
// packs (4-byte counter, marker, one 24-bit value per channel, little-endian) at a gain the
// amplifier takes, chosen by the first byte, and the resistance packs (4-byte counter, one 32-bit
// value per channel). Every whole pack gives one record with a value for each channel: signal
// values finite and within the reference voltage over the gain, resistances non-negative or
// +infinity.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "fuzz/common/DecodedRecords.hpp"
#include "sdk/core/ConversionTables.hpp"
#include "sdk/devices/kestrane/KestraneConverters.hpp"
#include "sdk/devices/vondra/VondraWire.hpp"

using namespace VexaDevice::Vondra;
using VexaDevice::Kestrane::_ResistData;
using VexaDevice::Kestrane::_SignalData;

namespace {

// Gain indices 0-6: the second generation takes them all, the first all but 2.
constexpr uint8_t GainIndices = 7;

// One generation's decoders at one gain index, as its protocol sets them up.
struct Decoders {
    Decoders(VondraGeneration generation, uint8_t gainIndex)
        : layout(vondraLayout(generation)), channels(channelCount(generation)) {
        FuzzChecks::check(layout.channelCount == channels);
        // What the protocol makes of an amplifier setting the device accepted: every channel at
        // the given gain. A gain the amplifier refuses leaves the default.
        VondraAmplifierParam setting = defaultAmplifier(generation);
        for (uint32_t ch = 0; ch < channels; ++ch) setting.gain[ch] = gainIndex;
        if (checkAmplifier(generation, setting)) {
            for (uint32_t ch = 0; ch < channels; ++ch)
                layout.signal.gain[ch] = VexaDevice::Utility::gainToFactor(setting.gain[ch]);
            signal.setParams(layout.signal);
        }
        for (uint32_t ch = 0; ch < channels; ++ch)
            volts = std::max(volts, layout.signal.referenceVoltage / layout.signal.gain[ch] * (1 + 1e-6));
    }

    void decode(const std::vector<uint8_t>& bytes) const {
        std::vector<_SignalData> records;
        const auto converted = signal.toSignalData(bytes, records);
        FuzzChecks::check(converted.ok == (bytes.size() % layout.signal.packSize == 0));
        FuzzChecks::signalRecords(records, bytes.size() / layout.signal.packSize, channels, volts);

        std::vector<_ResistData> ohms;
        resist.toResistData(bytes, ohms);
        FuzzChecks::check(ohms.size() == bytes.size() / layout.resist.packSize);
        FuzzChecks::resistRecords(ohms, channels);
        for (const _ResistData& record : ohms)
            for (uint32_t ch = 0; ch < channels; ++ch)
                FuzzChecks::check(std::isinf(record.Samples[ch]) || record.Samples[ch] <= layout.resist.upperLimit[ch]);
    }

    VexaDevice::Kestrane::StreamLayout layout;
    uint32_t channels;
    double volts = 0;
    // Little-endian; the resistance packs carry no marker.
    VexaDevice::Kestrane::SignalConverter signal{layout.signal, 1};
    VexaDevice::Kestrane::ResistConverter resist{layout.resist, 1, 0};
};

// Made once: both generations at every gain index (in place: a converter cannot be moved).
const std::deque<Decoders>& decoders() {
    static const std::deque<Decoders> made = [] {
        std::deque<Decoders> all;
        for (uint8_t gain = 0; gain < GainIndices; ++gain) {
            all.emplace_back(VondraGeneration::First, gain);
            all.emplace_back(VondraGeneration::Second, gain);
        }
        return all;
    }();
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzChecks::quietLog();
    decoders();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    FuzzChecks::statusPacks(std::span<const uint8_t>(bytes));
    const size_t gainIndex = size > 0 ? data[0] % GainIndices : 0;
    decoders()[2 * gainIndex].decode(bytes);
    decoders()[2 * gainIndex + 1].decode(bytes);
    return 0;
}
