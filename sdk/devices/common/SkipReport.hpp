#pragma once
// The warnings of the records a device's data readers skipped. A reader that fell further
// behind its ring than the ring holds jumps to the newest records (BacklogReader); each such
// skip is told in the log with the device and the number of records, at most one line a
// period: skips that come sooner are held back and counted into the next line, written with
// the next skip after the period or by flushDue, and by flush when the worker ends. The lines
// together count every record skipped.
//
//   Device [1234567] fell behind its data: skipped 942 records (skips: 3)
//
// Threads: one protocol worker uses it (ProtocolWorker keeps one for its passes).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "sdk/ble/MonotonicClock.hpp"

namespace VexaDevice::Devices {

struct SkipReportTiming {
    // At most one warning line a period.
    std::chrono::milliseconds period{1000};
    // Time source of the period.
    BLE::MonotonicClock clock = BLE::steadyNanoseconds;
};

class SkipReport {
public:
    // The device's name as the log gives it (its serial number); asked at each skip.
    using DeviceName = std::function<std::string()>;

    explicit SkipReport(SkipReportTiming timing) : timing_(std::move(timing)) {}

    void nameDevice(DeviceName name) { name_ = std::move(name); }

    // A reader skipped `records`: written now, or held back until the period is over.
    void skipped(size_t records);
    // Writes what is held back once the period since the last line is over.
    void flushDue();
    // Writes what is held back now.
    void flush();

private:
    void write(int64_t now);

    const SkipReportTiming timing_;
    DeviceName name_;
    std::string device_;
    std::optional<int64_t> lastLine_;
    size_t heldRecords_ = 0;
    size_t heldSkips_ = 0;
};

}  // namespace VexaDevice::Devices
