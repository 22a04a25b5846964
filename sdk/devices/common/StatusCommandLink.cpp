#include "sdk/devices/common/StatusCommandLink.hpp"

#include <bitset>
#include <functional>
#include <mutex>

#include "sdk/core/DeviceError.hpp"
#include "sdk/core/Log.hpp"
#include "sdk/core/RtException.hpp"
#include "sdk/devices/common/ModeTrust.hpp"
#include "sdk/devices/common/StatusIntake.hpp"

namespace VexaDevice::Devices {

const CommandReply StatusCommandLink::NotDelivered{0, Utility::kKspErrors.dataSend, 0};

namespace {

CommandReply replyOf(const StatusPack& pack) { return CommandReply{pack.mode(), pack.error(), pack.command()}; }

// The codes of the frames a device may have answered last: that of the last frame answered and
// of every frame written since. A device that announces its status as each frame arrives names
// that code in the announcement, so a reply to a frame of such a code may be the announcement,
// the status from before the frame was carried out.
class LastAnswered {
public:
    bool mayBe(uint8_t code) const {
        std::lock_guard lock(mutex_);
        return codes_.test(code);
    }
    // The device reported `code` as its last answered frame, in a reply or a status read.
    void only(uint8_t code) {
        std::lock_guard lock(mutex_);
        codes_.reset();
        codes_.set(code);
    }
    void unanswered(uint8_t code) {
        std::lock_guard lock(mutex_);
        codes_.set(code);
    }

private:
    mutable std::mutex mutex_;
    std::bitset<256> codes_;
};

}  // namespace

// What the status handler needs; shared with it so that it may outlive the link.
struct StatusCommandLink::State {
    State(const std::shared_ptr<BLE::IBLEChannel>& command, std::weak_ptr<Utility::CvWait> wakeup,
          const ProtocolTiming& timing, StatusAnswers answers)
        : exchange(
              [command](const std::vector<uint8_t>& frame, std::function<void()> acknowledged) {
                  return command->write(frame, std::move(acknowledged));
              },
              linkLost, NotDelivered, timing,
              answers == StatusAnswers::AfterAnnouncement
                  ? CommandExchange<CommandReply>::Sameness(std::equal_to<CommandReply>{})
                  : CommandExchange<CommandReply>::Sameness{}),
          wake(std::move(wakeup)),
          readAttempts(timing.readAttempts),
          announces(answers == StatusAnswers::AfterAnnouncement) {}

    // Takes in one status value, notified or read; the newest pack in it, if any.
    std::optional<StatusPack> onStatus(const std::vector<uint8_t>& bytes) {
        const std::vector<StatusPack> packs = keepStatusPacks(bytes, ring, deviceName());
        // A notification shorter than one pack carries no status to follow.
        if (!packs.empty()) {
            const StatusPack& last = packs.back();
            battery = last.battery();
            mode = last.mode();
            if (observer) observer(last.mode());
            exchange.deliver(replyOf(last));
        }
        if (const auto worker = wake.lock()) worker->notify();
        if (packs.empty()) return std::nullopt;
        return packs.back();
    }

    // A notified status may be a late answer, older than what was read or answered since.
    void onNotified(const std::vector<uint8_t>& bytes) {
        trust.notified();
        onStatus(bytes);
    }

    std::string deviceName() const {
        std::lock_guard lock(nameMutex);
        return name;
    }

