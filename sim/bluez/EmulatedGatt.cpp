/*
 * Emulates the daemon's GATT objects (services, characteristics, descriptors) for each emulated
 * device. exportTable builds them from the peripheral's services, and attachViews binds them by
 * index to central-side views that reads, writes and notification switches go to. Values the
 * device notifies are posted to the loop and handed to deliver, which sends them to an acquired
 * socket, announces them as Value, or files them under a reason in the device's unsent record.
 * Fault profiles can remove and re-export the table as after Service Changed, and
 * AcknowledgedReplies holds write replies until the device acknowledges them or the link or table
 * goes.
 */
#include "sim/bluez/EmulatedGatt.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>

#include "sdk/ble/platform/bluez/BluezNames.hpp"
#include "sdk/ble/platform/bluez/DbusValue.hpp"
#include "sim/bluez/EmulatorCore.hpp"
#include "sim/bluez/EmulatorVtables.hpp"
#include "sim/radio/SimLink.hpp"
#include "sim/radio/SimRadio.hpp"

namespace VexaSim {

namespace Bluez = VexaDevice::BLE::Platform::Bluez;

namespace {

// Delay before every second live StartNotify is answered.
constexpr std::chrono::milliseconds kLateSessionAnswer{5};

// InProgress gets its own text; any other configured error name is answered with "Notify
// acquired".
const char* refusalText(const std::string& errorName) {
    return errorName == "org.bluez.Error.InProgress" ? "In Progress" : "Notify acquired";
}

}  // namespace

// MTU comes from the device's fault profile. NotifyAcquired is true exactly while an acquired
// socket is open.
int EmulatedGatt::property(EmulatedCharacteristic& characteristic, const std::string& name, sd_bus_message* reply) {
    if (name == "UUID") return sd_bus_message_append(reply, "s", Bluez::uuidText(characteristic.uuid).c_str());
    if (name == "Service") return sd_bus_message_append(reply, "o", characteristic.servicePath.c_str());
    if (name == "Value") return appendBytes(reply, characteristic.value);
    if (name == "Notifying") return sd_bus_message_append(reply, "b", characteristic.notifying);
    if (name == "Flags") return appendStrings(reply, Bluez::flagsOfProperties(characteristic.properties));
    if (name == "MTU") return sd_bus_message_append(reply, "q", characteristic.device->profile.faults().mtu);
    if (name == "NotifyAcquired") return sd_bus_message_append(reply, "b", characteristic.socket >= 0);
    return -EINVAL;
}

// When the profile makes this method cross a table change on a connected, exported device, the
// table removal is started and the call is answered with UnknownObject only after the removal has
// run. A true result tells the caller to return 1, since the reply is already on its way.
bool EmulatedGatt::crossesReresolve(EmulatedCharacteristic& characteristic, sd_bus_message* message,
                                    const char* member) {
    EmulatedDevice& device = *characteristic.device;
    // The method name passed in, such as ReadValue, is what the profile matches against.
    if (!device.connected || !device.gattExported || !device.profile.reresolvesOn(member)) return false;
    // The answer follows the removal.
    reresolve(device, [call = sd_bus_message_ref(message)] {
        sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.UnknownObject", "Unknown object '%s'.",
                                   sd_bus_message_get_path(call));
        sd_bus_message_unref(call);
    });
    return true;
}

