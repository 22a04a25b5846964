#pragma once
// A device slow to answer: every status it sends comes late and in order, while a read gives
// its present state at once. Staged on an emulated device whose statuses are held: the answer
// to a start comes after the library gave up on it, a power-down is carried out with its answer
// queued behind, and both owed answers come in while the next start waits for its own. Neither
// may pass for a later command's answer, nor set the mode the device is trusted to be in.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "sdk/core/OperationResult.hpp"
#include "sim/radio/SimRadio.hpp"
#include "tests/support/WaitFor.hpp"

namespace KestraneTest {

enum class SlowAnswer {
    Ignored,  // the start is acknowledged and not carried out
    Refused,  // the start is refused with an error code
    Skipped,  // the start is carried out; a stop follows before its answer comes
};

inline std::string slowAnswerName(SlowAnswer staged) {
    switch (staged) {
    case SlowAnswer::Ignored: return "IgnoredStart";
    case SlowAnswer::Refused: return "RefusedStart";
    case SlowAnswer::Skipped: return "StopAfterALateAnswer";
    }
    return "";
}

// Runs `command` and, once the device took its frame, sends the statuses held for the first
// `owed` frames the device took, or every status held when `owed` is SIZE_MAX (the hold ends).
template <class Peer, class Command>
auto whileOwedAnswersArrive(Peer& peer, size_t owed, Command&& command) {
    const size_t before = peer.framesAcknowledged();
    std::atomic<bool> done{false};
    std::thread release([&] {
        TestSupport::waitFor([&] { return done || peer.framesAcknowledged() > before; });
        if (owed == SIZE_MAX)
            peer.holdAnswers(false);
        else
            peer.releaseAnswers(owed);
    });
    auto result = command();
    done = true;
    release.join();
    return result;
}

// Stages `staged` on a device at rest (not in mode `signal`); modes 1 and `signal` are the
// power-down and the signal the device reports. The protocol waits about a third of a second for
// each answer.
template <class Peer, class Protocol>
void expectSlowAnswersAnswerNothingLater(SlowAnswer staged, VexaSim::SimRadio& radio, Peer& peer, Protocol& protocol,
                                         uint8_t signal) {
    constexpr uint8_t PowerDown = 1;
    peer.holdAnswers(true);
    EXPECT_FALSE(protocol.startSignal()) << "its answer comes after the wait";
    EXPECT_FALSE(protocol.powerDown()) << "carried out, its answer queued behind the start's";
    ASSERT_EQ(peer.mode(), PowerDown);
    const size_t owed = peer.framesAcknowledged();

    if (staged == SlowAnswer::Ignored) {
        peer.setIgnoring(true);
        const VexaDevice::OperationResult start =
            whileOwedAnswersArrive(peer, SIZE_MAX, [&] { return protocol.startSignal(); });
        EXPECT_EQ(start, VexaDevice::OperationResult::failed(513, "Device error: [ERR_DATA_SEND]"))
            << "the owed start answer passed for this one's";
        EXPECT_EQ(peer.mode(), PowerDown);
        return;
    }
    if (staged == SlowAnswer::Refused) {
        peer.setRefusal(uint8_t{1});
        EXPECT_EQ(whileOwedAnswersArrive(peer, SIZE_MAX, [&] { return protocol.startSignal(); }),
                  VexaDevice::OperationResult::failed(1, "Device error: [KSP_ERROR_CMD_PARAM]"))
            << "the owed start answer passed for this one's";
        EXPECT_EQ(peer.mode(), PowerDown);
        return;
    }
    // The owed start answer comes in during the start's wait, the owed power-down answer right
    // after it, and the start's own answer stays held: the power-down answer is the last status
    // in when the stop is asked for, and it tells a mode the device has left.
    ASSERT_TRUE(whileOwedAnswersArrive(peer, owed - 1, [&] { return protocol.startSignal(); }));
    ASSERT_EQ(peer.mode(), signal);
    peer.releaseAnswers(owed);
    radio.drain();
    const size_t sent = peer.commandFrames().size();
    EXPECT_TRUE(whileOwedAnswersArrive(peer, SIZE_MAX, [&] { return protocol.powerDown(); }));
    EXPECT_EQ(peer.commandFrames().size(), sent + 1) << "the stop was skipped as done";
    EXPECT_EQ(peer.mode(), PowerDown);
}

}  // namespace KestraneTest
