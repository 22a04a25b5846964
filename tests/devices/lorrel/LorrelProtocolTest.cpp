// The Lorrel protocol against the emulated headband on the simulated radio: start-up, mode and
// stream commands, the gain and stream-code settings, and the signal, resistance, motion and
// photoplethysmogram records it publishes.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "sdk/core/RtException.hpp"
#include "sdk/devices/lorrel/LorrelBleProtocol.hpp"
#include "sim/peers/kestrane/CommandStreamPeerModel.hpp"
#include "sim/peers/lorrel/LorrelPeer.hpp"
#include "tests/devices/kestrane/SlowAnswers.hpp"
#include "tests/devices/kestrane/StreamRig.hpp"

using namespace std::chrono_literals;
using namespace VexaDevice::Lorrel;
using KestraneTest::fastBle;
using KestraneTest::fastProtocol;
using KestraneTest::Frames;
using KestraneTest::Recorder;
using TestSupport::waitFor;
using VexaDevice::OperationResult;
using VexaDevice::Kestrane::_FPGData;
using VexaDevice::Kestrane::_IMUData;
using VexaDevice::Kestrane::_ResistData;
using VexaDevice::Kestrane::_SignalData;
using VexaSim::CommandStreamPeerModel;
using VexaSim::LorrelPeer;
using VexaSim::LorrelPeerSettings;

namespace {

constexpr uint64_t Address = 0xC0FFEE000011;
using Bytes = std::vector<uint8_t>;
// Frames that stop the photoplethysmogram and the motion streams; a headband with both streams
// receives them when the protocol is built.
const Bytes StopFpg{0x08, 0x2D};
const Bytes StopMotion{0x07, 0x09};

// Turns a signal count into volts: count times 2.4, over 8388607 times the gain factor. The 2.4 is
// taken as a float and widened, so it differs slightly from the double 2.4, and every expected
// value carries that same difference. Example: count 8388607 at factor 3.0 gives 0.8 V, up to that
// rounding.
double volts(int64_t count, double gain) {
    return static_cast<double>(count) * static_cast<double>(2.4f) / (8388607.0 * gain);
}

struct LorrelProtocol : ::testing::Test {
    std::shared_ptr<VexaSim::SimRadio> radio = VexaSim::SimRadio::create();
    VexaSim::SimRadioInstallation installed{radio};
    std::shared_ptr<LorrelPeer> peer;
    std::shared_ptr<VexaDevice::BLE::BLEDevice> ble;

    // Attaches a new headband at Address with the given settings, creates a BLE device for it and
    // builds the protocol from the device information read over that device. Each call replaces
    // peer and ble, so frames checked afterwards come from the newest headband.
    std::shared_ptr<LorrelBleProtocol> open(LorrelPeerSettings settings = {},
                                            VexaDevice::Devices::ProtocolTiming timing = fastProtocol()) {
        peer = LorrelPeer::attach(*radio, Address, std::move(settings), {1ms});
        ble = VexaDevice::BLE::BLEDevice::create(VexaDevice::BLE::DeviceId::fromUInt64(Address), {}, fastBle());
        return makeLorrelBleProtocol(ble, KestraneTest::StreamRig::deviceInformation(*ble), timing);
    }

    // Returns the message of the rt_exception thrown while the protocol is built, or "created"
    // when building succeeds, so failures can be compared as strings.
    std::string failureOf(LorrelPeerSettings settings) {
        try {
            open(std::move(settings));
        } catch (const VexaDevice::Utility::rt_exception& e) {
            return e.what();
        }
        return "created";
    }

    // Returns the frames received after the first skip ones. skip must not exceed the number
    // received, or the begin iterator would run past the end.
    Frames framesAfter(size_t skip) const {
        const Frames all = peer->commandFrames();
        return Frames(all.begin() + static_cast<std::ptrdiff_t>(skip), all.end());
    }
};

}  // namespace

