#pragma once
// One emulated device of a fault-stress run, seen from both sides: the peer on the simulated
// radio (its mode, its fault switches, the waveform it sends) and the host's view of it through
// the exported functions (the data functions that check every record they are given).
//
// A family joins the run with one Subject subclass (most derive from PeerSubject, which holds
// the emulated device and its settings) and a line in makeSubjects().

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/api/include/ambrelkit2.h"
#include "sim/peers/common/PeerBase.hpp"
#include "sim/peers/common/SentLog.hpp"
#include "sim/radio/SimRadio.hpp"
#include "tests/e2e/stress/StressTally.hpp"

namespace StressTest {

// Every emulated device of the run sends one pack a period.
inline constexpr auto PackPeriod = std::chrono::microseconds(2000);

// One stream of an emulated device as the host's registrations receive it, against what the
// device sent (its SentLog). The records each registration receives are a strictly increasing
// subsequence of the log: a record matches the first record sent with its number (modulo the
// counter's turn) after the one the registration received before. A record with no such match
// repeats one, goes back, or was never sent. A device that counts from zero again, packs the host
// missed, packs sent while the host was away and counters that turn all stay within the log.
//
// Where a registration's records may start: the host hands a stream's records out one delivery
// (one call of each data function) at a time, in the order sent, each on the thread that
// publishes it. Once a delivery has begun, no registration receives an earlier one; a
// registration made while it runs may still receive it, though its records were buffered before
// the registration, and only from that delivery's thread, which is still handing it out. So every
// registration's next record lies at or after the first record of the latest delivery begun (the
// floor), and at or after the log's end when the sensor was created: a sensor receives nothing
// sent before it existed. A registration's first record lies after the last record delivered
// before it was made, unless the thread of the latest delivery begun by then brings it: a
// delivery that had ended is never handed out again. The log forgets what lies before the floor.
class SentOrder {
public:
    // What one registration received last.
    struct Cursor {
        uint64_t next = 0;  // the first position its next record may match
        std::optional<VexaSim::SentLog::Entry> last;
        // When it was made: the position after the last record delivered, and the thread of the
        // latest delivery begun, which alone may still bring it that delivery's earlier records.
        uint64_t start = 0;
        std::thread::id walk;
    };

    explicit SentOrder(uint64_t modulus) : modulus_(modulus) {}

    // The device's log of this stream, read from now on.
    void follow(VexaSim::SentLog& log) {
        std::lock_guard lock(mutex_);
        log_ = &log;
        reader_ = log.open();
        floor_ = log.end();
        delivered_ = floor_;
    }

    // A sensor is about to be created: nothing sent so far reaches it.
    void sensorCreating() {
        std::lock_guard lock(mutex_);
        if (log_ == nullptr) return;
        floor_ = log_->end();
        delivered_ = floor_;
        floorThread_ = {};
        log_->letGo(reader_, floor_);
    }

    // A registration of `cursor` is about to be made.
    void registering(Cursor& cursor) {
        std::lock_guard lock(mutex_);
        cursor.start = delivered_;
        cursor.walk = floorThread_;
    }

    // Empty when `packNum` may come next to `cursor`'s registration, which moves on; else what
    // is wrong. `opens` for the first record of a delivery.
    std::optional<std::string> accept(Cursor& cursor, uint32_t packNum, bool opens) {
        std::lock_guard lock(mutex_);
        if (log_ == nullptr) return "no log of what the device sent";
        uint64_t from = std::max(cursor.next, floor_);
        if (!cursor.last && std::this_thread::get_id() != cursor.walk) from = std::max(from, cursor.start);
        const auto found = log_->find(from, packNum, modulus_);
        if (!found) {
            const std::string after = cursor.last ? "pack " + std::to_string(cursor.last->number) + " (stream start " +
                                                        std::to_string(cursor.last->start) + ")"
                                                  : std::string("what the registration may receive first");
            return "pack " + std::to_string(packNum) + " does not come after " + after +
                   " in what the device sent: it repeats, goes back or was never sent";
        }
        cursor.next = found->first + 1;
        cursor.last = found->second;
        delivered_ = std::max(delivered_, cursor.next);
        if (opens && found->first > floor_) {
            floor_ = found->first;
            floorThread_ = std::this_thread::get_id();
            log_->letGo(reader_, floor_);
        }
        return std::nullopt;
    }

private:
    const uint64_t modulus_;
    std::mutex mutex_;
    VexaSim::SentLog* log_ = nullptr;
    size_t reader_ = 0;
    uint64_t floor_ = 0;
    std::thread::id floorThread_;  // the thread that began the floor's delivery
    uint64_t delivered_ = 0;       // the position after the last record delivered
};

enum class PeerMode { Idle, Signal, Resist };

// A removal of one data-function registration.
using Removal = std::function<void()>;

// The commands most families take: their signal and resistance starts and stops.
inline constexpr int32_t StreamCommands[] = {SensorCommandStartSignal, SensorCommandStopSignal,
                                             SensorCommandStartResist, SensorCommandStopResist};

class Subject {
public:
    // Pack numbers of the family's streams count modulo `packModulus`.
    Subject(uint64_t address, uint8_t family, uint8_t model, Tally& tally, uint64_t packModulus);
    virtual ~Subject() = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    uint64_t address() const { return address_; }
    uint8_t family() const { return family_; }
    // The record a host passes to createSensor.
    _SensorInfo info() const;
    std::string name() const;