    std::function<void(uint8_t)> observer;
    std::atomic<bool> linkLost{false};
    ModeTrust trust;
    std::atomic<int32_t> battery{0};
    std::atomic<uint8_t> mode{0};
    Utility::RBuffer<StatusPack> ring{StatusRingCapacity};
    CommandExchange<CommandReply> exchange;
    const std::weak_ptr<Utility::CvWait> wake;
    const int readAttempts;
    const bool announces;
    LastAnswered lastAnswered;
    mutable std::mutex nameMutex;
    std::string name;
};

StatusCommandLink::StatusCommandLink(std::shared_ptr<BLE::IBLEChannel> status,
                                     std::shared_ptr<BLE::IBLEChannel> command, std::weak_ptr<Utility::CvWait> wake,
                                     const ProtocolTiming& timing, StatusAnswers answers)
    : status_(std::move(status)),
      command_(std::move(command)),
      state_(std::make_shared<State>(command_, std::move(wake), timing, answers)) {}

StatusCommandLink::~StatusCommandLink() = default;

void StatusCommandLink::observe(std::function<void(uint8_t mode)> observer) { state_->observer = std::move(observer); }

void StatusCommandLink::listen() {
    if (!handler_) {
        handler_ = std::make_shared<BLE::DataBus::Callback>(
            [weak = std::weak_ptr<State>(state_)](const std::vector<uint8_t>& bytes) {
                if (const auto state = weak.lock()) state->onNotified(bytes);
            });
        if (const auto bus = status_->dataEvent().lock()) bus->subscribe(handler_);
    }
    status_->startNotify();
}

void StatusCommandLink::stopListening() {
    try {
        status_->stopNotify();
    } catch (const std::exception& e) {
        Utility::sdkLog().warn("Stopping the status notification failed: {}", e.what());
    }
}

void StatusCommandLink::readStatus() {
    const uint64_t mark = state_->trust.doubts();
    for (int attempt = 0; attempt < state_->readAttempts; ++attempt) {
        if (state_->linkLost) return;
        std::vector<uint8_t> value;
        if (status_->read(value)) {
            if (const auto read = state_->onStatus(value)) state_->lastAnswered.only(read->command());
            state_->trust.trustUnlessDoubted(mark);
            return;
        }
    }
    throw Utility::rt_exception("Can not read Status");
}

std::optional<CommandReply> StatusCommandLink::answerTo(const std::vector<uint8_t>& frame) const {
    if (frame.empty()) return std::nullopt;
    const uint8_t code = frame.front();
    const std::optional<CommandReply> answer = state_->trust.answerOf<CommandReply>(
        code,
        [&] {
            return state_->exchange.trySend(frame, [code](const CommandReply& reply) { return reply.command == code; });
        },
        [&]() -> std::optional<CommandReply> {
            const auto read = readAnswerTo<StatusPack>(code, *status_, state_->readAttempts, state_->linkLost,
                                                       [this](const auto& value) { return state_->onStatus(value); });
            if (!read) return std::nullopt;
            return replyOf(*read);
        });
    if (answer)
        state_->lastAnswered.only(code);
    else
        state_->lastAnswered.unanswered(code);
    return answer;
}

CommandReply StatusCommandLink::exchangeCommand(const std::vector<uint8_t>& frame) const {
    return answerTo(frame).value_or(NotDelivered);
}

CommandReply StatusCommandLink::exchangeMode(const std::vector<uint8_t>& frame,
                                             const std::function<bool(uint8_t)>& reached) {
    const bool mayBeAnnounced = state_->announces && !frame.empty() && state_->lastAnswered.mayBe(frame.front());
    const uint64_t mark = state_->trust.doubts();
    const std::optional<CommandReply> answer = answerTo(frame);
    // A frame left unanswered may have switched the device or not. An answer reports the
    // device's mode, a refusal as much as an acceptance, unless it may be the announcement of
    // the frame, which reports the mode before the frame was carried out: then only a reply
    // showing the mode reached tells it.
    // A notified status that may be a late answer, taken in meanwhile, leaves the mode open too.
    if (!answer) {
        state_->trust.forget();
        return NotDelivered;
    }
    CommandReply reply = *answer;
    const bool carriedOut = reply.code == 0 && reached(reply.mode);
    if (carriedOut || !mayBeAnnounced)
        state_->trust.trustUnlessDoubted(mark);
    else
        state_->trust.forget();
    if (reply.code == 0 && !carriedOut) reply.code = Utility::kKspErrors.dataSend;
    return reply;
}

bool StatusCommandLink::modeKnown() const { return state_->trust.known(); }

// The mode is taken before the trust: a status that makes the mode unknown does so before it
// sets the mode.
bool StatusCommandLink::knownInMode(uint8_t mode) const { return state_->mode == mode && state_->trust.known(); }

bool StatusCommandLink::writeOnce(const std::vector<uint8_t>& frame) const { return command_->write(frame); }

void StatusCommandLink::markLinkLost() {
    state_->trust.forget();
    state_->linkLost = true;
}

bool StatusCommandLink::takeLinkLost() { return state_->linkLost.exchange(false); }

bool StatusCommandLink::isLinkLost() const { return state_->linkLost; }

int32_t StatusCommandLink::battery() const { return state_->battery; }

uint8_t StatusCommandLink::mode() const { return state_->mode; }

std::optional<StatusPack> StatusCommandLink::pollNewest() { return newest_.poll(state_->ring); }

void StatusCommandLink::setDeviceName(const std::string& serial) {
    std::lock_guard lock(state_->nameMutex);
    state_->name = serial;
}

}  // namespace VexaDevice::Devices
