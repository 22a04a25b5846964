/*
 * Plays a device's link faults against counters of how far each has gone: one-shot faults answer
 * true at most once, counted ones stop when their count is used.
 */
#include "sim/bluez/FaultProfile.hpp"

#include <utility>

namespace VexaSim {

bool FaultProfile::answersInProgress() {
    // std::exchange returns the old flag and sets it, so only the first call with the fault set
    // answers true; short-circuiting leaves the flag untouched while the fault is unset.
    return faults_.connectInProgress && !std::exchange(inProgressAnswered_, true);
}

bool FaultProfile::busy() {
    if (busyAnswered_ >= faults_.busyGattCalls) return false;
    ++busyAnswered_;
    return true;
}

bool FaultProfile::delaysLastService() {
    if (faults_.lateService.count() <= 0 || lateServiceDone_) return false;
    lateServiceDone_ = true;
    return true;
}

bool FaultProfile::schedulesReresolve() {
    return faults_.reresolveAfterNotify.count() > 0 && !std::exchange(reresolveScheduled_, true);
}

bool FaultProfile::reresolvesOn(const char* member) {
    return faults_.reresolveOnCall == member && !std::exchange(reresolvedOnCall_, true);
}

FaultProfile::WriteCrossing FaultProfile::crossesWrite() {
    // Writes are counted only while the fault is set: with reresolveOnWrite 2 the second write
    // crosses, and later writes count past 2 and never do.
    if (faults_.reresolveOnWrite <= 0 || ++writesTaken_ != faults_.reresolveOnWrite) return WriteCrossing::None;
    return faults_.reresolveBeforeAnswer ? WriteCrossing::BeforeAnswer : WriteCrossing::AfterAnswer;
}

}  // namespace VexaSim
