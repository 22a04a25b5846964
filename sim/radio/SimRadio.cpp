/*
 * Simulates the radio and serves as the platform: it holds the adapter state, the emulated
 * peripherals by address, weak references to the advertisement watchers, and a dispatcher of its
 * own beside one per peripheral link. Advertisements are queued on the radio's dispatcher and
 * reach the watchers still alive when that task runs. openPeripheral hands out handles only for
 * reachable peripherals, and only while the adapter is Ready. Tests can pause and resume every
 * dispatcher together, or drain them until no more work appears. SimRadioInstallation installs a
 * radio as the platform for its own lifetime and restores the previous one afterwards.
 */
#include "sim/radio/SimRadio.hpp"

#include <algorithm>

#include "sim/radio/SimCentral.hpp"
#include "sim/radio/SimLink.hpp"

namespace VexaSim {

// Created only as a shared_ptr, since createWatcher passes weak_from_this to each watcher.
std::shared_ptr<SimRadio> SimRadio::create() { return std::shared_ptr<SimRadio>(new SimRadio()); }

SimRadio::~SimRadio() {
    for (const auto& [address, peripheral] : peripherals_) peripheral->releaseHooks();
}

void SimRadio::setAdapterState(SimAdapterState state) {
    std::lock_guard lock(mutex_);
    adapterState_ = state;
}

SimAdapterState SimRadio::adapterState() const {
    std::lock_guard lock(mutex_);
    return adapterState_;
}

bool SimRadio::adapterReady() const { return adapterState() == SimAdapterState::Ready; }

void SimRadio::advertise(Platform::Advertisement advertisement) {
    std::vector<std::weak_ptr<SimWatcher>> watchers;
    {
        std::lock_guard lock(mutex_);
        // The watcher list is copied under the lock so that delivery runs without the radio's
        // mutex held; watchers destroyed before the task runs are skipped.
        watchers = watchers_;
    }
    dispatcher_.post([watchers = std::move(watchers), advertisement = std::move(advertisement)] {
        for (const auto& weak : watchers) {
            if (auto watcher = weak.lock()) watcher->deliver(advertisement);
        }
    });
}

void SimRadio::abortWatchers() {
    std::vector<std::weak_ptr<SimWatcher>> watchers;
    {
        std::lock_guard lock(mutex_);
        watchers = watchers_;
    }
    // Unlike advertise, this aborts at once on the caller's thread.
    for (const auto& weak : watchers) {
        if (auto watcher = weak.lock()) watcher->abort();
    }
}

void SimRadio::countWatcherStart() {
    std::lock_guard lock(mutex_);
    ++watchersStarted_;
}

int SimRadio::watchersStarted() const {
    std::lock_guard lock(mutex_);
    return watchersStarted_;
}

std::shared_ptr<SimPeripheral> SimRadio::addPeripheral(uint64_t address, std::string name) {
    auto peripheral = std::make_shared<SimPeripheral>(address, std::move(name));
    std::lock_guard lock(mutex_);
    // A peripheral added while the radio is paused starts with its link dispatcher paused, so
    // resume releases it along with the rest.
    if (paused_) peripheral->link()->dispatcher().pause();
    // A peripheral already held at this address is replaced.
    peripherals_[address] = peripheral;
    return peripheral;
}

std::shared_ptr<SimPeripheral> SimRadio::peripheral(uint64_t address) const {
    std::lock_guard lock(mutex_);
    auto found = peripherals_.find(address);
    return found == peripherals_.end() ? nullptr : found->second;
}

std::vector<uint64_t> SimRadio::addresses() const {
    std::lock_guard lock(mutex_);
    std::vector<uint64_t> addresses;
    for (const auto& [address, peripheral] : peripherals_) addresses.push_back(address);
    return addresses;
}

void SimRadio::removePeripheral(uint64_t address) {
    std::lock_guard lock(mutex_);
    peripherals_.erase(address);
}

std::vector<std::shared_ptr<SimLink>> SimRadio::links() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<SimLink>> links;
    for (const auto& [address, peripheral] : peripherals_) links.push_back(peripheral->link());
    return links;
}

