#pragma once
// The base of every emulated command device on the simulated radio. It owns the peripheral and
// the device's wire model (behind one lock), builds the Device Information service and the
// command service's status (read, notify) and command (write) characteristics, answers every
// command frame with the status notifications the model gives, pumps the model's packs to their
// data characteristics on its own thread, and offers the fault switches every model has.
//
// A model (one per family, without any radio) offers:
//   Model(Settings)                          built from the peer's settings
//   onCommand(frame)                         the statuses a frame makes the device announce, as
//                                            std::optional<bytes> or std::vector<bytes>
//   statusValue()                            the status characteristic's value
//   setBattery(level), setSilent(bool), setIgnoring(bool), setRefusal(error, ...)
// and, for pumpPacks, `Packs nextPacks()` with one byte vector per data characteristic. A model
// that logs what a stream sends (SentLog) notes the numbers of each pack it makes and offers
// `SentLog* sentLog(std::vector<uint8_t> Packs::*)`; the pump settles each pack once the radio
// took it or not.
//
//   class TesselPeer final : public PeerBase<TesselPeerModel> {
//       TesselPeer(std::shared_ptr<SimPeripheral> peripheral, TesselPeerSettings settings)
//           : PeerBase(std::move(peripheral), std::move(settings)) {
//           addDeviceInformation(*peripheral_, settings.information);
//           auto service = addCommandService(serviceUuid, statusUuid, commandUuid);
//           signal_ = service->addCharacteristic(signalUuid, Property::Notify);
//           pumpPacks(period, {{signal_, &TesselPeerModel::Packs::signal}});
//       }
//   };

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/ble/platform/PlatformTypes.hpp"
#include "sim/peers/common/AnswerOrder.hpp"
#include "sim/peers/common/DeviceInformationPeer.hpp"
#include "sim/peers/common/SentLog.hpp"
#include "sim/radio/SimRadio.hpp"

namespace VexaSim {

// Pushes a pack when there is one and the characteristic exists; whether the radio took it.
inline bool notifyWhenAny(const std::shared_ptr<SimCharacteristic>& characteristic, std::vector<uint8_t> pack) {
    return characteristic && !pack.empty() && characteristic->notify(std::move(pack));
}

template <class Model>
class PeerBase {
public:
    virtual ~PeerBase() { stopPump(); }
    PeerBase(const PeerBase&) = delete;
    PeerBase& operator=(const PeerBase&) = delete;

    const std::shared_ptr<SimPeripheral>& peripheral() const { return peripheral_; }
    std::shared_ptr<SimCharacteristic> statusCharacteristic() const { return device_->status; }
    std::shared_ptr<SimCharacteristic> commandCharacteristic() const { return command_; }
    // Every frame the central wrote to the command characteristic, in order.
    std::vector<std::vector<uint8_t>> commandFrames() const { return command_->writes(); }

