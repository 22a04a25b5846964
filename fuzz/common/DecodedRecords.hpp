#pragma once
// Checks the pack targets make of what a family's decoders gave for one notification: the status
// packs split from it, and the signal and resistance records of the Kestrane converters. A
// failed check stops the run at once (the fuzzer reports it as a crash).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "sdk/core/Log.hpp"
#include "sdk/devices/common/PackSplitter.hpp"
#include "sdk/devices/common/StatusCommandLink.hpp"
#include "sdk/devices/kestrane/KestraneRecords.hpp"

namespace FuzzChecks {

// Closes the library's log: its decoders log every notification of a wrong length, to the
// console and a file, and most fuzz inputs are of a wrong length.
inline void quietLog() { VexaDevice::Utility::closeLog(); }

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Only whole 4-byte status packs, the last one being the device's state.
inline void statusPacks(std::span<const uint8_t> bytes) {
    const auto split = VexaDevice::Devices::splitPacks<VexaDevice::Devices::StatusPack>(bytes);
    check(split.packs.size() == bytes.size() / 4);
    check(split.remainder == (bytes.size() % 4 != 0));
    if (!split.packs.empty()) check(split.packs.back().command() == bytes[split.packs.size() * 4 - 1]);
}

// `count` records of `channels` finite values each, none above `volts` in size.
inline void signalRecords(const std::vector<VexaDevice::Kestrane::_SignalData>& records, size_t count, size_t channels,
                          double volts = std::numeric_limits<double>::max()) {
    check(records.size() == count);
    for (const auto& record : records) {
        check(record.Samples.size() == channels);
        for (double value : record.Samples) check(std::isfinite(value) && std::fabs(value) <= volts);
    }
}

// Records of `channels` resistances each, every one a non-negative number or +infinity.
inline void resistRecords(const std::vector<VexaDevice::Kestrane::_ResistData>& records, size_t channels) {
    for (const auto& record : records) {
        check(record.Samples.size() == channels);
        for (double ohms : record.Samples) check(!std::isnan(ohms) && ohms >= 0);
    }
}

}  // namespace FuzzChecks
