/*
 * Keeps a process-wide list of weakly held objects with their kind and address. Noting an object
 * first prunes expired entries, and `liveObjects` formats the ones still alive.
 */
#include "sdk/ble/LiveObjects.hpp"

#include <algorithm>
#include <mutex>

#include "sdk/ble/DeviceId.hpp"

namespace VexaDevice::BLE {

namespace {

struct Noted {
    const char* kind;
    uint64_t address;
    std::weak_ptr<const void> object;
};

struct Notes {
    std::mutex mutex;
    std::vector<Noted> noted;
};

Notes& notes() {
    // Never deleted, so calls made while other statics are being destroyed still find it.
    static auto* notes = new Notes;
    return *notes;
}

}  // namespace

void noteLiveObject(const char* kind, uint64_t address, const std::shared_ptr<const void>& object) {
    Notes& all = notes();
    std::lock_guard lock(all.mutex);
    // Pruning at each note keeps the list from filling up with dead entries.
    std::erase_if(all.noted, [](const Noted& noted) { return noted.object.expired(); });
    all.noted.push_back({kind, address, object});
}

std::vector<std::string> liveObjects() {
    Notes& all = notes();
    std::lock_guard lock(all.mutex);
    std::vector<std::string> alive;
    for (const Noted& noted : all.noted) {
        if (!noted.object.expired())
            alive.push_back(std::string(noted.kind) + ' ' + DeviceId::fromUInt64(noted.address).toString());
    }
    return alive;
}

}  // namespace VexaDevice::BLE