TEST_F(LorrelProtocol, StartUpStopsTheStreamsAndReadsTheDevice) {
    auto protocol = open();
    // A headband that is not streaming gets only the two stop frames, in this order.
    EXPECT_EQ(peer->commandFrames(), (Frames{StopFpg, StopMotion}));
    EXPECT_EQ(protocol->battPower(), 76);
    EXPECT_EQ(protocol->ampMode(), 2);
    EXPECT_EQ(protocol->gain(), 4);
    EXPECT_EQ(protocol->samplingFrequency(), 4);
    EXPECT_EQ(protocol->samplingFrequencyMEMS(), 4);
    EXPECT_EQ(protocol->samplingFrequencyFPG(), 2);
    // No resistance sampling frequency is reported; 255 is the same value the bare headband below
    // reports for its missing streams.
    EXPECT_EQ(protocol->samplingFrequencyResist(), 255);
    EXPECT_EQ(protocol->serialNumber(), "LR-000011");
    EXPECT_EQ(protocol->modelCode(), 'P');
    EXPECT_EQ(protocol->deviceVersion().firmwareMinor, 4u);
    EXPECT_EQ(protocol->accelerometerSens(), 1);
    EXPECT_EQ(protocol->irAmplitude(), 5);
    EXPECT_EQ(protocol->supportedFeatures(), (VexaDevice::Sensor::FeatureSet{0, 1, 4, 5}));

    // A device left streaming is powered down first.
    LorrelPeerSettings busy;
    // Mode 3 is the signal mode, as the start test below shows.
    busy.mode = 3;
    protocol = open(busy);
    // The power-down goes out first, then the usual stops, and the mode read afterwards is the
    // powered-down one.
    EXPECT_EQ(peer->commandFrames(), (Frames{{0x01}, StopFpg, StopMotion}));
    EXPECT_EQ(protocol->ampMode(), 1);
}

TEST_F(LorrelProtocol, ADeviceWithoutMotionOrPhotoplethysmogramOffersNeither) {
    LorrelPeerSettings bare;
    bare.hasMotion = false;
    bare.hasFpg = false;
    auto protocol = open(bare);
    // With neither stream present there is nothing to stop, so building the protocol writes no
    // frame.
    EXPECT_TRUE(peer->commandFrames().empty());
    EXPECT_EQ(protocol->supportedCommands(), (VexaDevice::Sensor::CommandSet{0, 1, 2, 3, 21, 22}));
    EXPECT_EQ(protocol->supportedFeatures(), (VexaDevice::Sensor::FeatureSet{0, 4}));
    EXPECT_EQ(protocol->supportedParameters().size(), 12u) << "the headband's twelve and no stream's";
    // Stream commands for a missing stream fail with code 514 and the command's name, and write no
    // frame.
    EXPECT_EQ(protocol->startMEMS(), OperationResult::failed(514, "StartMEMS"));
    EXPECT_EQ(protocol->stopFPG(), OperationResult::failed(514, "StopFPG"));
    EXPECT_EQ(protocol->samplingFrequencyMEMS(), 255);
    EXPECT_EQ(protocol->samplingFrequencyFPG(), 255);
    EXPECT_EQ(protocol->setAccelerometerSens(1),
              OperationResult::failed(515, "Unsupported parameter [AccelerometerSensitivity]"));
}

TEST_F(LorrelProtocol, UnknownDevicesAndMissingCharacteristicsFailTheConstruction) {
    LorrelPeerSettings unversioned;
    unversioned.information.firmwareRevision = "0.0.0";
    // Both checks run while the protocol is built: an unrecognised firmware revision or model
    // number throws, and failureOf turns that into its message.
    EXPECT_EQ(failureOf(unversioned), "Device unsupported. Failed recognized the device version");
    LorrelPeerSettings other;
    other.information.modelNumber = "71.0";
    EXPECT_EQ(failureOf(other), "Device unsupported. Failed recognized the device Family");
}

TEST_F(LorrelProtocol, ASerialNumberOfSixteenCharactersIsCutThere) {
    LorrelPeerSettings settings;
    settings.information.serialNumber = "ABCDEFGHIJKLMNOPQRST";
    // Twenty characters go in and only the first sixteen are kept.
    EXPECT_EQ(open(settings)->serialNumber(), "ABCDEFGHIJKLMNOP");
}

