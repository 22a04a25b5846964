/*
 * Builds the emulated devices of a stress run and checks, from inside the host's data functions,
 * every record each one delivers. Each family's constructor attaches its peer to the radio and,
 * where its records carry pack numbers, points the stream orders at the peer's logs of what it
 * sent. watch() then registers the family's data functions through listen(). Each function enters
 * through arrived(), which first runs any sensor free that was asked for, then matches pack
 * numbers against the stream order, compares values with the peer model's waveform or settings,
 * and counts results in the shared tally. makeSubjects() builds one subject per family on
 * consecutive addresses.
 */
#include "tests/e2e/stress/StressSubject.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sdk/core/ConversionTables.hpp"
#include "sim/peers/dravik/DravikPeer.hpp"
#include "sim/peers/kestrane/CommandStreamPeer.hpp"
#include "sim/peers/kestrane/CommandStreamPeerModel.hpp"
#include "sim/peers/lorrel/LorrelPeer.hpp"
#include "sim/peers/morvex/MorvexPeer.hpp"
#include "sim/peers/morvex2/Morvex2Peer.hpp"
#include "sim/peers/morvexblack/MorvexBlackPeer.hpp"
#include "sim/peers/photostim/PhotoStimPeer.hpp"
#include "sim/peers/tessel/TesselPeer.hpp"
#include "sim/peers/vondra/VondraPeer.hpp"
#include "sim/peers/wrenlet/WrenletPeer.hpp"