    virtual VexaSim::SimPeripheral& peripheral() const = 0;
    virtual PeerMode mode() const = 0;
    virtual void setSilent(bool silent) = 0;
    virtual void setRefusal(uint8_t error) = 0;
    virtual void setIgnoring(bool ignoring) = 0;
    // What the device reports, for checking successful reads.
    virtual int32_t battery() const = 0;
    virtual std::string serialNumber() const = 0;

    // The commands the run sends this device.
    virtual std::span<const int32_t> commands() const { return StreamCommands; }
    // Whether the device now shows the effect of `command`, which just succeeded.
    virtual bool shows(int32_t command) const;
    // The device's state in words, for a command whose effect it does not show.
    virtual std::string describeState() const;

    // A sensor was created: registers the family's data functions, each checking every record
    // against what the device sends. `removals` receives one removal per registration.
    virtual void watch(_Sensor* sensor, std::vector<Removal>& removals) = 0;

    // A sensor of the device is about to be created.
    void sensorCreating();
    // When set, the next data call frees this sensor from inside the call (once).
    // `release` answers whether it could free it now (else the next call tries again).
    void freeFromNextCall(std::function<bool()> release);

protected:
    // What a data function's user pointer points to: one registration of it. Kept for the
    // subject's life.
    struct Registration {
        Subject& subject;
        const char* what;
        // The stream it receives, for the data whose records carry pack numbers.
        SentOrder* order;
        SentOrder::Cursor cursor;
    };

    // Called first thing in every data function: the free asked for, if any.
    void maybeFreeHere();
    // First thing in every data function: the registration called, after the free asked for,
    // if any.
    static Registration& arrived(void* user) {
        auto& registration = *static_cast<Registration*>(user);
        registration.subject.maybeFreeHere();
        return registration;
    }
    // Whether `packNum` may come next on `registration`; `opens` for a delivery's first record.
    bool checkOrder(Registration& registration, uint32_t packNum, bool opens);
    // Counts a check; `describe` (called on failure only) says what went wrong.
    template <class Describe>
    bool check(bool holds, Describe describe) {
        return tally_.check(holds, [&] { return name() + ": " + describe(); });
    }
    void countRecords(uint64_t count) { tally_.recordsChecked += count; }

    // Registers `callback` through `add`, with its removal through `remove`; its records are
    // matched against `order` when given. A registration fails only for a family that lacks
    // the data.
    template <class Callback, class Handle>
    void listen(_Sensor* sensor, uint8_t (*add)(_Sensor*, Callback, Handle**, void*, CallStatus*), Callback callback,
                void (*remove)(Handle*), std::vector<Removal>& removals, const char* what, SentOrder* order = nullptr) {
        Registration* registration = nullptr;
        {
            std::lock_guard lock(registrationsMutex_);
            registration = &registrations_.emplace_back(Registration{*this, what, order, {}});
        }
        if (order != nullptr) order->registering(registration->cursor);
        Handle* handle = nullptr;
        CallStatus status{};
        if (add(sensor, callback, &handle, registration, &status) == 1 && handle != nullptr) {
            removals.push_back([handle, remove] { remove(handle); });
            return;
        }
        check(false, [&] { return std::string(what) + " could not be registered: " + status.ErrorMsg; });
    }

    SentOrder signalOrder_;
    SentOrder resistOrder_;

private:
    const uint64_t address_;
    const uint8_t family_;
    const uint8_t model_;
    Tally& tally_;
    std::mutex releaseMutex_;
    std::function<bool()> release_;
    std::mutex registrationsMutex_;
    std::deque<Registration> registrations_;
};

// The wire model of an emulated device.
template <class Model>
Model modelOf(const VexaSim::PeerBase<Model>&);

// A subject of one emulated device: the device's settings, then the device made of them on the
// radio, whose fault switches it forwards (those its model has; a device without one simply
// never shows that fault).
template <class Peer, class Settings>
class PeerSubject : public Subject {
    using Model = decltype(modelOf(std::declval<const Peer&>()));

public:
    VexaSim::SimPeripheral& peripheral() const override { return *peer_->peripheral(); }
    void setSilent(bool silent) override {
        if constexpr (requires(Model & model) { model.setSilent(silent); }) peer_->setSilent(silent);
    }
    void setRefusal(uint8_t error) override {
        if constexpr (requires(Model & model) { model.setRefusal(error); }) peer_->setRefusal(error);
    }
    void setIgnoring(bool ignoring) override {
        if constexpr (requires(Model & model) { model.setIgnoring(ignoring); }) peer_->setIgnoring(ignoring);
    }

protected:
    template <class Attach>
    PeerSubject(uint64_t address, uint8_t family, uint8_t model, Tally& tally, uint64_t packModulus, Settings settings,
                Attach attach)
        : Subject(address, family, model, tally, packModulus),
          settings_(std::move(settings)),
          peer_(attach(settings_)) {}

    const Settings settings_;
    const std::shared_ptr<Peer> peer_;
};

// Every device of the run: each built family, emulated on `radio`, at addresses from `first`.
std::vector<std::unique_ptr<Subject>> makeSubjects(VexaSim::SimRadio& radio, uint64_t first, Tally& tally);

}  // namespace StressTest
