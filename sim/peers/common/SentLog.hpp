#pragma once
// What one stream of an emulated device sent: the number of every record, in the order sent,
// with the count of the stream's starts from zero before it. A test matches the records a host
// received against it.
//
// The device notes each record as it makes a pack, before the radio can deliver it, and settles
// the pack once the radio took it, or refused it (a link down, nobody listening): a refused
// pack's records stay in the log marked unsent, so that positions are never taken twice. A pack
// the radio took and then lost or cut short counts as sent.
//
// A log keeps nothing until a reader opens it. Positions count every record noted since; a
// record is forgotten once every reader has said it needs nothing before a later position. Safe
// from any thread.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace VexaSim {

class SentLog {
public:
    struct Entry {
        uint64_t number;
        // Starts of the stream from zero before this record.
        uint64_t start;
        bool sent = true;
    };

    // Device side: a record of the pack being made.
    void note(uint64_t number) {
        std::lock_guard lock(mutex_);
        if (marks_.empty()) return;
        if (!pendingFrom_) pendingFrom_ = first_ + entries_.size();
        entries_.push_back({number, starts_});
    }
    // Device side: the stream counts from zero again.
    void startOver() {
        std::lock_guard lock(mutex_);
        ++starts_;
    }
    // Device side: the packs made since the last settle went out, or not.
    void settle(bool sent) {
        std::lock_guard lock(mutex_);
        if (!pendingFrom_) return;
        if (!sent)
            for (uint64_t position = std::max(*pendingFrom_, first_); position < first_ + entries_.size(); ++position)
                entries_[position - first_].sent = false;
        pendingFrom_.reset();
    }

    // Reader side: from now on the log keeps what the device sends, until this reader (the
    // number returned) lets it go.
    size_t open() {
        std::lock_guard lock(mutex_);
        marks_.push_back(first_ + entries_.size());
        return marks_.size() - 1;
    }
    // Reader side: the position after the last pack settled; a pack made but not yet settled
    // comes after it.
    uint64_t end() const {
        std::lock_guard lock(mutex_);
        return pendingFrom_.value_or(first_ + entries_.size());
    }
    // Reader side: the first position from `from` on of a record sent whose number is `number`
    // modulo `modulus`, with that record; none when no record kept has it.
    std::optional<std::pair<uint64_t, Entry>> find(uint64_t from, uint64_t number, uint64_t modulus) const {
        std::lock_guard lock(mutex_);
        for (uint64_t position = std::max(from, first_); position < first_ + entries_.size(); ++position) {
            const Entry& entry = entries_[position - first_];
            if (entry.sent && entry.number % modulus == number % modulus) return std::pair{position, entry};
        }
        return std::nullopt;
    }
    // Reader side: `reader` needs no record before `position` any more.
    void letGo(size_t reader, uint64_t position) {
        std::lock_guard lock(mutex_);
        marks_.at(reader) = std::max(marks_.at(reader), position);
        const uint64_t needed = *std::min_element(marks_.begin(), marks_.end());
        while (first_ < needed && !entries_.empty()) {
            entries_.pop_front();
            ++first_;
        }
    }

private:
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    uint64_t first_ = 0;  // position of entries_.front()
    uint64_t starts_ = 0;
    std::optional<uint64_t> pendingFrom_;  // first position of the packs not yet settled
    std::vector<uint64_t> marks_;          // per reader: the first position it may still need
};

}  // namespace VexaSim