namespace StressTest {

using namespace std::chrono_literals;
using VexaSim::CommandStreamPeerModel;

// Both stream orders count with the same modulus and follow no log yet. Until a subclass calls
// follow(), accept() reports that there is no log, so every record checked against that order
// fails.
Subject::Subject(uint64_t address, uint8_t family, uint8_t model, Tally& tally, uint64_t packModulus)
    : signalOrder_(packModulus),
      resistOrder_(packModulus),
      address_(address),
      family_(family),
      model_(model),
      tally_(tally) {}

// Only the low 48 bits of the address are used, six bytes with the high byte first:
// 0x0000AABBCCDDEEFF gives "AA:BB:CC:DD:EE:FF", and address 5 gives "00:00:00:00:00:05". The
// record starts zeroed, so every field not set here is zero.
_SensorInfo Subject::info() const {
    _SensorInfo info{};
    info.SensFamily = family_;
    info.SensModel = model_;
    std::snprintf(info.Address, sizeof(info.Address), "%02X:%02X:%02X:%02X:%02X:%02X",
                  static_cast<unsigned>(address_ >> 40 & 0xFF), static_cast<unsigned>(address_ >> 32 & 0xFF),
                  static_cast<unsigned>(address_ >> 24 & 0xFF), static_cast<unsigned>(address_ >> 16 & 0xFF),
                  static_cast<unsigned>(address_ >> 8 & 0xFF), static_cast<unsigned>(address_ & 0xFF));
    return info;
}

// Rebuilds the info on each call, e.g. "family 3 at 00:00:00:00:00:05"; every failure message of
// the tally starts with it.
std::string Subject::name() const { return "family " + std::to_string(family_) + " at " + info().Address; }

// Resets both streams to their logs' current ends, so the new sensor's registrations are matched
// only against packs sent from now on. An order that follows no log ignores the call.
void Subject::sensorCreating() {
    signalOrder_.sensorCreating();
    resistOrder_.sensorCreating();
}

// Replaces a release that has not run yet; an empty function cancels it.
void Subject::freeFromNextCall(std::function<bool()> release) {
    std::lock_guard lock(releaseMutex_);
    release_ = std::move(release);
}

void Subject::maybeFreeHere() {
    std::function<bool()> release;
    {
        std::lock_guard lock(releaseMutex_);
        release = release_;
    }
    // A release that answers false stays set, so the next data call of any registration of this
    // subject tries again; the free is counted only once it succeeds.
    if (release && release()) {
        std::lock_guard lock(releaseMutex_);
        release_ = nullptr;
        ++tally_.freesFromCallbacks;
    }
}

// A registration made without an order fails this check rather than passing it, so a family cannot
// skip ordering by calling checkOrder on an unordered stream.
bool Subject::checkOrder(Registration& registration, uint32_t packNum, bool opens) {
    const std::optional<std::string> wrong = registration.order != nullptr
                                                 ? registration.order->accept(registration.cursor, packNum, opens)
                                                 : std::string("no order to check against");
    return check(!wrong, [&] { return std::string(registration.what) + " " + *wrong; });
}

// The default case covers SensorCommandStopResist and any other command: it holds whenever the
// device is not in resistance. Idle therefore shows both stops.
bool Subject::shows(int32_t command) const {
    const PeerMode now = mode();
    switch (command) {
    case SensorCommandStartSignal: return now == PeerMode::Signal;
    case SensorCommandStopSignal: return now != PeerMode::Signal;
    case SensorCommandStartResist: return now == PeerMode::Resist;
    default: return now != PeerMode::Resist;
    }
}

// The mode as the enum's integer: 0 Idle, 1 Signal, 2 Resist.
std::string Subject::describeState() const { return "mode " + std::to_string(static_cast<int>(mode())); }

namespace {

// The modulus of 4-byte pack counters: after 4294967295 the next number is 0.
constexpr uint64_t Wide = uint64_t{1} << 32;
// A resistance of infinity is what the checks below accept as "no measurement"; reportedOhms()
// also returns it for ohms outside the measured range.
const double Infinity = std::numeric_limits<double>::infinity();

// Whether `value` is the device's `ohms` within `tolerance` (relative), or no measurement yet.
bool resistanceOf(double value, double ohms, double tolerance) {
    // The tolerance is relative: for 10000 ohms, 0.005 accepts 9950 to 10050 and 1e-4 accepts 9999
    // to 10001. Any infinity passes, whatever the device's ohms.
    return std::isinf(value) || std::abs(value - ohms) <= ohms * tolerance;
}

// A resistance record of the four electrodes O1, T3, T4, O2 (the device's order) against its ohms.
template <class Record, class Ohms>
bool electrodesOf(const Record& r, const Ohms& ohms, double tolerance) {
    // ohms[0..3] are the device's values for O1, T3, T4, O2 in that order, so the record's fields
    // are taken in that order rather than by field layout.
    return resistanceOf(r.O1, ohms[0], tolerance) && resistanceOf(r.T3, ohms[1], tolerance) &&
           resistanceOf(r.T4, ohms[2], tolerance) && resistanceOf(r.O2, ohms[3], tolerance);
}

// Used only to word a failed resistance check; std::to_string gives six decimals.
template <class Record>
std::string describeResistance(const Record& r) {
    return "resistance O1 " + std::to_string(r.O1) + ", T3 " + std::to_string(r.T3) + ", T4 " + std::to_string(r.T4) +
           ", O2 " + std::to_string(r.O2) + " is not the device's";
}

// What a command-and-stream device reports for a channel's raw ohms: below 0 and above 4 MOhm lie
// outside what it measures.
double reportedOhms(double ohms) { return ohms < 0 || ohms > 4e6 ? Infinity : ohms; }

// Volts of a count of the 24-bit amplifiers at `gainFactor`.
double volts24(int32_t count, double gainFactor, double reference = static_cast<double>(2.4f)) {
    // Example: count 8388607 at gain factor 6 with the default reference gives about 0.4 V; count
    // 0 gives 0 and negative counts give negative volts. The default reference is the float 2.4
    // widened, not the double 2.4.
    return count * reference / (8388607.0 * gainFactor);
}

// The same volts but for the rounding of the conversion.
bool equalVolts(double value, double expected) { return std::abs(value - expected) <= 1e-12; }

// Reads the gain the sensor decodes with; NaN when it cannot be read.
double gainFactorOf(_Sensor* sensor) {
    // Returns NaN rather than failing: the signal checks treat a NaN factor as "values unknown"
    // and accept any value, so only the order of such records is checked.
    CallStatus status{};
    uint8_t gain = 0;
    if (readGainSensor(sensor, &gain, &status) == 0) return std::nan("");
    // The sensor's gain code is converted with the SDK's own table, so expected volts use the same
    // factor the sensor decodes with.
    return VexaDevice::Utility::gainToFactor(gain);
}

// Mode byte of the command-and-stream statuses: 3 signal, 4 resistance, 5 both.
PeerMode modeOfStatus(uint8_t mode) {
    // Only 3 and 4 map to a measuring mode; every other byte counts as Idle.
    return mode == 3 ? PeerMode::Signal : mode == 4 ? PeerMode::Resist : PeerMode::Idle;
}

// A device whose status carries the mode byte of the command-and-stream devices. Its records are
// matched against what it sent of its signal and, where a stream of its own carries it, its
// resistance.
template <class Peer, class Settings>
class StatusModeSubject : public PeerSubject<Peer, Settings> {
public:
    // Follows the logs in the constructor, before any sensor exists, so matching starts at what
    // the device sends from now on. The resistance log is followed only when the peer model's
    // Packs has a resist member; otherwise resistOrder_ stays without a log and the family's
    // resistance is registered without an order.
    template <class Attach>
    StatusModeSubject(uint64_t address, uint8_t family, uint8_t model, Tally& tally, uint64_t packModulus,
                      Settings settings, Attach attach)
        : PeerSubject<Peer, Settings>(address, family, model, tally, packModulus, std::move(settings), attach) {
        using Packs = typename decltype(modelOf(*this->peer_))::Packs;
        this->signalOrder_.follow(*this->peer_->sentLog(&Packs::signal));
        if constexpr (requires { &Packs::resist; }) this->resistOrder_.follow(*this->peer_->sentLog(&Packs::resist));
    }