TEST_F(LorrelProtocol, ModeCommandsAreSkippedInTheirModeAndAnsweredByTheDevice) {
    auto protocol = open();
    const size_t startUp = peer->commandFrames().size();
    // The headband starts idle (mode 2), so setIdle succeeds without writing a frame.
    EXPECT_TRUE(protocol->setIdle());
    EXPECT_TRUE(framesAfter(startUp).empty());
    ASSERT_TRUE(protocol->startSignal());
    // The second start finds mode 3 already set and writes nothing, so only one frame follows the
    // opening frames.
    EXPECT_TRUE(protocol->startSignal());
    EXPECT_EQ(framesAfter(startUp), (Frames{{0x03, 0x00, 0x00, 0x00, 0x00}}));
    EXPECT_EQ(peer->mode(), 3);

    // The device's refusal comes back with its code.
    peer->setRefusal(uint8_t{2}, 0x04);
    const OperationResult refused = protocol->startResist();
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.code, 2);
    EXPECT_EQ(peer->mode(), 3);
    peer->setRefusal(uint8_t{0});
    // With refusals off, the power-down is answered and the headband reports mode 1.
    EXPECT_TRUE(protocol->powerDown());
    EXPECT_EQ(peer->mode(), 1);
}

TEST_F(LorrelProtocol, AStartTheDeviceAcknowledgesWithoutStreamingFails) {
    auto protocol = open();
    // The headband acknowledges starts but sends no packs. The protocol fails such a start with
    // 513 and keeps the mode it last recorded, which is 2.
    peer->setIgnoring(true);
    const OperationResult signal = protocol->startSignal();
    EXPECT_FALSE(signal);
    EXPECT_EQ(signal.code, 513);
    EXPECT_FALSE(protocol->startResist());
    EXPECT_EQ(protocol->ampMode(), 2);
}

// Runs the shared slow-answer check once for each way an answer can go wrong, and names each
// instance after its case.
class LorrelSlowAnswers : public LorrelProtocol, public ::testing::WithParamInterface<KestraneTest::SlowAnswer> {};

INSTANTIATE_TEST_SUITE_P(Staged, LorrelSlowAnswers,
                         ::testing::Values(KestraneTest::SlowAnswer::Ignored, KestraneTest::SlowAnswer::Refused,
                                           KestraneTest::SlowAnswer::Skipped),
                         [](const auto& info) { return KestraneTest::slowAnswerName(info.param); });

TEST_P(LorrelSlowAnswers, ALateAnswerPassesForNoLaterCommand) {
    auto protocol = open({}, KestraneTest::lostReplyProtocol());
    KestraneTest::expectSlowAnswersAnswerNothingLater(GetParam(), *radio, *peer, *protocol, 3);
}

TEST_F(LorrelProtocol, TheGainIsRefusedWhileMeasuringAndGoesOutWithTheNextStart) {
    auto protocol = open();
    // Index 7 is outside the accepted gains and fails with 517.
    EXPECT_EQ(protocol->setGain(7), OperationResult::failed(517, "Failed setPGAGain. Wrong param value"));
    ASSERT_TRUE(protocol->startSignal());
    const OperationResult busy = protocol->setGain(2);
    // While signal is being measured, a gain change fails with 516.
    EXPECT_EQ(busy, OperationResult::failed(
                        516, "The parameters of the amplifier are allowed to be set in modes PowerDown or Idle"));
    ASSERT_TRUE(protocol->powerDown());
    const size_t before = peer->commandFrames().size();
    // When powered down, the new gain is stored and reported at once, but no frame carries it yet.
    EXPECT_TRUE(protocol->setGain(2));
    EXPECT_EQ(protocol->gain(), 2);
    EXPECT_EQ(peer->commandFrames().size(), before);
    ASSERT_TRUE(protocol->startSignal());
    // The next start sends the gain as four per-channel codes, one for each channel.
    EXPECT_EQ(peer->gainCodes(), (Bytes{0x30, 0x30, 0x30, 0x30}));
}