void SimRadio::drain() {
    // A delivery may queue more work elsewhere: repeat until a full pass posted nothing new.
    for (;;) {
        // Links are re-read on each pass, so peripherals added during a delivery are drained on
        // the next pass. E.g. if the counts sum to 10 before a pass and 13 after it, three tasks
        // were posted and the loop runs again; it returns on the first pass where the sums match.
        const auto links = this->links();
        uint64_t before = dispatcher_.postedCount();
        for (const auto& link : links) before += link->dispatcher().postedCount();
        dispatcher_.drain();
        for (const auto& link : links) link->dispatcher().drain();
        uint64_t after = dispatcher_.postedCount();
        for (const auto& link : links) after += link->dispatcher().postedCount();
        if (after == before) return;
    }
}

void SimRadio::pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    dispatcher_.pause();
    for (const auto& [address, peripheral] : peripherals_) peripheral->link()->dispatcher().pause();
}

void SimRadio::resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    dispatcher_.resume();
    for (const auto& [address, peripheral] : peripherals_) peripheral->link()->dispatcher().resume();
}

std::shared_ptr<Platform::IAdapter> SimRadio::defaultAdapter() {
    switch (adapterState()) {
    case SimAdapterState::Absent: return nullptr;
    case SimAdapterState::NoCentralRole: return std::make_shared<SimAdapter>(false, Platform::RadioState::On);
    case SimAdapterState::RadioOff: return std::make_shared<SimAdapter>(true, Platform::RadioState::Off);
    case SimAdapterState::NoAdapterRadio: return std::make_shared<SimAdapter>(true, std::nullopt);
    case SimAdapterState::Ready:
    // NoBluetoothRadio gets the same adapter as Ready; it differs only in radios(), which then
    // lists WiFi alone.
    case SimAdapterState::NoBluetoothRadio: break;
    }
    return std::make_shared<SimAdapter>(true, Platform::RadioState::On);
}

std::vector<Platform::RadioKind> SimRadio::radios() {
    // The state is read twice, each time under its own lock; Absent and NoBluetoothRadio leave
    // only WiFi.
    if (adapterState() == SimAdapterState::NoBluetoothRadio) return {Platform::RadioKind::WiFi};
    if (adapterState() == SimAdapterState::Absent) return {Platform::RadioKind::WiFi};
    return {Platform::RadioKind::WiFi, Platform::RadioKind::Bluetooth};
}

std::shared_ptr<Platform::IAdvertisementWatcher> SimRadio::createWatcher() {
    auto watcher = std::make_shared<SimWatcher>(weak_from_this());
    std::lock_guard lock(mutex_);
    // Expired watchers are pruned on each creation, so the list does not grow with watchers that
    // have gone away.
    std::erase_if(watchers_, [](const auto& weak) { return weak.expired(); });
    watchers_.push_back(watcher);
    return watcher;
}

std::shared_ptr<Platform::IPeripheral> SimRadio::openPeripheral(uint64_t address) {
    auto peer = peripheral(address);
    // Null when the address is unknown, when the peripheral is unreachable, or when the adapter is
    // in any state but Ready.
    if (!peer || !peer->reachable() || !adapterReady()) return nullptr;
    return std::make_shared<SimPeripheralHandle>(std::move(peer));
}

// Installs the radio as the platform and keeps what was installed before; the destructor puts that
// back.
SimRadioInstallation::SimRadioInstallation(std::shared_ptr<SimRadio> radio)
    : previous_(Platform::installPlatform(std::move(radio))) {}

SimRadioInstallation::~SimRadioInstallation() { Platform::installPlatform(std::move(previous_)); }

}  // namespace VexaSim