    // The peer reports the raw status mode byte; modeOfStatus() turns it into the run's modes.
    PeerMode mode() const override { return modeOfStatus(this->peer_->mode()); }
    // Battery and serial come from the settings the device was built from, so successful reads are
    // checked against them.
    int32_t battery() const override { return this->settings_.battery; }
    std::string serialNumber() const override { return this->settings_.information.serialNumber; }
};

// First-generation Morvex: records in pairs per pack, counts of a triangle wave, resistance of
// each electrode in turn.
class MorvexSubject final : public PeerSubject<VexaSim::MorvexPeer, VexaSim::MorvexPeerSettings> {
public:
    // Pack numbers count modulo 2048. Only the signal log is followed; resistance records carry no
    // pack number here and are registered without an order.
    MorvexSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : PeerSubject(address, SensorFamilyMorvex, 0, tally, 2048, {}, [&](const VexaSim::MorvexPeerSettings& s) {
              return VexaSim::MorvexPeer::attach(radio, address, s, {PackPeriod, 2});
          }) {
        signalOrder_.follow(peer_->signalLog());
    }

    // Any state other than the signal and resistance states counts as Idle.
    PeerMode mode() const override {
        switch (peer_->state()) {
        case VexaSim::MorvexPeerModel::SignalState: return PeerMode::Signal;
        case VexaSim::MorvexPeerModel::ResistState: return PeerMode::Resist;
        default: return PeerMode::Idle;
        }
    }
    int32_t battery() const override { return settings_.battery; }
    std::string serialNumber() const override { return settings_.serialNumber; }

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        // The gain is read once per sensor, before the callbacks are registered, so the first
        // record is already decoded against it; NaN when it cannot be read.
        factor_ = gainFactorOf(sensor);
        listen(sensor, addSignalDataCallbackMorvex, &MorvexSubject::signal, removeSignalDataCallbackMorvex, removals,
               "signal", &signalOrder_);
        listen(sensor, addResistCallbackMorvex, &MorvexSubject::resist, removeResistCallbackMorvex, removals,
               "resistance");
    }

private:
    // Inverts the sensor's conversion and rounds to the nearest count, so small float error does
    // not change the count. Example: factor 6 and 0.4 V give 0.4 * 6 * 1048575 / 2.4 = 1048575.
    static int32_t toCount(double volts, double factor) {
        return static_cast<int32_t>(std::llround(volts * factor * 1048575.0 / 2.4));
    }

    // A record matches sample `sample` of its pack only when all four channels equal the model's
    // counts for that pack and sample.
    bool isSample(const MorvexSignalRecord& r, int sample, double factor) const {
        using Model = VexaSim::MorvexPeerModel;
        return toCount(r.O1, factor) == Model::signalCount(0, r.PackNum, sample) &&
               toCount(r.T3, factor) == Model::signalCount(1, r.PackNum, sample) &&
               toCount(r.T4, factor) == Model::signalCount(2, r.PackNum, sample) &&
               toCount(r.O2, factor) == Model::signalCount(3, r.PackNum, sample);
    }

