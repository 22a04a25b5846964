/*
 * Turns reported skips into rate-limited warnings: skipped adds to the held records and skip
 * count, flushDue writes them once the period since the last line is over, flush writes them at
 * once, and each line clears what it counted.
 */
#include "sdk/devices/common/SkipReport.hpp"

#include "sdk/core/Log.hpp"

namespace VexaDevice::Devices {

namespace {

int64_t nanoseconds(std::chrono::milliseconds period) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(period).count();
}

}  // namespace

void SkipReport::skipped(size_t records) {
    // The name is asked afresh at each skip.
    if (name_) device_ = name_();
    heldRecords_ += records;
    ++heldSkips_;
    flushDue();
}

void SkipReport::flushDue() {
    if (heldSkips_ == 0) return;
    const int64_t now = timing_.clock();
    // With no line written yet, the first skip is written at once; with a 1000 ms period, a skip
    // 400 ms after a line is held back.
    if (lastLine_ && now - *lastLine_ < nanoseconds(timing_.period)) return;
    write(now);
}

void SkipReport::flush() {
    if (heldSkips_ != 0) write(timing_.clock());
}

void SkipReport::write(int64_t now) {
    Utility::sdkLog().warn("Device [{}] fell behind its data: skipped {} records (skips: {})", device_, heldRecords_,
                           heldSkips_);
    lastLine_ = now;
    heldRecords_ = 0;
    heldSkips_ = 0;
}

}  // namespace VexaDevice::Devices