int EmulatedGatt::readMethod(EmulatedCharacteristic& characteristic, sd_bus_message* message) {
    impl_.count(message);
    if (crossesReresolve(characteristic, message, "ReadValue")) return 1;
    // A characteristic without a view belongs to a dropped link; replyNotConnected answers for
    // both cases.
    if (!characteristic.device->connected || !characteristic.sim) return replyNotConnected(message);
    if (characteristic.device->profile.busy())
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.InProgress", "In Progress");
    const auto result = characteristic.sim->readValue();
    if (result.status != Platform::GattStatus::Success)
        return replyGattError(message, result.status, "Read not permitted");
    // tableReads counts successful reads since the table was last exported; exportTable resets it.
    ++characteristic.device->tableReads;
    // As the daemon does: the value read is announced as a change first.
    characteristic.value = result.value;
    emitChanged(sd_bus_message_get_bus(message), characteristic.path, Bluez::kGattCharacteristic, {"Value"});
    sd_bus_message* reply = nullptr;
    // The reply is built by hand to carry the byte array. Sending with a null bus uses the
    // message's own bus, and the local reference is dropped after sending.
    int r = sd_bus_message_new_method_return(message, &reply);
    if (r >= 0) r = appendBytes(reply, result.value);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

// Holds the call under a new id (ids start at 1) and returns a callback that posts its reply onto
// the loop through the relay. After close, an empty function is returned and the caller must
// answer itself.
std::function<void()> AcknowledgedReplies::await(sd_bus_message* message, uint64_t device,
                                                 std::shared_ptr<LoopRelay> relay) {
    if (closed_) return {};
    const uint64_t id = ++next_;
    waiting_[id] = Held{sd_bus_message_ref(message), device};
    // The callback owns a shared reference to this object, so it stays valid when invoked after
    // the GATT emulator has stopped.
    return [self = shared_from_this(), id, relay = std::move(relay)] {
        relay->post([self, id](sd_bus*) { self->reply(id); });
    };
}

// An id no longer held, because it was failed, cancelled or closed, is ignored, so a late
// acknowledgement sends nothing twice.
void AcknowledgedReplies::reply(uint64_t id) {
    const auto found = waiting_.find(id);
    if (found == waiting_.end()) return;
    sd_bus_message* message = found->second.message;
    waiting_.erase(found);
    sd_bus_reply_method_return(message, "");
    sd_bus_message_unref(message);
}

// Releases the held call without replying; the caller answers it with its own error.
void AcknowledgedReplies::cancel(sd_bus_message* message) {
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->second.message != message) continue;
        sd_bus_message_unref(message);
        waiting_.erase(it);
        return;
    }
}

// Answers every call held for the device with the given error and releases it; calls of other
// devices stay held.
void AcknowledgedReplies::fail(uint64_t device, const char* errorName, const char* errorText) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->second.device != device) {
            ++it;
            continue;
        }
        sd_bus_reply_method_errorf(it->second.message, errorName, "%s", errorText);
        sd_bus_message_unref(it->second.message);
        it = waiting_.erase(it);
    }
}

// Drops all held calls without answering and makes later await calls hold nothing.
void AcknowledgedReplies::close() {
    closed_ = true;
    for (auto& [id, held] : waiting_) sd_bus_message_unref(held.message);
    waiting_.clear();
}

// replies_ is shared so acknowledgement callbacks can keep it alive on their own.
EmulatedGatt::EmulatedGatt(BluezEmulator::Impl& impl)
    : impl_(impl), replies_(std::make_shared<AcknowledgedReplies>()) {}

void EmulatedGatt::stop() { replies_->close(); }

void EmulatedGatt::linkDropped(const EmulatedDevice& device) {
    replies_->fail(device.address, "org.bluez.Error.Failed", "Not connected");
}

// The body is a byte array followed by an options dictionary. The options are read but not used,
// and a bad byte array gives -EINVAL.
int EmulatedGatt::writeMethod(EmulatedCharacteristic& characteristic, sd_bus_message* message) {
    impl_.count(message);
    const void* data = nullptr;
    size_t size = 0;
    if (sd_bus_message_read_array(message, 'y', &data, &size) < 0) return -EINVAL;
    Bluez::PropertyMap options;
    Bluez::readProperties(message, options);
    if (crossesReresolve(characteristic, message, "WriteValue")) return 1;
    if (!characteristic.device->connected || !characteristic.sim) return replyNotConnected(message);
    if (characteristic.device->profile.busy())
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.InProgress", "In Progress");
    const auto* first = static_cast<const uint8_t*>(data);
    // As the daemon does: the reply goes out once the device's acknowledgement arrives, so what
    // the device notified before it is sent first.
    auto acknowledged = replies_->await(message, characteristic.device->address, impl_.relay());
    // held is false only when the replies were closed; then the write is answered at once, as a
    // stopping daemon would.
    const bool held = static_cast<bool>(acknowledged);
    // The table going as the device takes the write loses its acknowledgement: the removal
    // fails the call. It follows what the device notifies on taking it, or goes at once and
    // takes that with it (the characteristic's object goes with it too).
    using Crossing = FaultProfile::WriteCrossing;
    EmulatedDevice& device = *characteristic.device;
    const auto sim = characteristic.sim;
    // A crossing is tried only for a held call, because resolveAgain answers it through
    // replies_->fail.
    const Crossing crossing = held ? device.profile.crossesWrite() : Crossing::None;
    // BeforeAnswer removes the table before the device sees the write. The write then goes without
    // an acknowledgement callback, and the call has already been failed by the removal.
    if (crossing == Crossing::BeforeAnswer) resolveAgain(device, false);
    const auto status =
        sim->writeValue(Bytes(first, first + size), crossing == Crossing::None ? std::move(acknowledged) : nullptr);
    // AfterAnswer queues the removal behind what the device notified on taking the write. The held
    // call is failed when that removal runs.
    if (crossing == Crossing::AfterAnswer) reresolve(device);
    if (crossing != Crossing::None) return 1;
    // A daemon that is stopping answers at once.
    if (status == Platform::GattStatus::Success) return held ? 1 : sd_bus_reply_method_return(message, "");
    // A refused write must release the held call before answering it, or a later acknowledgement
    // or fail would answer it a second time.
    replies_->cancel(message);
    return replyGattError(message, status, "Write not permitted");
}