    static void signal(_Sensor*, MorvexSignalRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<MorvexSubject*>(&registration.subject);
        // Read once per call: watch() may store a new factor from another thread while this call
        // runs.
        const double factor = self->factor_;
        for (uint32_t i = 0; i < count; ++i) {
            const MorvexSignalRecord& r = records[i];
            // Both records of a pack carry its number.
            if (i % 2 == 0) self->checkOrder(registration, r.PackNum, i == 0);
            self->check(r.Marker == (VexaSim::MorvexPeerModel::markerOf(r.PackNum) ? 1 : 0),
                        [&] { return "marker of pack " + std::to_string(r.PackNum); });
            // Either of the pack's two samples is accepted, so a record passes whichever position
            // of its pair it holds.
            self->check(std::isnan(factor) || self->isSample(r, 0, factor) || self->isSample(r, 1, factor),
                        [&] { return "signal record of pack " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }

    // One record per call; a tolerance of 0.005 of each electrode's ohms, and an infinite value,
    // pass.
    static void resist(_Sensor*, MorvexResistRecord* r, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<MorvexSubject*>(&registration.subject);
        self->check(electrodesOf(*r, self->settings_.resistanceOhms, 0.005), [&] { return describeResistance(*r); });
        self->countRecords(1);
    }

    // Atomic because watch() writes it while data calls on other threads read it.
    std::atomic<double> factor_{0};
};

// The older four-channel headbands (the first MorvexBlack variant, the first Lorrel models): records
// of their sawtooth in the device's channel order O1, T3, T4, O2 at the gain the sensor reads, and
// resistance from the windows they stream in resistance mode.
template <class Peer, class Settings>
class HeadbandSubject : public StatusModeSubject<Peer, Settings> {
protected:
    using StatusModeSubject<Peer, Settings>::StatusModeSubject;

    // Unlike the Morvex pairs, every record is checked for order, the first of each call opening a
    // delivery.
    static void signal(_Sensor*, MorvexSignalRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<HeadbandSubject*>(&registration.subject);
        const double factor = self->factor_;
        for (uint32_t i = 0; i < count; ++i) {
            const MorvexSignalRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // A channel matches when it lies within 1e-12 V of the sawtooth count for that pack
            // converted at the sensor's gain; a NaN factor accepts any value.
            const auto near = [&](double value, uint32_t channel) {
                return std::isnan(factor) ||
                       equalVolts(value, volts24(CommandStreamPeerModel::signalCount(channel, r.PackNum), factor));
            };
            self->check(near(r.O1, 0) && near(r.T3, 1) && near(r.T4, 2) && near(r.O2, 3), [&] {
                return "signal record " + std::to_string(r.PackNum) + " is not the device's: O1 " +
                       std::to_string(r.O1) + " (device " +
                       std::to_string(volts24(CommandStreamPeerModel::signalCount(0, r.PackNum), factor)) + "), T3 " +
                       std::to_string(r.T3) + ", T4 " + std::to_string(r.T4) + ", O2 " + std::to_string(r.O2);
            });
        }
        self->countRecords(count);
    }

    // One resistance record: within `tolerance` of the device's ohms.
    template <class Record>
    void resistance(const Record& r, double tolerance) {
        // Shared by the four-electrode resistance callbacks; no order is checked, only the values
        // against the settings' ohms.
        this->check(electrodesOf(r, this->settings_.resistanceOhms, tolerance), [&] { return describeResistance(r); });
        this->countRecords(1);
    }

    // Stored by watch() and read by signal() on the delivering threads, hence atomic.
    std::atomic<double> factor_{0};
};

class MorvexBlackSubject final : public HeadbandSubject<VexaSim::MorvexBlackPeer, VexaSim::MorvexBlackPeerSettings> {
public:
    // Pack numbers count modulo 65536; the logs are followed by StatusModeSubject's constructor.
    MorvexBlackSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : HeadbandSubject(address, SensorFamilyMorvexBlack, 0, tally, 65536, {},
                          [&](const VexaSim::MorvexBlackPeerSettings& s) {
                              return VexaSim::MorvexBlackPeer::attach(radio, address, s, {PackPeriod});
                          }) {}

    // The headband's signal arrives through the Morvex functions, but is checked against the
    // command-and-stream sawtooth by HeadbandSubject::signal.
    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        factor_ = gainFactorOf(sensor);
        listen(sensor, addSignalDataCallbackMorvex, &HeadbandSubject::signal, removeSignalDataCallbackMorvex, removals,
               "signal", &signalOrder_);
        listen(sensor, addResistCallbackMorvex, &MorvexBlackSubject::resist, removeResistCallbackMorvex, removals,
               "resistance");
    }

private:
    static void resist(_Sensor*, MorvexResistRecord* r, void* user) {
        // Resistance must match the device's ohms to within 1e-4 of each value.
        static_cast<MorvexBlackSubject&>(Subject::arrived(user).subject).resistance(*r, 1e-4);
    }
};

// The command-and-stream devices' records: volts of the device's sawtooth at the start-up gain,
// resistance values of the device's ohms.
namespace Checks {

// The gain the command-and-stream devices start with; their checks do not read the sensor's gain
// but assume it.
constexpr double StartUpGain = 6;

// Example: a count of 8388607 at gain 6 with reference 2.4 gives 0.4 V; with reference 4.5 it
// gives 0.75 V.
double sawtoothVolts(uint32_t channel, uint32_t packNum, double reference) {
    return volts24(CommandStreamPeerModel::signalCount(channel, packNum), StartUpGain, reference);
}

// Whether each of the `count` values is the device's sample of record `packNum`.
bool sawtooth(const double* values, uint32_t count, uint32_t packNum, double reference) {
    // Channel ch of the record is compared with channel ch of the model, so callers pass values in
    // the device's channel order. A count of 0 always matches.
    for (uint32_t ch = 0; ch < count; ++ch)
        if (!equalVolts(values[ch], sawtoothVolts(ch, packNum, reference))) return false;
    return true;
}

// Lists every channel's value beside the device's, so a failure shows which channel differs.
std::string describe(const double* values, uint32_t count, uint32_t packNum, double reference) {
    std::string text = "signal record " + std::to_string(packNum) + " is not the device's:";
    for (uint32_t ch = 0; ch < count; ++ch)
        text += " " + std::to_string(values[ch]) + " (device " + std::to_string(sawtoothVolts(ch, packNum, reference)) +
                ")";
    return text;
}

// Whether each of the `count` values is the device's resistance of its channel.
bool ohms(const double* values, uint32_t count, const std::array<int32_t, 8>& device) {
    // Exact comparison: the device's integer ohms are reported unchanged, so 4000000 is expected
    // as 4e6 while -5 or 4000001 are expected as infinity.
    for (uint32_t ch = 0; ch < count; ++ch)
        if (values[ch] != reportedOhms(device[ch])) return false;
    return true;
}

}  // namespace Checks

// A Lorrel headband: its signal and resistance through the Lorrel functions, whichever protocol
// its model speaks. `Model::resist` checks a resistance record.
template <class Model, class Peer, class Settings>
class LorrelHeadband : public HeadbandSubject<Peer, Settings> {
public:
    // Model::resist is the resistance function of the concrete Lorrel class, so one watch() serves
    // both protocols.
    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        this->factor_ = gainFactorOf(sensor);
        this->listen(sensor, addSignalDataCallbackLorrel, &LorrelHeadband::signal, removeSignalDataCallbackLorrel,
                     removals, "signal", &this->signalOrder_);
        this->listen(sensor, addResistCallbackLorrel, &Model::resist, removeResistCallbackLorrel, removals,
                     "resistance");
    }

protected:
    using HeadbandSubject<Peer, Settings>::HeadbandSubject;
};

// The first models (model 2), on their own protocol.
class LorrelSubject final : public LorrelHeadband<LorrelSubject, VexaSim::LorrelPeer, VexaSim::LorrelPeerSettings> {
public:
    // Model 2 on the Lorrel protocol, pack numbers modulo 65536; resistance within 1e-4 of the
    // settings' ohms.
    LorrelSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : LorrelHeadband(address, SensorFamilyLorrel, 2, tally, 65536, {}, [&](const VexaSim::LorrelPeerSettings& s) {
              return VexaSim::LorrelPeer::attach(radio, address, s, {PackPeriod});
          }) {}