TEST_F(LorrelProtocol, SignalRecordsCarryTheDevicesCounts) {
    auto protocol = open();
    // Gain index 2 is scaled with factor 3.0 in the checks below.
    ASSERT_TRUE(protocol->setGain(2));
    Recorder<std::vector<_SignalData>> signal(protocol->signalEvent());
    ASSERT_TRUE(protocol->startSignal());
    ASSERT_TRUE(signal.atLeast(24));
    const auto records = signal.records();
    for (size_t i = 0; i < 24; ++i) {
        const _SignalData& record = records[i];
        ASSERT_EQ(record.Samples.size(), 4u);
        for (uint32_t ch = 0; ch < 4; ++ch)
            EXPECT_DOUBLE_EQ(record.Samples[ch], volts(CommandStreamPeerModel::signalCount(ch, record.PackNum), 3.0));
    }
    // Consecutive records carry consecutive pack numbers, so no pack was skipped or repeated
    // between them.
    EXPECT_EQ(records[1].PackNum, records[0].PackNum + 1);
}

TEST_F(LorrelProtocol, ResistanceIsReadFromTheProbeWindows) {
    auto protocol = open();
    Recorder<std::vector<_ResistData>> resist(protocol->resistEvent());
    Recorder<std::vector<_SignalData>> signal(protocol->signalEvent());
    ASSERT_TRUE(protocol->startResist());
    // The resistance start carries the same per-channel codes as the start frame in the gain test.
    EXPECT_EQ(peer->commandFrames().back(), (Bytes{0x04, 0x30, 0x30, 0x30, 0x30}));
    ASSERT_TRUE(resist.atLeast(2));
    const auto ohms = LorrelPeerSettings{}.resistanceOhms;
    for (const _ResistData& record : resist.records()) {
        ASSERT_EQ(record.Samples.size(), 4u);
        // Each channel's resistance must be within 0.1 % of the value the default headband
        // settings configure.
        for (size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(record.Samples[ch], ohms[ch], ohms[ch] * 1e-3);
    }
    // Packs measured in resistance mode produce no signal records.
    EXPECT_EQ(signal.count(), 0u);
}

// The device switches but the answer is lost: the start fails and the protocol's own switch
// never happens. The packs the device sends meanwhile mean nothing; from the status that shows
// the device's mode on, each pack is read in the mode it was sent in, at that mode's scale.
TEST_F(LorrelProtocol, PacksAreReadInTheModeTheDeviceSentThemIn) {
    auto protocol = open({}, KestraneTest::lostReplyProtocol());
    Recorder<std::vector<_SignalData>> signal(protocol->signalEvent());
    Recorder<std::vector<_ResistData>> resist(protocol->resistEvent());
    const auto ohms = LorrelPeerSettings{}.resistanceOhms;
    // Checks every resistance record recorded so far, from either measurement, against the
    // configured values within 0.1 %.
    const auto checkResistance = [&] {
        for (const _ResistData& record : resist.records()) {
            ASSERT_EQ(record.Samples.size(), 4u);
            for (size_t ch = 0; ch < 4; ++ch)
                ASSERT_NEAR(record.Samples[ch], ohms[ch], ohms[ch] * 1e-3) << "record " << record.PackNum;
        }
    };
    ASSERT_TRUE(protocol->startResist());
    ASSERT_TRUE(resist.atLeast(1));

    // From resistance to signal.
    peer->statusCharacteristic()->dropNextNotifications(1);
    EXPECT_EQ(protocol->startSignal().code, 513);
    ASSERT_EQ(peer->mode(), 3);
    // Until a status shows the new mode, no pack is published as signal.
    EXPECT_EQ(signal.count(), 0u);
    // A battery change makes the headband send a status carrying mode 3, and from then on its
    // packs are read as signal.
    peer->setBattery(70);
    ASSERT_TRUE(signal.atLeast(40));
    for (const _SignalData& record : signal.records()) {
        ASSERT_EQ(record.Samples.size(), 4u);
        for (uint32_t ch = 0; ch < 4; ++ch)
            ASSERT_NEAR(record.Samples[ch], volts(CommandStreamPeerModel::signalCount(ch, record.PackNum), 6.0), 1e-12)
                << "record " << record.PackNum << " channel " << ch;
    }
    checkResistance();

    // And back to resistance.
    const size_t signalRecords = signal.records().size();
    const size_t windows = resist.records().size();
    // The same loss in the other direction: the switch back to resistance is never confirmed.
    peer->statusCharacteristic()->dropNextNotifications(1);
    EXPECT_EQ(protocol->startResist().code, 513);
    ASSERT_EQ(peer->mode(), 4);
    peer->setBattery(69);
    // Waiting for two windows beyond those already recorded shows resistance is read again after
    // the switch back.
    ASSERT_TRUE(resist.atLeast(windows + 2));
    checkResistance();
    // No window was taken for signal.
    for (const _SignalData& record : signal.records())
        ASSERT_NEAR(record.Samples[0], volts(CommandStreamPeerModel::signalCount(0, record.PackNum), 6.0), 1e-12)
            << "record " << record.PackNum;
    EXPECT_GE(signal.records().size(), signalRecords);
}

// A measurement's packs keep the gain it was started with, however late the worker takes them.
TEST_F(LorrelProtocol, SignalPacksKeepTheGainOfTheirStart) {
    auto protocol = open();
    ASSERT_TRUE(protocol->setGain(2));
    // The first delivery holds the worker until the gain has changed.
    std::promise<void> gainChanged;
    std::shared_future<void> changed = gainChanged.get_future().share();
    // The first call to the subscriber sets this to false and then blocks; the test waits for that
    // before it changes the gain.
    std::atomic<bool> first{true};
    std::vector<_SignalData> records;
    std::mutex recordsMutex;
    // The subscriber is registered directly, not through a Recorder, so that its first delivery
    // can be held.
    auto subscriber = std::make_shared<std::function<void(const std::vector<_SignalData>&)>>(
        [&](const std::vector<_SignalData>& batch) {
            if (first.exchange(false)) changed.wait();
            std::lock_guard lock(recordsMutex);
            records.insert(records.end(), batch.begin(), batch.end());
        });
    protocol->signalEvent().lock()->subscribe(subscriber);
    ASSERT_TRUE(protocol->startSignal());
    // The worker is now held inside its first delivery, and packs from the start are still waiting
    // to be published.
    ASSERT_TRUE(waitFor([&] { return !first; }));
    ASSERT_TRUE(protocol->powerDown());
    // Accepted because the headband is powered down; index 5 would not give the factor 3.0 the
    // records are checked against.
    ASSERT_TRUE(protocol->setGain(5));
    // Releases the worker; every record published afterwards must still use factor 3.0, the factor
    // of index 2.
    gainChanged.set_value();
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(recordsMutex);
        return records.size() >= 8;
    }));
    // The lock is held for the whole loop so the worker cannot append while the records are read.
    std::lock_guard lock(recordsMutex);
    for (const _SignalData& record : records)
        for (uint32_t ch = 0; ch < 4; ++ch)
            ASSERT_NEAR(record.Samples[ch], volts(CommandStreamPeerModel::signalCount(ch, record.PackNum), 3.0), 1e-12)
                << "record " << record.PackNum << " channel " << ch;
}