// Starting a session is refused while an acquired socket is open, and a repeated start succeeds
// without touching the device. When the link is down, only notifying is set, and bindViews writes
// the configuration when a view is bound.
int EmulatedGatt::startNotify(EmulatedCharacteristic& characteristic, sd_bus_message* message) {
    impl_.count(message);
    if (crossesReresolve(characteristic, message, "StartNotify")) return 1;
    if (characteristic.socket >= 0)
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.NotPermitted", "Notify acquired");
    // A client's second session is its first; one started while the link is down begins
    // when it comes up.
    if (characteristic.notifying) return sd_bus_reply_method_return(message, "");
    const bool live = characteristic.device->connected && characteristic.sim;
    if (live) {
        const auto status = characteristic.sim->writeClientConfiguration(Platform::ClientConfiguration::Notify);
        if (status != Platform::GattStatus::Success) return replyGattError(message, status, "Not paired");
        // A profile fault may remove and re-export the table some time after notifications are
        // switched on.
        scheduleReresolve(*characteristic.device);
    }
    characteristic.notifying = true;
    switchedOn(characteristic);
    emitChanged(sd_bus_message_get_bus(message), characteristic.path, Bluez::kGattCharacteristic, {"Notifying"});
    // Every other session is answered a moment late, as by a daemon that had the configuration
    // written already: what the device sends meanwhile is announced before the answer.
    if (!live || ++sessionsStarted_ % 2 != 0) return sd_bus_reply_method_return(message, "");
    // The shared pointer keeps the call referenced until the delayed reply has run and the
    // callback is destroyed.
    std::shared_ptr<sd_bus_message> call(sd_bus_message_ref(message), sd_bus_message_unref);
    impl_.loop().after(kLateSessionAnswer, [call] { sd_bus_reply_method_return(call.get(), ""); });
    return 1;
}

// Stopping always succeeds once a session exists; the device is told to stop only when it has a
// live view, and its answer is ignored.
int EmulatedGatt::stopNotify(EmulatedCharacteristic& characteristic, sd_bus_message* message) {
    impl_.count(message);
    if (!characteristic.notifying)
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.Failed", "No notify session started");
    characteristic.notifying = false;
    if (characteristic.device->connected && characteristic.sim) {
        characteristic.sim->writeClientConfiguration(Platform::ClientConfiguration::None);
    }
    emitChanged(sd_bus_message_get_bus(message), characteristic.path, Bluez::kGattCharacteristic, {"Notifying"});
    return sd_bus_reply_method_return(message, "");
}