    static void resist(_Sensor*, FourChannelResistRecord* r, void* user) {
        static_cast<LorrelSubject&>(Subject::arrived(user).subject).resistance(*r, 1e-4);
    }
};

// The later models, on a Wrenlet protocol (the first from model 3, the second from model 5):
// resistance as the device reports its ohms.
template <VexaSim::WrenletPeerGeneration Generation, uint8_t ModelNumber>
class LorrelWrenletSubject final
    : public LorrelHeadband<LorrelWrenletSubject<Generation, ModelNumber>, VexaSim::CommandStreamPeer,
                            VexaSim::CommandStreamPeerSettings> {
public:
    // Both generations use the command-and-stream peer with Wrenlet settings of their generation;
    // only the model number and generation differ.
    LorrelWrenletSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : LorrelWrenletSubject::LorrelHeadband(
              address, SensorFamilyLorrel, ModelNumber, tally, 65536, VexaSim::wrenletSettings(Generation, 'P'),
              [&](const VexaSim::CommandStreamPeerSettings& s) {
                  return VexaSim::CommandStreamPeer::attach(radio, address, s, {PackPeriod});
              }) {}

    // The record's fields are taken as O1, T3, T4, O2, the order of the device's resistanceOhms,
    // and compared exactly after reportedOhms().
    static void resist(_Sensor*, FourChannelResistRecord* r, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<LorrelWrenletSubject*>(&registration.subject);
        const double values[] = {r->O1, r->T3, r->T4, r->O2};
        self->check(Checks::ohms(values, 4, self->settings_.resistanceOhms),
                    [&] { return "resistance record " + std::to_string(r->PackNum) + " is not the device's"; });
        self->countRecords(1);
    }
};

// A Morvex2-class device (model '0', variant 2): records with value arrays at the start-up gain.
class Morvex2Subject final : public StatusModeSubject<VexaSim::CommandStreamPeer, VexaSim::CommandStreamPeerSettings> {
public:
    // Four-byte pack counters; both signal and resistance logs are followed when the peer model
    // provides them.
    Morvex2Subject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : StatusModeSubject(address, SensorFamilyMorvex2Model2, 2, tally, Wide, VexaSim::morvex2Settings('0', 2),
                            [&](const VexaSim::CommandStreamPeerSettings& s) {
                                return VexaSim::CommandStreamPeer::attach(radio, address, s, {PackPeriod});
                            }) {}

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        listen(sensor, addSignalCallbackMorvex2, &Morvex2Subject::signal, removeSignalCallbackMorvex2, removals,
               "signal", &signalOrder_);
        listen(sensor, addResistCallbackMorvex2, &Morvex2Subject::resist, removeResistCallbackMorvex2, removals,
               "resistance", &resistOrder_);
    }

private:
    // equalVolts allows only 1e-12 V, so the reference must be exactly the widened float 2.4
    // (2.4000000953...), not the double 2.4, or valid records would fail.
    static constexpr double Reference = static_cast<double>(2.4f);

    static void signal(_Sensor*, SignalChannelsRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<Morvex2Subject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const SignalChannelsRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // The sample count must equal the device's channel count, so a record that drops or
            // adds channels fails even where its first samples match.
            self->check(r.SampleCount == self->settings_.channels &&
                            Checks::sawtooth(r.Samples, r.SampleCount, r.PackNum, Reference),
                        [&] { return Checks::describe(r.Samples, r.SampleCount, r.PackNum, Reference); });
        }
        self->countRecords(count);
    }