TEST_F(LorrelProtocol, MotionAndPhotoplethysmogramRecords) {
    auto protocol = open();
    Recorder<std::vector<_IMUData>> motion(protocol->memsEvent());
    Recorder<std::vector<_FPGData>> light(protocol->fpgEvent());
    ASSERT_TRUE(protocol->startMEMS());
    ASSERT_TRUE(protocol->startFPG());
    // Skipping the two stop frames sent at opening leaves the motion start and then the
    // photoplethysmogram start.
    EXPECT_EQ(framesAfter(2), (Frames{{0x07, 0x89}, {0x08, 0xAD}}));
    ASSERT_TRUE(motion.atLeast(16));
    ASSERT_TRUE(light.atLeast(16));
    for (const _IMUData& record : motion.records()) {
        // Accelerometer axis 1 is motion channel 1 scaled by 4.0 over 32767, so a count of 32767
        // gives 4.0.
        EXPECT_DOUBLE_EQ(record.Accelerometer[1], CommandStreamPeerModel::motionCount(1, record.PackNum) * 4.0 / 32767);
        // Gyroscope axis 2 is compared with motion channel 5, scaled by 500 over 32767.
        EXPECT_DOUBLE_EQ(record.Gyroscope[2], CommandStreamPeerModel::motionCount(5, record.PackNum) * 500.0 / 32767);
    }
    for (const _FPGData& record : light.records()) {
        // Photoplethysmogram values are the peer's raw counts, with no scaling.
        EXPECT_DOUBLE_EQ(record.Value1, CommandStreamPeerModel::fpgCount(0, record.PackNum));
        EXPECT_DOUBLE_EQ(record.Value2, CommandStreamPeerModel::fpgCount(1, record.PackNum));
    }
    EXPECT_TRUE(protocol->stopMEMS());
    // The stop reaches the headband and ends its motion stream.
    EXPECT_FALSE(peer->motionRunning());
}