// Hands the client one end of a non-blocking seqpacket socket pair and keeps the other. Refusals
// come in this order: link down, socket already acquired, StartNotify session active, configured
// refusal fault, no socket.
int EmulatedGatt::acquireNotify(EmulatedCharacteristic& characteristic, sd_bus_message* message) {
    impl_.count(message);
    if (crossesReresolve(characteristic, message, "AcquireNotify")) return 1;
    if (!characteristic.device->connected || !characteristic.sim) return replyNotConnected(message);
    if (characteristic.socket >= 0)
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.NotPermitted", "Notify acquired");
    if (characteristic.notifying)
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.InProgress", "In Progress");
    const std::string& refusal = characteristic.device->profile.faults().acquireNotifyRefusal;
    if (!refusal.empty()) return sd_bus_reply_method_errorf(message, refusal.c_str(), "%s", refusalText(refusal));
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        return sd_bus_reply_method_errorf(message, "org.bluez.Error.Failed", "No socket");
    }
    // The socket is there before the device is told to notify: what it sends from then on goes in.
    characteristic.socket = pair[0];
    const auto status = characteristic.sim->writeClientConfiguration(Platform::ClientConfiguration::Notify);
    // If the device refuses, both ends are closed and the socket reset so NotifyAcquired stays
    // false.
    if (status != Platform::GattStatus::Success) {
        characteristic.socket = -1;
        ::close(pair[0]);
        ::close(pair[1]);
        return replyGattError(message, status, "Not paired");
    }
    scheduleReresolve(*characteristic.device);
    switchedOn(characteristic);
    // The client closing its end ends the notifications.
    impl_.loop().watch(pair[0], [this, &characteristic, bus = sd_bus_message_get_bus(message)] {
        closeSocket(characteristic);
        if (characteristic.device->connected && characteristic.sim) {
            characteristic.sim->writeClientConfiguration(Platform::ClientConfiguration::None);
        }
        emitChanged(bus, characteristic.path, Bluez::kGattCharacteristic, {"NotifyAcquired"});
    });
    // sd-bus duplicates a descriptor appended with type h, so the client's end is closed here once
    // the reply holds its copy.
    const int r = sd_bus_reply_method_return(message, "hq", pair[1], characteristic.device->profile.faults().mtu);
    ::close(pair[1]);
    emitChanged(sd_bus_message_get_bus(message), characteristic.path, Bluez::kGattCharacteristic, {"NotifyAcquired"});
    return r;
}

// Descriptors cannot be read; every call is refused.
int EmulatedGatt::descriptorRead(sd_bus_message* message) {
    impl_.count(message);
    return sd_bus_reply_method_errorf(message, "org.bluez.Error.NotPermitted", "Read not permitted");
}

int EmulatedGatt::descriptorWrite(sd_bus_message* message) {
    impl_.count(message);
    // The daemon keeps client configuration to itself: StartNotify and AcquireNotify set it.
    return sd_bus_reply_method_errorf(message, "org.bluez.Error.NotPermitted", "Write not permitted");
}

// Builds the exported objects from the device's current services. A failed service listing returns
// without setting gattExported, which connect reports as Failed, and services whose
// characteristics cannot be listed are skipped.
void EmulatedGatt::exportTable(sd_bus* bus, EmulatedDevice& device) {
    const auto services = device.handle->gattServices();
    if (services.status != Platform::GattStatus::Success) return;
    std::vector<
        std::pair<std::shared_ptr<Platform::IGattService>, std::vector<std::shared_ptr<Platform::IGattCharacteristic>>>>
        table;
    for (const auto& service : services.services) {
        auto characteristics = service->characteristics();
        if (characteristics.status != Platform::GattStatus::Success) continue;
        if (Bluez::shortUuid(service->uuid()) == kBatteryService) {
            // The daemon's battery plug-in takes this service over and reports Battery1.
            for (const auto& characteristic : characteristics.characteristics) {
                if (Bluez::shortUuid(characteristic->uuid()) == kBatteryLevel) device.batterySim = characteristic;
            }
            // The battery service stays out of the table when it has a level characteristic,
            // unless the profile keeps it exported.
            if (device.batterySim && !device.profile.faults().batteryServiceExported) continue;
        }
        table.emplace_back(service, std::move(characteristics.characteristics));
    }
    // The daemon knows every primary service (Device1.UUIDs) before the last one is exported.
    std::optional<
        std::pair<std::shared_ptr<Platform::IGattService>, std::vector<std::shared_ptr<Platform::IGattCharacteristic>>>>
        late;
    if (!table.empty() && device.profile.delaysLastService()) {
        late = std::move(table.back());
        table.pop_back();
        // The withheld service's UUID is added now, so the UUIDs change emitted below already
        // lists it.
        device.uuids.insert(Bluez::uuidText(late->first->uuid()));
    }
    for (const auto& [service, characteristics] : table) exportService(bus, device, *service, characteristics);
    device.gattExported = true;
    device.tableReads = 0;
    // The marks left by resolveAgain have been used by the exportService calls above; clearing
    // them keeps the late service's characteristics from being marked.
    device.notifyingAtChange.clear();
    emitChanged(bus, device.path, Bluez::kDevice, {"UUIDs"});
    if (!late) return;
    // The late service is exported after the profile's lateService delay, only if the emulator is
    // not stopping and the device still has its table exported.
    impl_.loop().after(device.profile.faults().lateService, [this, address = device.address, late = std::move(*late)] {
        sd_bus* bus = impl_.loop().bus();
        auto* found = impl_.devices().find(address);
        if (impl_.stopping()) return;
        if (!found || !found->gattExported) return;
        exportService(bus, *found, *late.first, late.second);
        if (found->connected) bindViews(*found);
    });
}