    // Fault switches: no answer at all; frames refused with `error` (0 = off; the model may take
    // more, such as the one command it refuses); frames acknowledged without being carried out.
    void setSilent(bool silent) {
        withModel([silent](Model& model) { model.setSilent(silent); });
    }
    template <class... Refusal>
    void setRefusal(Refusal... refusal) {
        withModel([refusal...](Model& model) { model.setRefusal(refusal...); });
    }
    void setIgnoring(bool ignoring) {
        withModel([ignoring](Model& model) { model.setIgnoring(ignoring); });
    }
    // When this device answers its frames.
    void setAnswerOrder(AnswerOrder order) {
        std::lock_guard lock(device_->mutex);
        device_->order = order;
    }
    // A device slow to answer: while held, every status the device sends (answers,
    // announcements) waits, in order, and a read gives the device's present state at once.
    // Releasing the hold sends what waits.
    void holdAnswers(bool hold) {
        std::lock_guard lock(device_->mutex);
        device_->holding = hold;
        if (!hold) device_->release(SIZE_MAX);
    }
    // Sends the held statuses that the first `frames` frames the device took made it send (the
    // frames counted from the device's start), in order, and holds on to the rest.
    void releaseAnswers(size_t frames) {
        std::lock_guard lock(device_->mutex);
        device_->release(frames);
    }
    // How many frames the device took and acknowledged so far.
    size_t framesAcknowledged() const {
        std::lock_guard lock(device_->mutex);
        return device_->acknowledgements;
    }
    // A new battery level, announced with a status notification.
    void setBattery(uint8_t level) {
        std::lock_guard lock(device_->mutex);
        device_->model.setBattery(level);
        device_->announce(device_->model.statusValue());
    }
    // Sends these bytes as a status notification, as a faulty device might.
    void sendStatus(std::vector<uint8_t> bytes) { device_->status->notify(std::move(bytes)); }
    void dropLink() { peripheral_->dropLink(); }
    // What the stream carried by `pack` of the model's Packs sent; null when the model does not
    // log that stream.
    template <class M = Model>
    SentLog* sentLog(std::vector<uint8_t> M::Packs::*pack) const {
        return logOf(device_->model, pack);
    }

protected:
    // What the command hook, the pump and the peer share; the hook holds it weakly.
    struct Shared {
        std::mutex mutex;
        Model model;
        std::shared_ptr<SimCharacteristic> status;
        AnswerOrder order = AnswerOrder::AsTaken;
        // Answers held back until the write's acknowledgement went out.
        std::vector<std::vector<uint8_t>> late;
        // Frames taken and acknowledged so far: the statuses sent for a frame carry its number.
        size_t taken = 0;
        size_t acknowledgements = 0;
        // While holding, the statuses sent wait here with the number of their frame.
        bool holding = false;
        std::deque<std::pair<size_t, std::vector<uint8_t>>> held;

        template <class Settings>
        explicit Shared(Settings&& settings) : model(std::forward<Settings>(settings)) {}

        // Under `mutex`: the status value follows the model, and a change is announced.
        void announce(const std::vector<uint8_t>& value, size_t frame) {
            status->setValue(value);
            send(value, frame);
        }
        // The same, for a status sent of the device's own accord.
        template <class Statuses>
        void announce(const Statuses& statuses) {
            announce(statuses, taken);
        }
        void announce(const std::optional<std::vector<uint8_t>>& value, size_t frame) {
            if (value) announce(*value, frame);
        }
        void announce(const std::vector<std::vector<uint8_t>>& values, size_t frame) {
            for (const auto& value : values) announce(value, frame);
        }

        // Under `mutex`: one frame as it arrives, in the device's answer order.
        void take(const std::vector<uint8_t>& frame) {
            const size_t number = ++taken;
            const std::vector<uint8_t> before = model.statusValue();
            if (order != AnswerOrder::AsTaken) send(before, number);
            if (order == AnswerOrder::AnnouncedFirst) return;
            const auto answer = model.onCommand(frame);
            if (order == AnswerOrder::AsTaken || differs(answer, before))
                announce(answer, number);
            else
                holdBack(answer);
        }
        // Under `mutex`: the write of `frame` was acknowledged.
        void acknowledged(const std::vector<uint8_t>& frame) {
            const size_t number = ++acknowledgements;
            if (order == AnswerOrder::AnnouncedFirst) announce(model.onCommand(frame), number);
            announce(std::exchange(late, {}), number);
        }

        // Under `mutex`: sends the held statuses of the frames up to number `frames`.
        void release(size_t frames) {
            while (!held.empty() && held.front().first <= frames) {
                status->notify(std::move(held.front().second));
                held.pop_front();
            }
        }

    private:
        void send(const std::vector<uint8_t>& value, size_t frame) {
            if (holding)
                held.emplace_back(frame, value);
            else
                status->notify(value);
        }
        static bool differs(const std::optional<std::vector<uint8_t>>& answer, const std::vector<uint8_t>& before) {
            return answer && *answer != before;
        }
        static bool differs(const std::vector<std::vector<uint8_t>>& answers, const std::vector<uint8_t>& before) {
            return std::any_of(answers.begin(), answers.end(), [&](const auto& answer) { return answer != before; });
        }
        void holdBack(const std::optional<std::vector<uint8_t>>& answer) {
            if (answer) late.push_back(*answer);
        }
        void holdBack(const std::vector<std::vector<uint8_t>>& answers) {
            late.insert(late.end(), answers.begin(), answers.end());
        }
    };

