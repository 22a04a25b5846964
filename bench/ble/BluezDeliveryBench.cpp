// Notifications over D-Bus: from an emulated device's notification, through the emulated
// Bluetooth daemon on a private bus and the library's daemon backend, to the characteristic's
// handler. Each notification carries its send time; the handler takes the difference.
// Figures, on one and on eight devices, for both notification paths (a socket acquired with
// AcquireNotify, and StartNotify with the values as property changes):
// - devices paced at 2000 notifications a second each (their sends spread over the period):
//   notifications per second and device delivered, the latency p50, p99, p99.9 and maximum, and
//   how many were lost.
// - a streaming Dravik device (the emulated one at its own pace, every notifying characteristic
//   switched on) whose table is resolved again 40 times: how long after the table's return the
//   daemon sees the data's notifications switched on again, typical (median) and worst, and the
//   packs the daemon could not send meanwhile.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sdk/ble/platform/bluez/BluezPlatform.hpp"
#include "sdk/core/Uuid.hpp"
#include "sim/bluez/BluezEmulator.hpp"
#include "sim/bluez/PrivateBus.hpp"
#include "sim/peers/dravik/DravikPeer.hpp"
#include "sim/radio/SimRadio.hpp"

namespace {

namespace Platform = VexaDevice::BLE::Platform;
namespace Bluez = VexaDevice::BLE::Platform::Bluez;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Device i of a rig is added to the radio and opened at this address plus i, so the eight-device
// rig uses eight consecutive addresses; the table-change benchmark uses this address alone.
constexpr uint64_t kFirstAddress = 0xBD0000000001;
constexpr auto kPeriod = 500us;  // 2000 notifications a second per device
constexpr auto kPacedTime = 3s;
// The first eight bytes of each notification carry the send time and the rest keep the fill byte;
// Received::add drops any value shorter than eight bytes.
constexpr size_t kNotificationSize = 20;
constexpr auto kSetUpDeadline = 20s;
const auto kService = VexaDevice::Utility::parseUuid("6E400001-B534-F393-68A9-E50E24DCCA9E");
const auto kStream = VexaDevice::Utility::parseUuid("6E400003-B534-F393-68A9-E50E24DCCA9E");

// The sender writes this count into a notification and the handler subtracts it from its own
// reading; both read the same steady clock in one process, so the difference is a delivery time.
int64_t nowNs() { return Clock::now().time_since_epoch().count(); }

template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (!predicate()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What one device's handler saw.
struct Received {
    std::mutex mutex;
    std::vector<double> latencyUs;
    std::atomic<uint64_t> count{0};

    // A value too short to hold a timestamp is not counted and so shows up as lost. Example: sent
    // at 1,000,000 and received at 1,250,000 gives 250 us.
    void add(const std::vector<uint8_t>& value) {
        if (value.size() < sizeof(int64_t)) return;
        int64_t sent = 0;
        std::memcpy(&sent, value.data(), sizeof(sent));
        const double micros = static_cast<double>(nowNs() - sent) / 1e3;
        {
            std::lock_guard lock(mutex);
            latencyUs.push_back(micros);
        }
        // The count is raised only after the latency is stored, and the polling loop reads it
        // without the mutex; the latencies themselves are read later under the mutex.
        count.fetch_add(1, std::memory_order_release);
    }
};

// Devices are held through unique_ptr, so a Device never moves when the vector grows and the raw
// pointer captured by its handler stays valid.
struct Device {
    std::shared_ptr<VexaSim::SimCharacteristic> stream;
    std::shared_ptr<Platform::IPeripheral> handle;
    std::shared_ptr<Platform::IGattCharacteristic> characteristic;
    Received received;
    Platform::Registration registration;
};

// The emulated daemon serving `count` devices, each connected through the backend with its
// stream's notifications switched on.
struct Rig {
    VexaSim::PrivateBus bus;
    std::shared_ptr<VexaSim::SimRadio> radio = VexaSim::SimRadio::create();
    std::unique_ptr<VexaSim::BluezEmulator> daemon;
    std::shared_ptr<Bluez::BluezPlatform> platform;
    std::vector<std::unique_ptr<Device>> devices;

    // The daemon joins the bus before the backend connects, and the backend must settle before any
    // device is opened. For each device the handler is registered before notifications are
    // switched on, so the first delivered value is counted. Any failure throws and no device is
    // left half set up.
    Rig(size_t count, bool acquireNotify) {
        VexaSim::BluezEmulatorOptions options;
        options.acquireNotify = acquireNotify;
        daemon = std::make_unique<VexaSim::BluezEmulator>(radio, bus.address(), options);
        platform = Bluez::BluezPlatform::create(bus.address());
        if (!platform->waitUntilSettled(kSetUpDeadline)) throw std::runtime_error("the emulated daemon is not there");
        for (size_t i = 0; i < count; ++i) {
            auto device = std::make_unique<Device>();
            const uint64_t address = kFirstAddress + i;
            auto peripheral = radio->addPeripheral(address, "Bench");
            device->stream =
                peripheral->addService(kService)->addCharacteristic(kStream, Platform::CharacteristicProperty::Notify);
            device->handle = platform->openPeripheral(address);
            if (!device->handle) throw std::runtime_error("the device cannot be opened");
            const auto services = device->handle->gattServices();
            for (const auto& service : services.services) {
                for (const auto& characteristic : service->characteristics().characteristics) {
                    // If several characteristics carry this UUID, the last one found is kept.
                    if (characteristic->uuid() == kStream) device->characteristic = characteristic;
                }
            }
            if (!device->characteristic) throw std::runtime_error("the stream is missing");
            Device* raw = device.get();
            device->registration = device->characteristic->onValueChanged(
                [raw](const std::vector<uint8_t>& value) { raw->received.add(value); });
            // The write's status alone is not enough: setup also waits until the emulated
            // characteristic itself reports notifying, so sends in the timed loop are not dropped
            // at the device.
            if (device->characteristic->writeClientConfiguration(Platform::ClientConfiguration::Notify) !=
                    Platform::GattStatus::Success ||
                !waitUntil([&] { return raw->stream->isNotifying(); }, kSetUpDeadline)) {
                throw std::runtime_error("notifications cannot be switched on");
            }
            devices.push_back(std::move(device));
        }
    }

    // Registrations are dropped and handles closed before the devices are freed, so no handler can
    // run on a freed Device.
    ~Rig() {
        for (auto& device : devices) {
            device->registration.reset();
            device->handle->close();
        }
        devices.clear();
        // The backend goes before the daemon and the bus it talks to.
        platform.reset();
        daemon.reset();
    }
};

// range(0): 1 for AcquireNotify, 0 for StartNotify; range(1) devices, each sending 2000
// notifications a second.
void BM_DbusPacedNotifications(benchmark::State& state) {
    const bool acquire = state.range(0) != 0;
    const auto count = static_cast<size_t>(state.range(1));
    // The rig is built outside the timed loop, so connection and setup do not count in the
    // figures.
    Rig rig(count, acquire);
    std::vector<uint8_t> value(kNotificationSize, 0x5A);
    for (auto _ : state) {
        uint64_t sent = 0;
        const auto start = Clock::now();
        // Spreads each period over the devices. With eight devices, 500,000 ns / 8 = 62,500 ns, so
        // device d sends at tick + d × 62.5 us. With one device only d = 0 is used.
        const auto stagger =
            std::chrono::duration_cast<std::chrono::nanoseconds>(kPeriod) / static_cast<int64_t>(count);
        // Runs 3 s / 500 us = 6000 ticks. sleep_until returns at once for a time already past, so
        // a late sender catches up in a burst instead of skipping ticks.
        for (auto tick = start; tick - start < kPacedTime; tick += kPeriod) {
            for (size_t d = 0; d < count; ++d) {
                std::this_thread::sleep_until(tick + stagger * static_cast<int64_t>(d));
                const int64_t now = nowNs();
                std::memcpy(value.data(), &now, sizeof(now));
                // Only notifications that notify() accepted count as sent, so a refused send is
                // not counted as lost.
                if (rig.devices[d]->stream->notify(value)) ++sent;
            }
        }
        const auto sending = Clock::now() - start;
        auto delivered = [&] {
            uint64_t total = 0;
            for (const auto& device : rig.devices) total += device->received.count.load(std::memory_order_acquire);
            return total;
        };
        // Waits at most 5 s for stragglers. Whatever has not arrived by then counts as lost.
        waitUntil([&] { return delivered() >= sent; }, 5000ms);
        const uint64_t got = delivered();
        std::vector<double> micros;
        for (const auto& device : rig.devices) {
            std::lock_guard lock(device->received.mutex);
            micros.insert(micros.end(), device->received.latencyUs.begin(), device->received.latencyUs.end());
        }
        const double seconds = std::chrono::duration<double>(sending).count();
        // Divided by the sending time only, not the drain wait: 6000 per device over 3.0 s gives
        // 2000.
        state.counters["per_device_per_s"] = static_cast<double>(got) / static_cast<double>(count) / seconds;
        // The min keeps the unsigned difference from wrapping if more arrived than were counted as
        // sent.
        state.counters["lost"] = static_cast<double>(sent - std::min(sent, got));
        // With nothing delivered, no percentile counters are set for this run.
        if (micros.empty()) continue;
        std::sort(micros.begin(), micros.end());
        for (const auto& [name, fraction] :
             {std::pair{"p50_us", 0.5}, {"p99_us", 0.99}, {"p999_us", 0.999}, {"max_us", 1.0}}) {
            // The index is floor(fraction × n), capped at n - 1. For n = 6000 this gives 3000,
            // 5940, 5994 and 6000 capped to 5999, so max_us is the largest value.
            const auto index =
                std::min(micros.size() - 1, static_cast<size_t>(fraction * static_cast<double>(micros.size())));
            state.counters[name] = micros[index];
        }
    }
}

constexpr int kTableChanges = 40;
const auto kDravikData = VexaDevice::Utility::parseUuid("7E400005-B534-F393-68A9-E50E24DC7297");
const auto kDravikCommand = VexaDevice::Utility::parseUuid("7E400004-B534-F393-68A9-E50E24DC7297");

// range(0): 1 for AcquireNotify, 0 for StartNotify.
void BM_DbusStreamBackAfterTableChange(benchmark::State& state) {
    VexaSim::PrivateBus bus;
    auto radio = VexaSim::SimRadio::create();
    VexaSim::BluezEmulatorOptions options;
    options.acquireNotify = state.range(0) != 0;
    auto daemon = std::make_unique<VexaSim::BluezEmulator>(radio, bus.address(), options);
    auto platform = Bluez::BluezPlatform::create(bus.address());
    if (!platform->waitUntilSettled(kSetUpDeadline)) throw std::runtime_error("the emulated daemon is not there");
    auto peer = VexaSim::DravikPeer::attach(*radio, kFirstAddress);
    daemon->remember(kFirstAddress, "Dravik", false);  // heard by an earlier scan
    auto handle = platform->openPeripheral(kFirstAddress);
    if (!handle) throw std::runtime_error("the device cannot be opened");
    // Only notifications of the data characteristic are counted. Every other notifying
    // characteristic is registered and switched on, but its values are ignored.
    std::atomic<uint64_t> packs{0};
    std::vector<Platform::Registration> registrations;
    std::shared_ptr<Platform::IGattCharacteristic> command;
    for (const auto& service : handle->gattServices().services) {
        for (const auto& characteristic : service->characteristics().characteristics) {
            if (characteristic->uuid() == kDravikCommand) command = characteristic;
            if ((characteristic->properties() & Platform::CharacteristicProperty::Notify) == 0) continue;
            const bool data = characteristic->uuid() == kDravikData;
            // Handlers capture packs by reference, so the registrations must be cleared before
            // this function returns.
            registrations.push_back(characteristic->onValueChanged([&packs, data](const std::vector<uint8_t>&) {
                if (data) packs.fetch_add(1, std::memory_order_relaxed);
            }));
            characteristic->writeClientConfiguration(Platform::ClientConfiguration::Notify);
        }
    }
    // Streaming is confirmed only once more than ten data notifications have arrived within the
    // setup deadline.
    if (!command || command->writeValue({0x03, 0, 0, 0, 0}) != Platform::GattStatus::Success ||
        !waitUntil([&] { return packs.load() > 10; }, kSetUpDeadline)) {
        throw std::runtime_error("the device does not stream");
    }
    for (auto _ : state) {
        // Snapshot taken before the changes, so the counters use the differences and cover only
        // this run's changes.
        const auto before = daemon->unsentNotifications(kFirstAddress, kDravikData);
        for (int change = 0; change < kTableChanges; ++change) {
            // This records how many switch-on-again entries the daemon had before the change. The
            // wait below needs a new entry and a new data notification, so each change is seen
            // through end to end before the next one starts.
            const size_t switched = daemon->unsentNotifications(kFirstAddress, kDravikData).switchedOnAgainAfter.size();
            daemon->changeTable(kFirstAddress);
            const uint64_t delivered = packs.load();
            if (!waitUntil(
                    [&] {
                        return daemon->unsentNotifications(kFirstAddress, kDravikData).switchedOnAgainAfter.size() >
                                   switched &&
                               packs.load() > delivered;
                    },
                    5000ms)) {
                state.SkipWithError("the stream did not come back");
                // Stops the changes early. The counters below then come from the changes that
                // completed.
                break;
            }
        }
        const auto after = daemon->unsentNotifications(kFirstAddress, kDravikData);
        std::vector<double> millis;
        // Only entries added since the snapshot are used, one for each change that completed.
        for (size_t i = before.switchedOnAgainAfter.size(); i < after.switchedOnAgainAfter.size(); ++i) {
            millis.push_back(static_cast<double>(after.switchedOnAgainAfter[i].count()) / 1e3);
        }
        if (millis.empty()) continue;
        std::sort(millis.begin(), millis.end());
        // Element n / 2 of the sorted list: with 40 values this is index 20, the upper of the two
        // middle values.
        state.counters["typical_ms"] = millis[millis.size() / 2];
        state.counters["worst_ms"] = millis.back();
        // Losses are averaged over the measured changes: the growth of each unsent list is divided
        // by the number of changes.
        state.counters["unsent_away_per_change"] =
            static_cast<double>(after.whileAway.size() - before.whileAway.size()) / static_cast<double>(millis.size());
        state.counters["unsent_back_per_change"] =
            static_cast<double>(after.beforeSwitchedOnAgain.size() - before.beforeSwitchedOnAgain.size()) /
            static_cast<double>(millis.size());
    }
    // Registrations go first because their handlers write into packs. The bus, declared first, is
    // destroyed last, when the function returns.
    registrations.clear();
    handle->close();
    // The backend goes before the daemon and the bus it talks to.
    platform.reset();
    daemon.reset();
}

}  // namespace

// Each configuration runs one iteration. Setup happens outside the loop, and the counters come
// from that single pass.
BENCHMARK(BM_DbusStreamBackAfterTableChange)
    ->ArgNames({"acquire"})
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbusPacedNotifications)
    ->ArgNames({"acquire", "devices"})
    ->Args({1, 1})
    ->Args({1, 8})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
