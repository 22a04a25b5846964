#pragma once
// What the library holds of remote devices: every BLE device object it made and every
// peripheral handle it opened is noted, weakly, as it is made. Once a host freed every sensor
// and scanner it made, one still alive is one the library never let go of.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VexaDevice::BLE {

// `kind` names what the object is ("BLE device", "peripheral"); it is kept as given.
void noteLiveObject(const char* kind, uint64_t address, const std::shared_ptr<const void>& object);

// Each noted object still alive, as its kind and address ("BLE device C0:FF:EE:00:D1:40").
std::vector<std::string> liveObjects();

}  // namespace VexaDevice::BLE