// Each object path takes the device's next handle in four hex digits, and that counter is never
// reset here, so a table exported again gets new paths. For example, with nextHandle at 1 a
// service is /service0001 and its first characteristic /char0002 under it.
void EmulatedGatt::exportService(sd_bus* bus, EmulatedDevice& device, const Platform::IGattService& service,
                                 const std::vector<std::shared_ptr<Platform::IGattCharacteristic>>& characteristics) {
    auto exported = std::make_shared<EmulatedService>();
    char name[16];
    std::snprintf(name, sizeof(name), "/service%04x", device.nextHandle++);
    exported->path = device.path + name;
    exported->devicePath = device.path;
    exported->uuid = service.uuid();
    sd_bus_slot* slot = nullptr;
    if (sd_bus_add_object_vtable(bus, &slot, exported->path.c_str(), Bluez::kGattService, kServiceVtable,
                                 exported.get()) >= 0) {
        device.gattSlots.push_back(slot);
    }
    device.uuids.insert(Bluez::uuidText(exported->uuid));
    device.services.push_back(exported);
    sd_bus_emit_object_added(bus, exported->path.c_str());
    for (const auto& characteristic : characteristics) {
        auto entry = std::make_shared<EmulatedCharacteristic>();
        entry->impl = &impl_;
        entry->device = &device;
        std::snprintf(name, sizeof(name), "/char%04x", device.nextHandle++);
        entry->path = exported->path + name;
        entry->servicePath = exported->path;
        entry->uuid = characteristic->uuid();
        entry->properties = characteristic->properties();
        // The index is the characteristic's position across the whole table. It must match the
        // position of its view in device.views, so both loops skip the same battery
        // characteristic.
        entry->index = device.characteristics.size();
        // A characteristic whose index was notifying when the table changed waits for the client
        // to switch it on again, and the time from export is measured for switchedOn.
        if (device.notifyingAtChange.count(entry->index) != 0) {
            entry->awaitingClient = true;
            entry->exportedAt = std::chrono::steady_clock::now();
        }
        const bool notifies =
            entry->properties & (Platform::CharacteristicProperty::Notify | Platform::CharacteristicProperty::Indicate);
        // Notifying characteristics get the vtable with AcquireNotify only when the acquireNotify
        // option is on.
        const auto* vtable =
            notifies && impl_.options().acquireNotify ? kAcquiringCharacteristicVtable : kCharacteristicVtable;
        if (sd_bus_add_object_vtable(bus, &slot, entry->path.c_str(), Bluez::kGattCharacteristic, vtable,
                                     entry.get()) >= 0) {
            device.gattSlots.push_back(slot);
        }
        device.characteristics.push_back(entry);
        sd_bus_emit_object_added(bus, entry->path.c_str());
        // Only characteristics that notify or indicate get a descriptor, which stands for their
        // client configuration.
        if (!notifies) continue;
        auto descriptor = std::make_shared<EmulatedDescriptor>();
        descriptor->impl = &impl_;
        std::snprintf(name, sizeof(name), "/desc%04x", device.nextHandle++);
        descriptor->path = entry->path + name;
        descriptor->characteristicPath = entry->path;
        if (sd_bus_add_object_vtable(bus, &slot, descriptor->path.c_str(), Bluez::kGattDescriptor, kDescriptorVtable,
                                     descriptor.get()) >= 0) {
            device.gattSlots.push_back(slot);
        }
        device.descriptors.push_back(descriptor);
        sd_bus_emit_object_added(bus, descriptor->path.c_str());
    }
}

// Does nothing unless the profile asks for a table change after notifications are switched on; the
// change then comes after the configured delay if the device still exists.
void EmulatedGatt::scheduleReresolve(EmulatedDevice& device) {
    if (!device.profile.schedulesReresolve()) return;
    impl_.loop().after(device.profile.faults().reresolveAfterNotify, [this, address = device.address] {
        auto* found = impl_.devices().find(address);
        if (!impl_.stopping() && found) reresolve(*found);
    });
}