TEST_F(LorrelProtocol, AStreamCodeIsKeptOnlyOnceTheDeviceTakesIt) {
    auto protocol = open();
    // The value 255 is refused as an unsupported parameter, with the parameter's name in brackets.
    EXPECT_EQ(protocol->setAccelerometerSens(255),
              OperationResult::failed(515, "Unsupported parameter [AccelerometerSensitivity]"));
    // Stopped stream: the code is kept for its next start.
    EXPECT_TRUE(protocol->setGyroscopeSens(3));
    EXPECT_EQ(protocol->gyroscopeSens(), 3);
    ASSERT_TRUE(protocol->startMEMS());
    // The start frame differs from the default motion start {0x07, 0x89} seen in the motion test,
    // so the stored code went out with it.
    EXPECT_EQ(peer->commandFrames().back(), (Bytes{0x07, 0x8B}));

    // Running stream: a refused restart leaves the code as it was.
    peer->setRefusal(uint8_t{1}, 0x07);
    EXPECT_FALSE(protocol->setAccelerometerSens(2));
    EXPECT_EQ(protocol->accelerometerSens(), 1);
    peer->setRefusal(uint8_t{0});
    EXPECT_TRUE(protocol->setAccelerometerSens(2));
    EXPECT_EQ(protocol->accelerometerSens(), 2);
    // Once accepted, the restart frame carries the new code.
    EXPECT_EQ(peer->commandFrames().back(), (Bytes{0x07, 0x93}));
}

TEST_F(LorrelProtocol, AStatusOfTwoPacksIsReadFromItsLastAndAShortOneIsIgnored) {
    auto protocol = open();
    Recorder<int> battery(protocol->batteryEvent());
    // One notification carries two four-byte packs, with the battery in byte 0 and the mode in
    // byte 2. Only the last pack (battery 40, mode 1) is taken.
    peer->sendStatus({50, 0, 2, 0, 40, 0, 1, 0});
    ASSERT_TRUE(waitFor([&] { return protocol->battPower() == 40; }));
    EXPECT_EQ(protocol->ampMode(), 1);
    // Two bytes are shorter than one pack, so battery and mode stay as they were.
    peer->sendStatus({10, 0});
    ASSERT_TRUE(battery.atLeast(1));
    EXPECT_EQ(protocol->battPower(), 40);
    EXPECT_EQ(protocol->ampMode(), 1);
}

TEST_F(LorrelProtocol, PingIsWrittenWithoutAnAnswer) {
    auto protocol = open();
    // Only the low byte of 0x1FF, which is 0xFF, follows the ping code 0x06, and nothing answers
    // it.
    EXPECT_TRUE(protocol->ping(0x1FF));
    EXPECT_TRUE(waitFor([&] { return peer->pings() == std::vector<Bytes>{{0x06, 0xFF}}; }));
}
