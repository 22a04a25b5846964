#pragma once
// Whether a protocol may take the mode its device last reported as the device's, for a device
// that answers its command frames with status notifications naming the frame's code. A command
// whose answer never came in time, a disconnection or a status that may be stale leave the mode
// unknown: the device may have switched or not.
//
// A device slow to answer still sends the answer whose wait ran out, and the notifications keep
// their order, so it arrives later, in the wait of a later command or after it:
// - taken for the answer to the next frame of its code, it would pass for an answer the device
//   never gave to that frame (a frame it ignored or refused would be reported as carried out);
//   so while an answer to a frame of a code may still come, a reply of that code holds only as
//   the status read after it says: the device names the last frame it answered, with its result
//   and mode (answerOf);
// - taken in as news after a status read or a newer answer, it would tell a mode the device has
//   left; so while any answer may still come, a notified status leaves the mode unknown (a
//   doubt), and a read or command under way when one came does not make it known.
// Once a frame of a code with no answer on its way is answered, every status the device sent
// before that answer has arrived, and nothing is late any more. Nothing of this applies while
// every answer comes in time.
//
//   ModeTrust trust;
//   const uint64_t mark = trust.doubts();
//   auto reply = trust.answerOf<Reply>(code, sendAndWait, readBack);  // under the command lock
//   if (reply && reached) trust.trustUnlessDoubted(mark); else trust.forget();
//   trust.notified();                   // status handler, before taking in a notified status
//   if (mode == wanted && trust.known()) skip;  // the mode first: a doubt clears the trust first

#include <atomic>
#include <bitset>
#include <cstdint>
#include <mutex>
#include <optional>

namespace VexaDevice::Devices {

class ModeTrust {
public:
    bool known() const { return known_; }

    // The mode may have changed unseen.
    void forget() { known_ = false; }
    // The mode just taken in is the device's.
    void trust() { known_ = true; }
    // trust(), unless a notified status was doubted since `mark` (taken from doubts() when the
    // read or command began) and not settled by an answer since.
    void trustUnlessDoubted(uint64_t mark) {
        trust();
        const uint64_t doubts = doubts_;
        if (doubts != mark && doubts != settled_) known_ = false;
    }
    // Marks the start of a read or a command for trustUnlessDoubted().
    uint64_t doubts() const { return doubts_; }

    // Status handler, before it takes in a notified status: while an answer may be late, the
    // status may be older than one read since, and the mode is unknown.
    void notified() {
        std::lock_guard lock(lateMutex_);
        if (late_.none()) return;
        ++doubts_;
        known_ = false;
    }

    // The wait for the answer to a frame of `code` ran out: the answer may still come.
    void unanswered(uint8_t code) {
        std::lock_guard lock(lateMutex_);
        late_.set(code);
    }
    // Whether an answer to an earlier frame of `code` may still be on its way, and so pass for
    // the answer to the next one.
    bool mayBeLate(uint8_t code) const {
        std::lock_guard lock(lateMutex_);
        return late_.test(code);
    }
    // A frame of a code with no answer on its way was answered: nothing sent before is still
    // to come, and every status doubted so far came before that answer or after it, never
    // from before a status taken in since.
    void answered() {
        std::lock_guard lock(lateMutex_);
        late_.reset();
        settled_ = doubts_.load();
    }

    // One command frame of `code`: `send` writes it and gives the reply naming `code`, empty when
    // none came in time. When an answer to an earlier frame of `code` may have been on its way,
    // that reply may be the late one: `readBack` then reads the status and gives the device's
    // answer to this frame, empty when the status names another frame as the last answered.
    template <class Reply, class Send, class ReadBack>
    std::optional<Reply> answerOf(uint8_t code, Send&& send, ReadBack&& readBack) {
        const bool lateBefore = mayBeLate(code);
        const std::optional<Reply> reply = send();
        if (!reply) {
            unanswered(code);
            return std::nullopt;
        }
        if (!lateBefore) {
            answered();
            return reply;
        }
        return readBack();
    }

private:
    std::atomic<bool> known_{true};
    std::atomic<uint64_t> doubts_{0};   // changed under lateMutex_
    std::atomic<uint64_t> settled_{0};  // doubts_ when the last answer left nothing late
    mutable std::mutex lateMutex_;
    std::bitset<256> late_;  // codes whose answer may still come; under lateMutex_
};

}  // namespace VexaDevice::Devices