// The device's table changed (Service Changed). What the device notified before reaches the
// client first, as over one ordered link; then the objects go with every session on them, and
// the table found again is exported under new paths while the link stays up. The device's own
// configuration is not touched: it goes on notifying, and what it sends until a client asks
// for the notifications on the new objects is given to no one.
void EmulatedGatt::reresolve(EmulatedDevice& device, std::function<void()> then, bool held) {
    // The removal runs on the loop. With held set, resolveAgain leaves the re-export out, and the
    // follow-up runs even when the device is gone or the emulator is stopping.
    auto removal = [this, address = device.address, then = std::move(then), held](sd_bus*) {
        auto* found = impl_.devices().find(address);
        if (!impl_.stopping() && found) resolveAgain(*found, held);
        if (then) then();
    };
    const auto peripheral = impl_.radio().peripheral(device.address);
    // With a radio peripheral, the removal is first queued on its link's dispatcher and then
    // relayed to the loop, so it comes after what the link carried before; without one, it is
    // posted directly.
    if (!peripheral) return impl_.loop().post(std::move(removal));
    peripheral->link()->dispatcher().post(
        [relay = impl_.relay(), removal = std::move(removal)] { relay->post(std::move(removal)); });
}

// A write in flight is cancelled: its answer would come on objects that are gone.
void EmulatedGatt::resolveAgain(EmulatedDevice& device, bool held) {
    if (!device.connected || !device.gattExported) return;
    device.notifyingAtChange.clear();
    for (auto& characteristic : device.characteristics) {
        if (characteristic->socket >= 0 || characteristic->notifying)
            device.notifyingAtChange.insert(characteristic->index);
        closeSocket(*characteristic);
        characteristic->notifying = false;
    }
    unexportTable(device);
    device.gattExported = false;
    ++device.tableChanges;
    // After the removal: a client told of the failure writes again to the new object.
    replies_->fail(device.address, "org.bluez.Error.Failed", "Operation failed");
    if (held) return;
    impl_.loop().after(device.profile.faults().reresolveGap,
                       [this, address = device.address] { exportAgain(address); });
}

// Re-exports only if the emulator is not stopping, the device exists, its table is still away, and
// it still has a handle; a link dropped in the gap leaves the table away.
void EmulatedGatt::exportAgain(uint64_t address) {
    auto* found = impl_.devices().find(address);
    if (impl_.stopping() || !found || found->gattExported || !found->handle) return;
    exportTable(impl_.loop().bus(), *found);
    if (found->connected) bindViews(*found);
}

// Each connection hands out fresh central-side views: kept for the connection (a table resolved
// again is the same connection), with the exported objects following them.
void EmulatedGatt::attachViews(sd_bus* bus, EmulatedDevice& device) {
    const auto services = device.handle->gattServices();
    if (services.status != Platform::GattStatus::Success) return;
    device.viewHandlers.clear();
    device.views.clear();
    for (const auto& service : services.services) {
        const auto characteristics = service->characteristics();
        if (characteristics.status != Platform::GattStatus::Success) continue;
        for (const auto& view : characteristics.characteristics) {
            // The battery level view of this connection replaces batterySim. It gets no slot in
            // views unless the battery service is exported, which keeps indices in step with
            // exportTable.
            if (view == device.batterySim || (Bluez::shortUuid(service->uuid()) == kBatteryService &&
                                              device.batterySim && Bluez::shortUuid(view->uuid()) == kBatteryLevel)) {
                device.batterySim = view;
                if (!device.profile.faults().batteryServiceExported) continue;
            }
            const size_t index = device.views.size();
            device.views.push_back(view);
            // Handed on in the order the device sent it, on the loop as everything the daemon does.
            device.viewHandlers.push_back(
                view->onValueChanged([this, address = device.address, index, uuid = view->uuid()](const Bytes& value) {
                    impl_.loop().post([this, address, index, uuid, value](sd_bus* bus) {
                        deliver(bus, address, index, uuid, value);
                    });
                }));
        }
    }
    bindViews(device);
    if (device.batterySim) {
        device.batteryHandler.reset();
        // The current level is read once to export or update Battery1, then followed through the
        // level's notifications; an empty value is ignored.
        const auto level = device.batterySim->readValue();
        if (level.status == Platform::GattStatus::Success && !level.value.empty())
            impl_.devices().setBattery(bus, device, level.value[0]);
        const uint64_t address = device.address;
        device.batteryHandler = device.batterySim->onValueChanged([this, address](const Bytes& value) {
            if (value.empty()) return;
            impl_.loop().post([this, address, percent = value[0]](sd_bus* bus) {
                if (auto* found = impl_.devices().find(address)) impl_.devices().setBattery(bus, *found, percent);
            });
        });
        device.batterySim->writeClientConfiguration(Platform::ClientConfiguration::Notify);
    }
}

