/*
 * Emulates the BlueZ daemon's Device1 objects on an sd-bus connection. Devices are kept by address
 * in devices_, and the adapter's ConnectDevice and RemoveDevice create and remove them. The
 * per-device Connect, Disconnect and Pair handlers change their state, and each device's fault
 * profile shapes the answers. GATT export and views are handed to impl_.gatt(), and callbacks from
 * the radio are posted back onto impl_.loop() before they touch a device. Pairing blocks on worker
 * threads whose results are posted to the loop, so joinWorkers must run before the object goes
 * away.
 */
#include "sim/bluez/EmulatedDevices.hpp"

#include "sdk/ble/platform/bluez/BluezNames.hpp"
#include "sdk/ble/platform/bluez/DbusValue.hpp"
#include "sim/bluez/EmulatorCore.hpp"
#include "sim/bluez/EmulatorVtables.hpp"

namespace VexaSim {

namespace Bluez = VexaDevice::BLE::Platform::Bluez;

namespace {

// Every status not listed falls through to the generic Failed error, Paired included, so callers
// use this only after a failed pairing.
const char* errorOf(Platform::PairingStatus status) {
    switch (status) {
    case Platform::PairingStatus::AlreadyPaired: return "org.bluez.Error.AlreadyExists";
    case Platform::PairingStatus::RejectedByHandler:
    case Platform::PairingStatus::RequiredHandlerNotRegistered: return "org.bluez.Error.AuthenticationRejected";
    case Platform::PairingStatus::AuthenticationFailure: return "org.bluez.Error.AuthenticationFailed";
    case Platform::PairingStatus::PairingCanceled: return "org.bluez.Error.AuthenticationCanceled";
    case Platform::PairingStatus::AuthenticationTimeout: return "org.bluez.Error.AuthenticationTimeout";
    case Platform::PairingStatus::ConnectionRejected: return "org.bluez.Error.ConnectionAttemptFailed";
    default: return "org.bluez.Error.Failed";
    }
}

}  // namespace

// The argument is an a{sv} dictionary that needs an Address entry. A non-string Address becomes an
// empty string, which fails parsing and gets InvalidArguments. A known address is refused before
// the radio is touched.
int EmulatedDevices::connectDevice(sd_bus_message* message) {
    impl_.count(message);
    Bluez::PropertyMap properties;
    if (Bluez::readProperties(message, properties) < 0 || !properties.contains("Address")) {
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.InvalidArguments", "Invalid arguments");
    }
    const auto address = Bluez::parseAddress(properties.at("Address").asString().value_or(""));
    if (!address) return sd_bus_reply_method_errorf(message, "org.bluez.Error.InvalidArguments", "Invalid arguments");
    sd_bus* bus = sd_bus_message_get_bus(message);
    if (devices_.contains(*address))
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.AlreadyExists", "Already Exists");
    // A null handle means the radio could not reach the peripheral, and no device object is
    // created in that case.
    auto handle = impl_.radio().openPeripheral(*address);
    if (!handle) return sd_bus_reply_method_errorf(message, "org.bluez.Error.Failed", "Page Timeout");
    // heard is false here, so the device gets the plain vtable without advertising flags.
    auto& device = deviceFor(bus, *address, false);
    device.handle = std::move(handle);
    device.name = device.handle->name();
    // The object is announced before the abort fault is checked, so with that fault the device
    // stays exported but unconnected.
    sd_bus_emit_object_added(bus, device.path.c_str());
    if (device.profile.abortsConnect())
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.Failed", "le-connection-abort-by-local");
    // connect returns nullptr on success or a BlueZ error name to reply with.
    if (const char* error = connect(bus, device))
        return sd_bus_reply_method_errorf(message, error, "Connection failed");
    return sd_bus_reply_method_return(message, "o", device.path.c_str());
}

// Devices are searched by object path. A body that cannot be read as an object path returns
// -EINVAL, which sd-bus turns into an error reply.
int EmulatedDevices::removeDevice(sd_bus_message* message) {
    impl_.count(message);
    const char* path = nullptr;
    if (sd_bus_message_read(message, "o", &path) < 0) return -EINVAL;
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (it->second->path != path) continue;
        // announce is false: the device disappears whole, so no Connected change is emitted before
        // ObjectRemoved.
        dropLink(*it->second, false);
        unexport(*it->second);
        // The erase comes last, because dropLink and unexport still use the device and the erase
        // destroys it; the function returns at once, so the invalidated iterator is never used.
        devices_.erase(it);
        return sd_bus_reply_method_return(message, "");
    }
    return sd_bus_reply_method_errorf(message, "org.bluez.Error.DoesNotExist", "Does Not Exist");
}