    template <class Settings>
    PeerBase(std::shared_ptr<SimPeripheral> peripheral, Settings&& settings)
        : peripheral_(std::move(peripheral)), device_(std::make_shared<Shared>(std::forward<Settings>(settings))) {}

    // Runs `action` on the model under its lock.
    template <class Action>
    auto withModel(Action action) const {
        std::lock_guard lock(device_->mutex);
        return action(device_->model);
    }

    // The command service with its status and command characteristics; each written frame is
    // handed to the model and what it answers is announced. The caller adds the data
    // characteristics to the returned service.
    std::shared_ptr<SimService> addCommandService(const UUID& service, const UUID& status, const UUID& command) {
        namespace Property = VexaDevice::BLE::Platform::CharacteristicProperty;
        auto added = peripheral_->addService(service);
        device_->status =
            added->addCharacteristic(status, Property::Read | Property::Notify, device_->model.statusValue());
        command_ = added->addCharacteristic(command, Property::Write);
        command_->onWrite([weak = std::weak_ptr<Shared>(device_)](const std::vector<uint8_t>& frame) {
            if (const auto device = weak.lock()) {
                std::lock_guard lock(device->mutex);
                device->take(frame);
            }
            return GattStatus::Success;
        });
        command_->onAcknowledged([weak = std::weak_ptr<Shared>(device_)](const std::vector<uint8_t>& frame) {
            if (const auto device = weak.lock()) {
                std::lock_guard lock(device->mutex);
                device->acknowledged(frame);
            }
        });
        return added;
    }

    // Starts the pump: `tick` runs once per period on the peer's own thread until the peer goes.
    // It may use the base's members and what it holds itself, not the derived peer's members.
    void startPump(std::chrono::microseconds period, std::function<void()> tick) {
        pump_ = std::thread([this, period, tick = std::move(tick)] {
            std::unique_lock clock(clockMutex_);
            while (!clock_.wait_for(clock, period, [this] { return stopping_; })) tick();
        });
    }

    // Which pack of the model's Packs goes to which characteristic (a model that streams on one
    // characteristic only needs no Packs and pumps with startPump).
    template <class M = Model>
    using Route = std::pair<std::shared_ptr<SimCharacteristic>, std::vector<uint8_t> M::Packs::*>;

    // Pumps the model's next packs to their characteristics, one of each running stream a period,
    // and settles each logged stream's pack.
    template <class M = Model>
    void pumpPacks(std::chrono::microseconds period, std::vector<Route<M>> routes) {
        std::vector<SentLog*> logs;
        for (const auto& route : routes) logs.push_back(logOf(device_->model, route.second));
        startPump(period, [device = device_, routes = std::move(routes), logs = std::move(logs)] {
            // Sent under the model's lock, as the status answers are: a pack made in one mode
            // never follows the status announcing the next.
            std::lock_guard lock(device->mutex);
            typename M::Packs packs = device->model.nextPacks();
            for (size_t i = 0; i < routes.size(); ++i) {
                const bool sent = notifyWhenAny(routes[i].first, std::move(packs.*routes[i].second));
                if (logs[i]) logs[i]->settle(sent);
            }
        });
    }

    // The log of the stream carried by `pack` of the model's Packs, when the model keeps one
    // (`SentLog* sentLog(std::vector<uint8_t> Packs::*)`); else null.
    template <class M>
    static SentLog* logOf(M& model, std::vector<uint8_t> M::Packs::*pack) {
        if constexpr (requires { model.sentLog(pack); })
            return model.sentLog(pack);
        else
            return nullptr;
    }

    const std::shared_ptr<SimPeripheral> peripheral_;
    const std::shared_ptr<Shared> device_;

private:
    void stopPump() {
        if (!pump_.joinable()) return;
        {
            std::lock_guard lock(clockMutex_);
            stopping_ = true;
        }
        clock_.notify_all();
        pump_.join();
    }

    std::shared_ptr<SimCharacteristic> command_;
    std::mutex clockMutex_;
    std::condition_variable clock_;
    bool stopping_ = false;
    std::thread pump_;
};

}  // namespace VexaSim