    static void resist(_Sensor*, ResistChannelsRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<Morvex2Subject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const ResistChannelsRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // Values are compared exactly with the device's ohms after the out-of-range cut of
            // reportedOhms().
            self->check(r.ValueCount == self->settings_.channels &&
                            Checks::ohms(r.Values, r.ValueCount, self->settings_.resistanceOhms),
                        [&] { return "resistance record " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }
};

// A Vondra headset of either generation: one record a pack behind 4-byte counters.
class VondraSubject : public StatusModeSubject<VexaSim::CommandStreamPeer, VexaSim::CommandStreamPeerSettings> {
protected:
    // Both generations count packs modulo 2^32 and start with the settings of their generation.
    VondraSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally, uint8_t family, uint8_t model,
                  VexaSim::VondraPeerGeneration generation)
        : StatusModeSubject(address, family, model, tally, Wide, VexaSim::vondraSettings(generation),
                            [&](const VexaSim::CommandStreamPeerSettings& s) {
                                return VexaSim::CommandStreamPeer::attach(radio, address, s, {PackPeriod});
                            }) {}
};

// The first generation: seven channels, read against the amplifier's 4.5 V reference.
class VondraFirstSubject final : public VondraSubject {
public:
    VondraFirstSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : VondraSubject(radio, address, tally, SensorFamilyVondra, 0, VexaSim::VondraPeerGeneration::First) {}

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        listen(sensor, addSignalDataCallbackVondra, &VondraFirstSubject::signal, removeSignalDataCallbackVondra,
               removals, "signal", &signalOrder_);
        listen(sensor, addResistCallbackVondra, &VondraFirstSubject::resist, removeResistCallbackVondra, removals,
               "resistance", &resistOrder_);
    }

private:
    // A fixed seven values are read from each record, against a 4.5 V reference instead of 2.4.
    static constexpr uint32_t Channels = 7;
    static constexpr double Reference = 4.5;