// Answers one Device1 or Battery1 property by name and returns the sd-bus result; a name not
// listed gives -EINVAL.
int EmulatedDevices::property(EmulatedDevice& device, const std::string& name, sd_bus_message* reply) {
    if (name == "Address") return sd_bus_message_append(reply, "s", Bluez::addressText(device.address).c_str());
    if (name == "AddressType") return sd_bus_message_append(reply, "s", "public");
    if (name == "Name") return sd_bus_message_append(reply, "s", device.name.c_str());
    // Alias falls back to the address text when the peripheral reported no name.
    if (name == "Alias") {
        return sd_bus_message_append(
            reply, "s", device.name.empty() ? Bluez::addressText(device.address).c_str() : device.name.c_str());
    }
    if (name == "Paired") return sd_bus_message_append(reply, "b", device.paired);
    if (name == "Trusted" || name == "Blocked") return sd_bus_message_append(reply, "b", 0);
    if (name == "Connected") return sd_bus_message_append(reply, "b", device.connected);
    if (name == "ServicesResolved") return sd_bus_message_append(reply, "b", device.resolved);
    if (name == "RSSI") return sd_bus_message_append(reply, "n", device.rssi);
    // AdvertisingFlags is an array of one byte when flags were heard, otherwise an empty array.
    if (name == "AdvertisingFlags") return appendBytes(reply, device.flags ? Bytes{*device.flags} : Bytes{});
    if (name == "Adapter") return sd_bus_message_append(reply, "o", kAdapterPath);
    if (name == "UUIDs") return appendStrings(reply, {device.uuids.begin(), device.uuids.end()});
    if (name == "ServiceData") {
        // r carries the first failure through the loop, so no further append is tried after an
        // error and that error is returned instead of closing the array.
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        for (const auto& [uuid, data] : device.serviceData) {
            if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "sv");
            if (r >= 0) r = sd_bus_message_append(reply, "s", uuid.c_str());
            if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "ay");
            if (r >= 0) r = appendBytes(reply, data);
            if (r >= 0) r = sd_bus_message_close_container(reply);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    if (name == "ManufacturerData") {
        int r = sd_bus_message_open_container(reply, 'a', "{qv}");
        for (const auto& [company, data] : device.manufacturer) {
            if (r >= 0) r = sd_bus_message_open_container(reply, 'e', "qv");
            if (r >= 0) r = sd_bus_message_append(reply, "q", company);
            if (r >= 0) r = sd_bus_message_open_container(reply, 'v', "ay");
            if (r >= 0) r = appendBytes(reply, data);
            if (r >= 0) r = sd_bus_message_close_container(reply);
            if (r >= 0) r = sd_bus_message_close_container(reply);
        }
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    // Reads 0 until setBattery has stored a level, which is also when Battery1 is exported.
    if (name == "Percentage") return sd_bus_message_append(reply, "y", device.battery.value_or(0));
    if (name == "Source") return sd_bus_message_append(reply, "s", "GATT Battery Service");
    return -EINVAL;
}

// Unlike connectDevice, this reopens the peripheral if an earlier dropLink released the handle.
int EmulatedDevices::connectMethod(EmulatedDevice& device, sd_bus_message* message) {
    impl_.count(message);
    if (device.connected)
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.AlreadyConnected", "Already Connected");
    if (device.profile.abortsConnect())
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.Failed", "le-connection-abort-by-local");
    sd_bus* bus = sd_bus_message_get_bus(message);
    if (!device.handle) device.handle = impl_.radio().openPeripheral(device.address);
    if (!device.handle) return sd_bus_reply_method_errorf(message, "org.bluez.Error.Failed", "le-connection-timeout");
    if (const char* error = connect(bus, device))
        return sd_bus_reply_method_errorf(message, error, "Connection failed");
    // Another Connect of the device still running, as the daemon sees it: this one is told
    // so while the link comes up all the same.
    if (device.profile.answersInProgress()) {
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.InProgress", "br-connection-busy");
    }
    return sd_bus_reply_method_return(message, "");
}

// Disconnect on a device that is not connected is refused before any holding takes place.
int EmulatedDevices::disconnectMethod(EmulatedDevice& device, sd_bus_message* message) {
    impl_.count(message);
    if (!device.connected) return sd_bus_reply_method_errorf(message, "org.bluez.Error.NotConnected", "Not Connected");
    if (holdDisconnects_) {
        // The message is referenced and 1 returned, so sd-bus sends no reply now;
        // finishDisconnects answers it and drops that reference.
        heldDisconnects_.emplace_back(device.address, sd_bus_message_ref(message));
        return 1;
    }
    dropLink(device, true);
    return sd_bus_reply_method_return(message, "");
}

// The held Disconnects take their links down and are answered.
void EmulatedDevices::finishDisconnects() {
    // The held list is taken whole and left empty. A device removed meanwhile is not found, but
    // its caller is still answered with success.
    for (auto [address, message] : std::exchange(heldDisconnects_, {})) {
        auto found = devices_.find(address);
        if (found != devices_.end()) dropLink(*found->second, true);
        sd_bus_reply_method_return(message, "");
        sd_bus_message_unref(message);
    }
}

// Pair opens the peripheral if needed, installs a pairing-request handler that accepts only when
// the client's registered agent agrees, then runs the blocking pair() on a worker thread.
// Returning 1 leaves the reply to the posted completion.
int EmulatedDevices::pairMethod(EmulatedDevice& device, sd_bus_message* message) {
    impl_.count(message);
    if (device.paired) return sd_bus_reply_method_errorf(message, "org.bluez.Error.AlreadyExists", "Already Exists");
    if (!device.handle) device.handle = impl_.radio().openPeripheral(device.address);
    if (!device.handle)
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.ConnectionAttemptFailed", "Page Timeout");
    // The simulated pairing waits for its request to be answered, and the answer comes
    // from the client's agent over this loop: it runs on a worker of its own.
    auto handle = device.handle;
    device.pairingHandler = handle->onPairingRequested([this, path = device.path](Platform::PairingRequest& request) {
        if (impl_.agents().ask(path, request.kind())) request.accept();
    });
    // This reference keeps the call alive across the worker thread until the posted completion
    // unrefs it.
    sd_bus_message_ref(message);
    workers_.emplace_back([this, handle, message, address = device.address] {
        const auto status = handle->pair(Platform::PairingKind::ConfirmOnly, Platform::ProtectionLevel::Encryption);
        // The result is applied on the loop, and the device is looked up again by address because
        // it may have been removed while pairing ran. The reply is sent either way.
        impl_.loop().post([this, message, status, address](sd_bus* bus) {
            auto found = devices_.find(address);
            if (found != devices_.end()) {
                found->second->pairingHandler.reset();
                if (status == Platform::PairingStatus::Paired) {
                    found->second->paired = true;
                    emitChanged(bus, found->second->path, Bluez::kDevice, {"Paired"});
                }
            }
            if (status == Platform::PairingStatus::Paired) {
                sd_bus_reply_method_return(message, "");
            } else {
                sd_bus_reply_method_errorf(message, errorOf(status), "Pairing failed");
            }
            sd_bus_message_unref(message);
        });
    });
    return 1;
}

// Returns the device for an address, creating and exporting it on first use. An existing device is
// returned unchanged, and its heard flag is left as it was.
EmulatedDevice& EmulatedDevices::deviceFor(sd_bus* bus, uint64_t address, bool heard) {
    auto& slot = devices_[address];
    if (slot) return *slot;
    slot = std::make_unique<EmulatedDevice>();
    EmulatedDevice& device = *slot;
    device.impl = &impl_;
    device.address = address;
    device.heard = heard;
    device.path = Bluez::devicePath(kAdapterPath, address);
    auto faults = faults_.find(address);
    // Faults set for this address with setFaults take precedence over the emulator-wide default
    // faults.
    device.profile.replace(faults == faults_.end() ? impl_.options().faults : faults->second);
    sd_bus_slot* vtable = nullptr;
    // The vtable with advertising flags is used only for a device first heard by scanning while
    // the advertisingFlags option is on. If registration fails, no slot is kept but the device is
    // still returned.
    if (sd_bus_add_object_vtable(bus, &vtable, device.path.c_str(), Bluez::kDevice,
                                 heard && impl_.options().advertisingFlags ? kFlaggedDeviceVtable : kDeviceVtable,
                                 &device) >= 0) {
        device.slots.push_back(vtable);
    }
    return device;
}

// The first level exports Battery1 and announces it with InterfacesAdded; later levels only emit a
// Percentage change. Whether battery already holds a value is what tells the two cases apart.
void EmulatedDevices::setBattery(sd_bus* bus, EmulatedDevice& device, uint8_t percent) {
    const bool added = !device.battery;
    device.battery = percent;
    if (added) {
        sd_bus_slot* slot = nullptr;
        if (sd_bus_add_object_vtable(bus, &slot, device.path.c_str(), Bluez::kBattery, kBatteryVtable, &device) >= 0) {
            device.slots.push_back(slot);
        }
        sd_bus_emit_interfaces_added(bus, device.path.c_str(), Bluez::kBattery, nullptr);
    } else {
        emitChanged(bus, device.path, Bluez::kBattery, {"Percentage"});
    }
}

// The GATT table is exported once per device and kept across reconnects. If export leaves
// gattExported false, the device is not marked connected and Failed is returned.
const char* EmulatedDevices::connect(sd_bus* bus, EmulatedDevice& device) {
    if (!device.gattExported) {
        impl_.gatt().exportTable(bus, device);
        if (!device.gattExported) return "org.bluez.Error.Failed";
    }
    impl_.gatt().attachViews(bus, device);
    device.statusHandler.reset();
    const uint64_t address = device.address;
    // The status callback may come from the radio's side, so it only posts to the loop. There it
    // drops the link only if the device still exists, still counts as connected, and its handle
    // reports Disconnected.
    device.statusHandler = device.handle->onConnectionStatusChanged([this, address] {
        impl_.loop().post([this, address](sd_bus*) {
            auto found = devices_.find(address);
            if (found == devices_.end()) return;
            auto& device = *found->second;
            if (device.connected && device.handle &&
                device.handle->connectionStatus() == Platform::ConnectionStatus::Disconnected) {
                dropLink(device, true);
            }
        });
    });
    device.connected = true;
    emitChanged(bus, device.path, Bluez::kDevice, {"Connected"});
    // The daemon answers Connect first and resolves the services afterwards.
    impl_.loop().post([this, address](sd_bus* bus) {
        auto found = devices_.find(address);
        if (found == devices_.end() || !found->second->connected) return;
        found->second->resolved = true;
        emitChanged(bus, found->second->path, Bluez::kDevice, {"ServicesResolved"});
    });
    return nullptr;
}

// Releases everything tied to the current link but keeps the device and its exported GATT objects.
// Held writes for the device are failed first, then handlers and views are released, then sockets
// are closed and the handle is closed.
void EmulatedDevices::dropLink(EmulatedDevice& device, bool announce) {
    impl_.gatt().linkDropped(device);
    device.statusHandler.reset();
    device.batteryHandler.reset();
    device.viewHandlers.clear();
    device.views.clear();
    for (auto& characteristic : device.characteristics) {
        // Each characteristic loses its view; bindViews gives it a new one on the next connection
        // through the same index.
        characteristic->sim.reset();
        impl_.gatt().closeSocket(*characteristic);
    }
    if (device.handle) device.handle->close();
    device.handle.reset();
    device.batterySim.reset();
    const bool wasConnected = device.connected;
    device.connected = false;
    device.resolved = false;
    // Connected and ServicesResolved are announced only when a connected link was actually dropped
    // and the caller wants the change emitted.
    if (announce && wasConnected) {
        emitChanged(impl_.loop().bus(), device.path, Bluez::kDevice, {"ServicesResolved", "Connected"});
    }
}

// The GATT objects are removed before the device's own ObjectRemoved. The device stays in
// devices_, so callers erase it themselves if needed.
void EmulatedDevices::unexport(EmulatedDevice& device) {
    impl_.gatt().unexportTable(device);
    sd_bus_emit_object_removed(impl_.loop().bus(), device.path.c_str());
    for (auto* slot : device.slots) sd_bus_slot_unref(slot);
    device.slots.clear();
    // sd_bus_slot_unref returns null, which leaves rssiSlot cleared.
    device.rssiSlot = sd_bus_slot_unref(device.rssiSlot);
}

EmulatedDevice* EmulatedDevices::find(uint64_t address) {
    auto found = devices_.find(address);
    return found == devices_.end() ? nullptr : found->second.get();
}

void EmulatedDevices::forEach(const std::function<void(EmulatedDevice&)>& visit) {
    for (auto& [address, device] : devices_) visit(*device);
}

// The faults are kept for the address, so a device created later gets them too; a device that
// already exists has its profile replaced now.
void EmulatedDevices::setFaults(uint64_t address, LinkFaults faults) {
    faults_[address] = faults;
    if (auto* device = find(address)) device->profile.replace(std::move(faults));
}

// Turning holding off answers every Disconnect held so far.
void EmulatedDevices::holdDisconnects(bool hold) {
    holdDisconnects_ = hold;
    if (!hold) finishDisconnects();
}

void EmulatedDevices::unexportAll() {
    for (auto& [address, device] : devices_) unexport(*device);
}

// Waits for every pairing thread. Their completions are posted to the loop, so replies still need
// the loop to run.
void EmulatedDevices::joinWorkers() {
    for (auto& worker : workers_) worker.join();
}

}  // namespace VexaSim