// Gives each exported characteristic the view at its index. An index past the views is skipped,
// and a characteristic already bound to its view is left alone.
void EmulatedGatt::bindViews(EmulatedDevice& device) {
    for (auto& entry : device.characteristics) {
        if (entry->index >= device.views.size() || entry->sim == device.views[entry->index]) continue;
        entry->sim = device.views[entry->index];
        // Sessions started with StartNotify resume on a new connection.
        if (entry->notifying) entry->sim->writeClientConfiguration(Platform::ClientConfiguration::Notify);
    }
}

// Hands a notified value to the client, or files it in the device's unsent record for its UUID
// under why it could not be handed on. A value arriving while disconnected goes under otherwise.
void EmulatedGatt::deliver(sd_bus* bus, uint64_t address, size_t index, const Platform::UUID& uuid,
                           const Bytes& value) {
    auto* device = impl_.devices().find(address);
    if (!device) return;
    auto& unsent = device->unsent[uuid];
    if (!device->connected) {
        unsent.otherwise.push_back(value);
        return;
    }
    // The UUID check catches an index that names a different characteristic after the table
    // changed.
    if (index >= device->characteristics.size() || device->characteristics[index]->uuid != uuid) {
        // No object stands for it: the table is away (or its last service not exported yet).
        (device->gattExported ? unsent.otherwise : unsent.whileAway).push_back(value);
        return;
    }
    auto& characteristic = *device->characteristics[index];
    if (characteristic.socket >= 0) {
        // A full socket (EAGAIN or EWOULDBLOCK) is filed separately from other send failures; the
        // value is not retried.
        if (send(characteristic.socket, value.data(), value.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
            (errno == EAGAIN || errno == EWOULDBLOCK ? unsent.socketFull : unsent.otherwise).push_back(value);
    } else if (characteristic.notifying) {
        characteristic.value = value;
        emitChanged(bus, characteristic.path, Bluez::kGattCharacteristic, {"Value"});
    } else {
        (characteristic.awaitingClient ? unsent.beforeSwitchedOnAgain : unsent.otherwise).push_back(value);
    }
}

// Only the first switch-on after a marked export is recorded, as the time since that export; the
// mark is cleared at the same time.
void EmulatedGatt::switchedOn(EmulatedCharacteristic& characteristic) {
    if (!std::exchange(characteristic.awaitingClient, false)) return;
    characteristic.device->unsent[characteristic.uuid].switchedOnAgainAfter.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                              characteristic.exportedAt));
}

void EmulatedGatt::closeSocket(EmulatedCharacteristic& characteristic) {
    if (characteristic.socket < 0) return;
    // The descriptor is unwatched before it is closed, so its number is no longer watched when it
    // is closed and reused.
    impl_.loop().unwatch(characteristic.socket);
    ::close(characteristic.socket);
    characteristic.socket = -1;
}

// ObjectRemoved goes out innermost first: descriptors, then characteristics, then services, each
// list in reverse order of export. The slots are released after that. gattExported is left for the
// caller to set.
void EmulatedGatt::unexportTable(EmulatedDevice& device) {
    sd_bus* bus = impl_.loop().bus();
    for (auto it = device.descriptors.rbegin(); it != device.descriptors.rend(); ++it)
        sd_bus_emit_object_removed(bus, (*it)->path.c_str());
    for (auto it = device.characteristics.rbegin(); it != device.characteristics.rend(); ++it) {
        sd_bus_emit_object_removed(bus, (*it)->path.c_str());
    }
    for (auto it = device.services.rbegin(); it != device.services.rend(); ++it)
        sd_bus_emit_object_removed(bus, (*it)->path.c_str());
    for (auto* slot : device.gattSlots) sd_bus_slot_unref(slot);
    device.gattSlots.clear();
    device.descriptors.clear();
    device.characteristics.clear();
    device.services.clear();
}

}  // namespace VexaSim