    static void signal(_Sensor*, VondraSignalRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<VondraFirstSubject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const VondraSignalRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // The marker must equal the model's marker for that pack number, so a record carrying
            // the wrong pack's marker fails.
            self->check(r.Marker == CommandStreamPeerModel::markerOf(r.PackNum),
                        [&] { return "marker of record " + std::to_string(r.PackNum); });
            self->check(Checks::sawtooth(r.Values, Channels, r.PackNum, Reference),
                        [&] { return Checks::describe(r.Values, Channels, r.PackNum, Reference); });
        }
        self->countRecords(count);
    }

    static void resist(_Sensor*, VondraResistRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<VondraFirstSubject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const VondraResistRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // All seven resistance values are compared exactly, after reportedOhms().
            self->check(Checks::ohms(r.Values, Channels, self->settings_.resistanceOhms),
                        [&] { return "resistance record " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }
};

// The second generation on its own protocol (model 3): four channels O1, O2, T3, T4.
class Vondra2Subject final : public VondraSubject {
public:
    Vondra2Subject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : VondraSubject(radio, address, tally, SensorFamilyVondra2, 3, VexaSim::VondraPeerGeneration::Second) {}

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        listen(sensor, addSignalDataCallbackVondra2, &Vondra2Subject::signal, removeSignalDataCallbackVondra2, removals,
               "signal", &signalOrder_);
        listen(sensor, addResistCallbackVondra2, &Vondra2Subject::resist, removeResistCallbackVondra2, removals,
               "resistance", &resistOrder_);
    }

private:
    static constexpr double Reference = static_cast<double>(2.4f);

    static void signal(_Sensor*, MorvexSignalRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<Vondra2Subject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const MorvexSignalRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // Reordered to O1, O2, T3, T4 so that index ch is the device's channel ch of this
            // generation.
            const double values[] = {r.O1, r.O2, r.T3, r.T4};
            self->check(Checks::sawtooth(values, 4, r.PackNum, Reference),
                        [&] { return Checks::describe(values, 4, r.PackNum, Reference); });
        }
        self->countRecords(count);
    }

    static void resist(_Sensor*, FourChannelResistRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<Vondra2Subject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const FourChannelResistRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // The same reordering as the signal, so each value meets its channel's ohms.
            const double values[] = {r.O1, r.O2, r.T3, r.T4};
            self->check(Checks::ohms(values, 4, self->settings_.resistanceOhms),
                        [&] { return "resistance record " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }
};

// A Tessel-class sensor of the first service set: signal packs of nine samples at the device's
// gain x6 and data offset 3 (each count eight times as many volts), numbered up to 65500.
class TesselSubject final : public PeerSubject<VexaSim::TesselPeer, VexaSim::TesselPeerSettings> {
public:
    // With the highest pack number at 65500, numbers count modulo 65501; only the signal log is
    // followed.
    TesselSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : PeerSubject(address, SensorFamilyTessel, 0, tally, VexaSim::TesselPeerModel::MaxSignalPackNum + 1, {},
                      [&](const VexaSim::TesselPeerSettings& s) {
                          return VexaSim::TesselPeer::attach(radio, address, s, {.packPeriod = PackPeriod});
                      }) {
        signalOrder_.follow(peer_->signalLog());
    }

    // The device has no resistance stream, so its mode is Signal or Idle.
    PeerMode mode() const override { return peer_->signalOn() ? PeerMode::Signal : PeerMode::Idle; }
    // The device stops its streams when its link drops: one that dropped right after a start
    // that succeeded no longer shows it.
    bool shows(int32_t command) const override {
        // A start counts as shown when the device is in signal or when its link has dropped, since
        // a dropped link stops the stream right after the start.
        return Subject::shows(command) || (command == SensorCommandStartSignal && !peripheral().isConnected());
    }
    // The device's 3800 mV are 36 % of its charge.
    int32_t battery() const override { return 36; }
    std::string serialNumber() const override { return "123456"; }

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        listen(sensor, addSignalCallbackTessel, &TesselSubject::signal, removeSignalCallbackTessel, removals, "signal",
               &signalOrder_);
    }

private:
    static constexpr uint32_t Samples = 9;
    // Example: one count gives 8 * 2.42 / (8388607 * 6), about 3.85e-7 V.
    static constexpr double VoltsPerCount = 8.0 * 2.42 / (8388607.0 * 6.0);

    static void signal(_Sensor*, TesselSamplesRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<TesselSubject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const TesselSamplesRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // A record with any sample count other than nine fails without its samples being read.
            bool same = r.SampleCount == Samples;
            for (uint32_t s = 0; same && s < Samples; ++s)
                same = equalVolts(r.Samples[s], VexaSim::TesselPeerModel::signalCount(r.PackNum, static_cast<int>(s)) *
                                                    VoltsPerCount);
            self->check(same, [&] { return "signal pack " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }
};

// A Dravik amplifier, every channel signal-only: each channel reads a constant of its own, and
// with lead-off measurement on no channel has a resistance to report.
class DravikSubject final : public PeerSubject<VexaSim::DravikPeer, VexaSim::DravikPeerSettings> {
public:
    // settings() gives each channel its constant before the peer is attached, so the device sends
    // those volts from its first pack.
    DravikSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : PeerSubject(address, SensorFamilyDravik, 0, tally, Wide, settings(),
                      [&](const VexaSim::DravikPeerSettings& s) {
                          return VexaSim::DravikPeer::attach(radio, address, s, {PackPeriod});
                      }) {
        // Signal and resistance records both come of the sample sets the device sent.
        VexaSim::SentLog& sets = *peer_->sentLog(&VexaSim::DravikPeerModel::Packs::data);
        // Both orders follow the same log, each with its own floor and cursors, so a sample set
        // may appear in both streams without counting as a repeat.
        signalOrder_.follow(sets);
        resistOrder_.follow(sets);
    }

    // The device measures in its state 2; with a lead-off sub-mode that is the resistance.
    PeerMode mode() const override {
        // State 2 alone measures; a nonzero lead-off sub-mode makes it resistance.
        const auto [state, resist] = peer_->amplifier();
        return state != 2 ? PeerMode::Idle : resist != 0 ? PeerMode::Resist : PeerMode::Signal;
    }
    int32_t battery() const override { return settings_.battery; }
    std::string serialNumber() const override { return settings_.information.serialNumber; }

    // Resistance within a running signal switches with its frame alone, without waiting for the
    // device to show it, so a device that drops frames would part from the sensor's mode: the
    // run uses the changes that wait for the device (signal and resistance starts together).
    std::span<const int32_t> commands() const override { return Commands; }
    bool shows(int32_t command) const override {
        // A combined start shows only as resistance mode, which the device enters only when both
        // are running.
        return command == SensorCommandStartSignalAndResist ? mode() == PeerMode::Resist : Subject::shows(command);
    }

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        listen(sensor, addSignalCallbackDravik, &DravikSubject::signal, removeSignalCallbackDravik, removals, "signal",
               &signalOrder_);
        listen(sensor, addResistCallbackDravik, &DravikSubject::resist, removeResistCallbackDravik, removals,
               "resistance", &resistOrder_);
    }

private:
    // A record must carry all 24 channels; the command list replaces the standalone resistance
    // start with the combined start.
    static constexpr uint32_t Channels = 24;
    static constexpr int32_t Commands[] = {SensorCommandStartSignal, SensorCommandStopSignal,
                                           SensorCommandStartSignalAndResist, SensorCommandStopResist};

    // Channel 0 reads 0.1 mV, channel 23 reads 2.4 mV, so a swapped channel fails.
    static double volts(uint32_t channel) { return 0.0001 * (channel + 1); }

    // Channels outside the first 24 keep their default volts.
    static VexaSim::DravikPeerSettings settings() {
        VexaSim::DravikPeerSettings settings;
        for (uint32_t channel = 0; channel < Channels; ++channel) settings.channelVolts[channel] = volts(channel);
        return settings;
    }

    static void signal(_Sensor*, SignalChannelsRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<DravikSubject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const SignalChannelsRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            bool same = r.SampleCount == Channels;
            // Within the 24-bit converter's step at gain x24.
            for (uint32_t ch = 0; same && ch < Channels; ++ch) same = std::abs(r.Samples[ch] - volts(ch)) <= 1e-7;
            self->check(same, [&] { return "signal record " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }

    static void resist(_Sensor*, DravikResistRecord* records, uint32_t count, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<DravikSubject*>(&registration.subject);
        for (uint32_t i = 0; i < count; ++i) {
            const DravikResistRecord& r = records[i];
            self->checkOrder(registration, r.PackNum, i == 0);
            // Every one of the 24 values must be infinite: with lead-off measurement on, no
            // channel reports a resistance.
            const bool none = r.ValueCount == Channels &&
                              std::all_of(r.Values, r.Values + r.ValueCount, [](double v) { return std::isinf(v); });
            self->check(none,
                        [&] { return "resistance record " + std::to_string(r.PackNum) + " is not the device's"; });
        }
        self->countRecords(count);
    }
};

// A stand-alone photo-stimulator: synchronised, started, stopped and reset; its state and sync
// callbacks give only the values they have.
class PhotoStimSubject final : public PeerSubject<VexaSim::PhotoStimPeer, VexaSim::PhotoStimPeerSettings> {
public:
    // No stream carries pack numbers, so no log is followed and no registration takes an order.
    PhotoStimSubject(VexaSim::SimRadio& radio, uint64_t address, Tally& tally)
        : PeerSubject(address, SensorFamilyPhotoStim, 0, tally, Wide, {}, [&](const VexaSim::PhotoStimPeerSettings& s) {
              return VexaSim::PhotoStimPeer::attach(radio, address, s);
          }) {}

    // The stimulator never measures; its commands are judged by shows() on its own state.
    PeerMode mode() const override { return PeerMode::Idle; }
    int32_t battery() const override { return settings_.battery; }
    std::string serialNumber() const override { return settings_.information.serialNumber; }

    std::span<const int32_t> commands() const override { return Commands; }
    bool shows(int32_t command) const override {
        // Reset falls to the default case and shows once the stimulator is idle.
        const uint8_t state = peer_->state();
        switch (command) {
        case Synchronise: return state == VexaSim::PhotoStimPeer::Synchronised;
        case Start: {
            // A start is done on its written frame: the stimulator runs the program from its tick.
            const auto frames = peer_->commandFrames();
            return state == VexaSim::PhotoStimPeer::Running || (!frames.empty() && frames.back().at(0) == 4);
        }
        // Any state other than running shows a stop, idle included.
        case Stop: return state != VexaSim::PhotoStimPeer::Running;
        default: return state == VexaSim::PhotoStimPeer::Idle;
        }
    }
    std::string describeState() const override { return "stimulator state " + std::to_string(peer_->state()); }

    void watch(_Sensor* sensor, std::vector<Removal>& removals) override {
        listen(sensor, addStimModeCallback, &PhotoStimSubject::state, removeStimModeCallback, removals,
               "stimulation state");
        listen(sensor, addPhotoStimSyncStateCallback, &PhotoStimSubject::sync, removePhotoStimSyncStateCallback,
               removals, "sync state");
    }

private:
    // The command codes the run sends the stimulator; shows() switches on the same values.
    static constexpr int32_t Start = 27;
    static constexpr int32_t Stop = 28;
    static constexpr int32_t Synchronise = 36;
    static constexpr int32_t Reset = 37;
    static constexpr int32_t Commands[] = {Synchronise, Start, Stop, Reset};

    static void state(_Sensor*, uint8_t value, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<PhotoStimSubject*>(&registration.subject);
        // Only states 1 to 4 are accepted; any other value fails the check.
        self->check(value >= 1 && value <= 4, [&] { return "stimulation state " + std::to_string(value); });
        self->countRecords(1);
    }

    static void sync(_Sensor*, uint8_t value, void* user) {
        Subject::Registration& registration = Subject::arrived(user);
        auto* self = static_cast<PhotoStimSubject*>(&registration.subject);
        // Only 0 and 1 are accepted.
        self->check(value <= 1, [&] { return "sync state " + std::to_string(value); });
        self->countRecords(1);
    }
};

// Gives every family the same maker signature so makeSubjects can hold them in one table.
template <class Family>
std::unique_ptr<Subject> make(VexaSim::SimRadio& radio, uint64_t address, Tally& tally) {
    return std::make_unique<Family>(radio, address, tally);
}

}  // namespace

// Families follow the table's order, each at the next address: with 11 families there are 11
// subjects at first to first + 10.
std::vector<std::unique_ptr<Subject>> makeSubjects(VexaSim::SimRadio& radio, uint64_t first, Tally& tally) {
    using Maker = std::unique_ptr<Subject> (*)(VexaSim::SimRadio&, uint64_t, Tally&);
    static constexpr Maker Families[] = {&make<MorvexSubject>,
                                         &make<MorvexBlackSubject>,
                                         &make<Morvex2Subject>,
                                         &make<TesselSubject>,
                                         &make<VondraFirstSubject>,
                                         &make<Vondra2Subject>,
                                         &make<LorrelSubject>,
                                         &make<LorrelWrenletSubject<VexaSim::WrenletPeerGeneration::First, 3>>,
                                         &make<LorrelWrenletSubject<VexaSim::WrenletPeerGeneration::Second, 5>>,
                                         &make<DravikSubject>,
                                         &make<PhotoStimSubject>};
    // At least eight devices, the families taking turns: every family takes part in every run.
    const size_t count = std::max<size_t>(8, std::size(Families));
    std::vector<std::unique_ptr<Subject>> subjects;
    // Should the table hold fewer than eight, the families repeat in turn until eight subjects
    // exist.
    for (size_t i = 0; i < count; ++i) subjects.push_back(Families[i % std::size(Families)](radio, first + i, tally));
    return subjects;
}

}  // namespace StressTest
