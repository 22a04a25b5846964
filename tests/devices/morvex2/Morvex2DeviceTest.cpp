// Whole flows of the Morvex2 device class against the emulated device, with four and eight
// channels.

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "sdk/core/RtException.hpp"
#include "sdk/devices/morvex/Morvex2BLE.hpp"
#include "sim/peers/morvex2/Morvex2Peer.hpp"
#include "tests/devices/kestrane/StreamRig.hpp"

using namespace VexaDevice::Morvex2;
using namespace KestraneTest;
using VexaDevice::OperationResult;
using VexaDevice::Kestrane::_ResistData;
using VexaDevice::Kestrane::_SignalData;
using VexaDevice::Sensor::EEGChannelType;
using VexaDevice::Sensor::SensorCommand;
using VexaSim::CommandStreamPeerModel;
using VexaSim::morvex2Settings;

namespace {

// Casting the float literal keeps its float rounding, about 2.4000000954 rather than 2.4, so every
// EXPECT_DOUBLE_EQ below compares against that widened value and not against the exact decimal.
constexpr double Reference = static_cast<double>(2.4f);
// Expected for the one slot, index 3, that the peer reports with no finite resistance.
constexpr double Infinity = std::numeric_limits<double>::infinity();

// The amplifier frame sent once connected: every used channel on with gain code 4 (device code
// 3), current code 1, resistance on; unused slots off at device gain code 3.
std::vector<uint8_t> startUpAmplifier(uint32_t channels) {
    // The frame is 26 bytes: the 0x0A code, eight (on flag, device gain) pairs, one current byte,
    // then eight resistance flags. With 4 channels it is 0x0A, 1,3 ×4, 0,3 ×4, 1, 1,1,1,1,
    // 0,0,0,0.
    std::vector<uint8_t> frame{0x0A};
    for (uint32_t i = 0; i < 8; ++i) {
        frame.push_back(i < channels ? 1 : 0);
        frame.push_back(3);
    }
    frame.push_back(1);
    for (uint32_t i = 0; i < 8; ++i) frame.push_back(i < channels ? 1 : 0);
    return frame;
}

// Each call opens a fresh connection on the rig and throws if start-up fails, which
// creationFailure relies on.
std::shared_ptr<Morvex2BLE> make(StreamRig& rig) { return makeMorvex2BLE(rig.open(), fastProtocol()); }

// Folds success and failure into one string so a test can compare the exception text directly; a
// device that is created when it should not be shows up as "created".
std::string creationFailure(StreamRig& rig) {
    try {
        make(rig);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "created";
}

// model and variant select the peer's settings; channels and samplesPerPack are what start-up is
// expected to send for that model.
struct Shape {
    char model;
    uint8_t variant;
    uint32_t channels;
    uint8_t samplesPerPack;
};

class Morvex2ChannelsTest : public ::testing::TestWithParam<Shape> {};

// Cases are named after the channel count, so "4Channels" and "8Channels"; two shapes with the
// same count would clash.
INSTANTIATE_TEST_SUITE_P(Shapes, Morvex2ChannelsTest, ::testing::Values(Shape{'G', 2, 4, 8}, Shape{'f', 3, 8, 4}),
                         [](const auto& info) { return std::to_string(info.param.channels) + "Channels"; });

}  // namespace

TEST_P(Morvex2ChannelsTest, StartUpSetsAmplifierAndPackSizeThenSignalAndResistanceCarryThePeersValues) {
    const Shape shape = GetParam();
    StreamRig rig(morvex2Settings(shape.model, shape.variant));
    auto device = make(rig);
    // Start-up sends exactly two frames, in this order: the amplifier frame, then 0x0B carrying
    // the pack size.
    EXPECT_EQ(rig.peer->commandFrames(), (Frames{startUpAmplifier(shape.channels), {0x0B, shape.samplesPerPack}}));

    Recorder<std::vector<_SignalData>> signal(device->signalEvent());
    ASSERT_TRUE(device->execCommand(SensorCommand::StartSignal));
    // Each record holds one value per channel, so with 8 samples per pack this waits for 24
    // records.
    ASSERT_TRUE(signal.atLeast(3 * shape.samplesPerPack));
    for (const _SignalData& record : signal.records()) {
        ASSERT_EQ(record.Samples.size(), shape.channels);
        // Each expected value is recomputed from the peer's own count for that channel and pack
        // number, so any drift in the conversion shows up per sample.
        for (uint32_t ch = 0; ch < shape.channels; ++ch)
            EXPECT_DOUBLE_EQ(record.Samples[ch],
                             CommandStreamPeerModel::signalCount(ch, record.PackNum) * Reference / (8388607.0 * 6));
    }

    Recorder<std::vector<_ResistData>> resist(device->resistEvent());
    ASSERT_TRUE(device->execCommand(SensorCommand::StartResist));
    ASSERT_TRUE(resist.atLeast(2));
    // The eight-slot list is cut to the channel count, so the 4-channel shape checks the first
    // four values, including Infinity in slot 3.
    std::vector<double> expected{50000, 100000, 150000, Infinity, 60000, 70000, 80000, 90000};
    expected.resize(shape.channels);
    EXPECT_EQ(resist.records().back().Samples, expected);
    // Skipping the two start-up frames leaves only the two start commands; starting resistance
    // while the signal runs sends no separate stop between them.
    EXPECT_EQ(rig.framesAfter(2), (Frames{{0x03}, {0x04}}));
}

TEST_P(Morvex2ChannelsTest, FewerSamplesPerPackReframeTheSignal) {
    const Shape shape = GetParam();
    StreamRig rig(morvex2Settings(shape.model, shape.variant));
    auto bleDevice = rig.open();
    // Builds only the protocol layer, so setSamplesPerPack can be called directly.
    auto protocol = makeMorvex2BleProtocol(bleDevice, StreamRig::deviceInformation(*bleDevice), fastProtocol());
    // One above the shape's own pack size is refused, for example 9 for the 4-channel shape and 5
    // for the 8-channel one, and so is zero.
    EXPECT_EQ(protocol->setSamplesPerPack(shape.samplesPerPack + 1),
              OperationResult::failed(517, "Wrong number samples in packet"));
    EXPECT_EQ(protocol->setSamplesPerPack(0), OperationResult::failed(517, "Wrong number samples in packet"));
    // A refused size is reported as the device answered it.
    rig.peer->setRefusal(CommandStreamPeerModel::WrongParameter, 0x0B);
    // A WrongParameter refusal of 0x0B comes back as code 1 with the device's error name.
    EXPECT_EQ(protocol->setSamplesPerPack(2), OperationResult::failed(1, "Device error: [KSP_ERROR_CMD_PARAM]"));
    // Clears the refusal so the next write goes through.
    rig.peer->setRefusal(0);
    ASSERT_TRUE(protocol->setSamplesPerPack(3));
    EXPECT_EQ(rig.peer->samplesPerPack(), 3u);

    Recorder<std::vector<_SignalData>> signal(protocol->signalEvent());
    ASSERT_TRUE(protocol->startSignal());
    // Nine records are three packs of three.
    ASSERT_TRUE(signal.atLeast(9));
    const auto records = signal.records();
    // PackNum rises by exactly one from record to record, across pack boundaries too, so the
    // smaller pack size leaves no gaps or repeats.
    for (size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].PackNum, records[i - 1].PackNum + 1);
    // The last channel of the last record is spot-checked against the peer's count.
    EXPECT_DOUBLE_EQ(
        records.back().Samples.back(),
        CommandStreamPeerModel::signalCount(shape.channels - 1, records.back().PackNum) * Reference / (8388607.0 * 6));
}

// Each refusal gets its own rig, so one failed creation cannot affect the other; the message names
// the step that was refused.
TEST(Morvex2DeviceTest, ARefusedPackSizeOrAmplifierFailsTheCreation) {
    StreamRig packSize(morvex2Settings('G', 2));
    packSize.peer->setRefusal(CommandStreamPeerModel::WrongParameter, 0x0B);
    EXPECT_EQ(creationFailure(packSize), "Failed to set the ADC parameters");

    StreamRig amplifier(morvex2Settings('G', 2));
    amplifier.peer->setRefusal(CommandStreamPeerModel::WrongParameter, 0x0A);
    EXPECT_EQ(creationFailure(amplifier), "Failed to set the amplifier parameters");
}

TEST(Morvex2DeviceTest, UnknownModelsAndVersionsAreRefused) {
    StreamRig unknown(morvex2Settings('X', 1));
    EXPECT_EQ(creationFailure(unknown), "Device unsupported. Failed recognized the device Family");

    auto unversioned = morvex2Settings('G', 2);
    // Only the firmware revision changes, so the failure is the version check and not the family
    // check.
    unversioned.information.firmwareRevision = "0.1.0";
    StreamRig zero(unversioned);
    EXPECT_EQ(creationFailure(zero), "Device unsupported. Failed recognized the device version");
}

TEST(Morvex2DeviceTest, AmplifierSettings) {
    StreamRig rig(morvex2Settings('G', 2));
    auto device = make(rig);
    // Three entries are refused on a 4-channel device; later in this file both four-entry and
    // eight-entry records are accepted.
    Morvex2AmplifierParam param{{1, 1, 1}, {true, true, true}, {4, 4, 4}, 1};
    EXPECT_EQ(device->writeAmplifierParam(param),
              OperationResult::failed(517, "Wrong number of channels is specified"));

    param = {{1, 0, 0, 1}, {false, true, true, false}, {1, 3, 4, 6}, 4};
    ASSERT_TRUE(device->writeAmplifierParam(param));
    // Traced from param: modes and gains become the pairs (1,1) (0,2) (0,3) (1,5), so gains 1, 3,
    // 4 and 6 go out as 1, 2, 3 and 5. Unused slots get (0,3), the current 4 passes through, and
    // the resistance flags become 0,1,1,0 followed by zeros.
    EXPECT_EQ(rig.peer->amplifierFrame(),
              (std::vector<uint8_t>{0x0A, 1, 1, 0, 2, 0, 3, 1, 5, 0, 3, 0, 3, 0, 3, 0, 3, 4, 0, 1, 1, 0, 0, 0, 0, 0}));
    Morvex2AmplifierParam stored;
    ASSERT_TRUE(device->readAmplifierParam(stored));
    EXPECT_EQ(stored.modes, param.modes);
    EXPECT_EQ(stored.current, 4);

    // A gain no table knows is refused in a slot past the device's four channels too, unsent.
    const size_t framesBefore = rig.framesAfter(0).size();
    // Gain 11 sits in slot 5, past the four channels, and is still checked.
    Morvex2AmplifierParam unusedSlot{
        {1, 1, 1, 1, 0, 0, 0, 0}, std::vector<bool>(8, false), {4, 4, 4, 4, 4, 11, 4, 4}, 1};
    EXPECT_EQ(device->writeAmplifierParam(unusedSlot),
              OperationResult::failed(517, "The specified Gain value is not supported"));
    // The refused write sends no frame.
    EXPECT_EQ(rig.framesAfter(0).size(), framesBefore);
    ASSERT_TRUE(device->readAmplifierParam(stored));
    // The stored record still holds the earlier four gains, so a refused record never replaces the
    // kept one.
    EXPECT_EQ(stored.gains, param.gains);

    // Refusal code 3 is reported as the busy error.
    rig.peer->setRefusal(3, 0x0A);
    param.current = 2;
    EXPECT_EQ(device->writeAmplifierParam(param), OperationResult::failed(3, "Device error: [KSP_ERROR_BUSSY]"));
    ASSERT_TRUE(device->readAmplifierParam(stored));
    // The device refused the write, so the kept current stays 4 and does not take the new value 2.
    EXPECT_EQ(stored.current, 4);
}

// Modes take 0 and 1 only, in every slot of the record: anything else is refused before a frame
// goes out, and the record kept is the last one taken, which is taken again as it is.
TEST(Morvex2DeviceTest, ModesOutsideTheTableAreRefusedUnsent) {
    StreamRig rig(morvex2Settings('G', 2));
    auto device = make(rig);
    const Morvex2AmplifierParam good{{1, 0, 1, 1, 0, 1, 0, 0},
                                     {true, false, true, true, false, false, false, false},
                                     {1, 3, 4, 6, 255, 255, 255, 255},
                                     2};
    ASSERT_TRUE(device->writeAmplifierParam(good));
    const std::vector<uint8_t> sent = rig.peer->amplifierFrame();
    const size_t frames = rig.framesAfter(0).size();
    // Each case changes one mode in a copy of the good record; slot 6 lies past the four channels
    // and is still checked.
    for (const auto& [slot, mode] : {std::pair<size_t, uint8_t>{0, 0xFF}, {3, 2}, {6, 0xFF}}) {
        Morvex2AmplifierParam bad = good;
        bad.modes[slot] = mode;
        EXPECT_EQ(device->writeAmplifierParam(bad),
                  OperationResult::failed(517, "The specified Mode value is not supported"))
            << "slot " << slot << " mode " << int(mode);
    }
    // None of the three refused records sent a frame.
    EXPECT_EQ(rig.framesAfter(0).size(), frames);

    Morvex2AmplifierParam stored;
    ASSERT_TRUE(device->readAmplifierParam(stored));
    EXPECT_EQ(stored.modes, good.modes);
    ASSERT_TRUE(device->writeAmplifierParam(stored));
    // Writing back the record that was read reproduces the earlier frame byte for byte, so reading
    // returns what was last accepted.
    EXPECT_EQ(rig.peer->amplifierFrame(), sent);
}

TEST(Morvex2DeviceTest, CommandsOfTheDeviceClass) {
    StreamRig rig(morvex2Settings('G', 3));
    auto device = make(rig);
    ASSERT_TRUE(device->execCommand(SensorCommand::StartSignal));
    ASSERT_TRUE(device->execCommand(SensorCommand::StopSignal));
    ASSERT_TRUE(device->execCommand(SensorCommand::Idle));
    // The two refusals share code 514 but differ in text: only the second names the command.
    EXPECT_EQ(device->execCommand(SensorCommand::FindMe), OperationResult::failed(514, "Unsupported command"));
    EXPECT_EQ(device->execCommand(SensorCommand::StartSignalAndResist),
              OperationResult::failed(514, "Unsupported Command: [StartSignalAndResist]"));
    ASSERT_TRUE(device->execCommand(SensorCommand::StartMEMS));
    ASSERT_TRUE(device->execCommand(SensorCommand::StopFPG));
    // Five accepted commands give five frames; the two refused ones send nothing. StopSignal goes
    // out as 0x01, the same frame that powerDown and disconnect send later in this file.
    EXPECT_EQ(rig.framesAfter(2), (Frames{{0x03}, {0x01}, {0x02}, {0x07, 0x89}, {0x08, 0x2D}}));
    EXPECT_FALSE(device->isSupportedCommand(SensorCommand::StartSignalAndResist));
    EXPECT_TRUE(device->isSupportedCommand(SensorCommand::StartFPG));
    // Signal and resistance one at a time, idle, power-down, and both side streams.
    EXPECT_EQ(device->getCommands(), (VexaDevice::Sensor::CommandSet{0, 1, 2, 3, 4, 5, 21, 22, 23, 24}));
}

namespace {

// A mode answer held up on its way longer than the command waits for it still arrives, after a
// status read that saw the device further on. Staged with the radio held back: the stop's answer
// is late, the start that follows loses its own and the device streams again. Returns the
// protocol with the radio still held.
std::shared_ptr<Morvex2BleProtocol> lateStopAnswer(StreamRig& rig) {
    auto bleDevice = rig.open();
    auto protocol = makeMorvex2BleProtocol(bleDevice, StreamRig::deviceInformation(*bleDevice), lostReplyProtocol());
    EXPECT_TRUE(protocol->startSignal());
    rig.radio->pause();
    // The peer has already switched to PowerDown, but the answer is stuck behind the paused radio,
    // so the call times out.
    EXPECT_FALSE(protocol->powerDown()) << "its answer is held back";
    EXPECT_EQ(rig.peer->mode(), toByte(DevAmpStatus::PowerDown));
    // Dropping the next status notification is what loses the start's answer, while the peer still
    // moves to Signal.
    rig.peer->statusCharacteristic()->dropNextNotifications(1);
    EXPECT_FALSE(protocol->startSignal()) << "its answer is lost";
    EXPECT_EQ(rig.peer->mode(), toByte(DevAmpStatus::Signal));
    return protocol;
}

// The status read by the next start shows the signal running. Whether the late answer lands
// after that read or while it runs, a stop that follows must reach the device, never be skipped
// on the late answer's mode.
class Morvex2LateAnswerTest : public ::testing::TestWithParam<bool> {};

// Cases are named "DuringTheRead" and "AfterTheRead".
INSTANTIATE_TEST_SUITE_P(Arrivals, Morvex2LateAnswerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "DuringTheRead" : "AfterTheRead"; });

}  // namespace

TEST_P(Morvex2LateAnswerTest, AStopAfterAStatusReadIsNotSkippedOnALateAnswer) {
    StreamRig rig(morvex2Settings('G', 2));
    auto protocol = lateStopAnswer(rig);
    if (GetParam()) {
        // The streaming status is captured before the hook is set. The hook releases and drains
        // the radio inside the read, so the late answer lands mid-read, and the hook still returns
        // the captured bytes.
        const std::vector<uint8_t> streaming = rig.peer->statusCharacteristic()->value();
        rig.peer->statusCharacteristic()->onRead([&rig, streaming] {
            rig.radio->resume();
            rig.radio->drain();
            return streaming;
        });
    }
    ASSERT_TRUE(protocol->startSignal()) << "the status read shows the signal running";
    // In the AfterTheRead case this is where the late answer is delivered; in the other case the
    // radio is already drained.
    rig.radio->resume();
    rig.radio->drain();
    // Clearing the hook makes later status reads ordinary.
    rig.peer->statusCharacteristic()->onRead(nullptr);

    const size_t sent = rig.framesAfter(0).size();
    ASSERT_TRUE(protocol->powerDown());
    EXPECT_EQ(rig.peer->mode(), toByte(DevAmpStatus::PowerDown));
    // Exactly one frame, 0x01, goes out, and the peer ends in PowerDown.
    EXPECT_EQ(rig.framesAfter(sent), Frames{{0x01}});
}

// The late answer arrives while a stop the device refuses waits for its own: it names the stop's
// code and the mode asked for, but the device refused this stop and streams on.
TEST(Morvex2DeviceTest, ALateAnswerDoesNotPassForARefusedStop) {
    StreamRig rig(morvex2Settings('G', 2));
    auto protocol = lateStopAnswer(rig);
    rig.peer->setRefusal(CommandStreamPeerModel::WrongParameter);
    const size_t sent = rig.framesAfter(0).size();
    // The helper thread waits until the stop frame is out and only then resumes the radio, so the
    // late answer arrives while powerDown is still waiting for its own. It is joined before the
    // checks so the captured references stay in scope.
    std::thread release([&] {
        TestSupport::waitFor([&] { return rig.framesAfter(sent).size() == 1; });
        rig.radio->resume();
    });
    // The refusal is reported even though the late answer carries the stop's code.
    EXPECT_EQ(protocol->powerDown(), OperationResult::failed(1, "Device error: [KSP_ERROR_CMD_PARAM]"));
    release.join();
    EXPECT_EQ(rig.framesAfter(sent), Frames{{0x01}});
    // The peer never left Signal, which confirms that the late answer was not taken as this stop's
    // result.
    EXPECT_EQ(rig.peer->mode(), toByte(DevAmpStatus::Signal));
}

TEST(Morvex2DeviceTest, ReadersAndPing) {
    StreamRig rig(morvex2Settings('G', 3));
    auto device = make(rig);
    uint8_t byte = 0;
    device->readSamplingFrequency(byte);
    // Each value checked here comes from the peer's settings for model 'G', variant 3.
    EXPECT_EQ(byte, 4);
    device->readFirmwareMode(byte);
    EXPECT_EQ(byte, 1);
    device->readModelCode(byte);
    EXPECT_EQ(byte, 'G');
    device->readSamplingFrequencyFPG(byte);
    EXPECT_EQ(byte, 2);
    device->readSensorMode(byte);
    EXPECT_EQ(byte, 2);
    int32_t battery = 0;
    device->readBattPower(battery);
    EXPECT_EQ(battery, 77);
    std::string serial;
    device->readSerialNumber(serial);
    EXPECT_EQ(serial, "MX2-000007");
    VexaDevice::DeviceVersion version;
    device->readFirmwareVersion(version);
    EXPECT_EQ(version.firmwareMajor, 2u);
    EXPECT_EQ(version.modelMinor, 3);

    ASSERT_TRUE(device->ping(0x1234));
    // Only the low byte of 0x1234 reaches the peer, as 0x34 after the 0x06 code. The test polls
    // rather than reading once.
    EXPECT_TRUE(TestSupport::waitFor([&] { return rig.peer->pings() == Frames{{0x06, 0x34}}; }));
}

TEST(Morvex2DeviceTest, ChannelListsByModel) {
    StreamRig wide(morvex2Settings('0', 3));
    std::vector<VexaDevice::Sensor::EEGChannelInfo> channels;
    ASSERT_TRUE(make(wide)->readSensorChannels(channels));
    ASSERT_EQ(channels.size(), 8u);
    EXPECT_EQ(channels[0].name, "O1");
    // The id and the dataIndex differ, so neither equals the channel's place in the list.
    EXPECT_EQ(channels[0].id, 6);
    EXPECT_EQ(channels[0].dataIndex, 3);
    EXPECT_EQ(channels[7].name, "Fp1");
    EXPECT_EQ(channels[7].type, EEGChannelType::Fp1);

    StreamRig narrow(morvex2Settings('G', 2));
    ASSERT_TRUE(make(narrow)->readSensorChannels(channels));
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[0].id, 3);
    EXPECT_EQ(channels[3].type, EEGChannelType::T4);

    // A model with no named layout gets generic "Any" channels whose id is their position.
    StreamRig other(morvex2Settings('P', 1));
    ASSERT_TRUE(make(other)->readSensorChannels(channels));
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(channels[2].name, "Any");
    EXPECT_EQ(channels[2].id, 2);
}

TEST(Morvex2DeviceTest, DisconnectingAStreamingDevicePowersItDownFirst) {
    StreamRig rig(morvex2Settings('G', 2));
    auto device = make(rig);
    ASSERT_TRUE(device->execCommand(SensorCommand::StartSignal));
    ASSERT_TRUE(device->disconnect());
    // Disconnecting while streaming sends 0x01 after the 0x03 start, before the link is dropped.
    EXPECT_EQ(rig.framesAfter(2), (Frames{{0x03}, {0x01}}));
    int32_t state = 0;
    device->readState(state);
    EXPECT_EQ(state, 1);

    // Connecting again reads the device afresh.
    rig.peer->setBattery(41);
    ASSERT_TRUE(device->connect());
    int32_t battery = 0;
    device->readBattPower(battery);
    EXPECT_EQ(battery, 41);
}

// Releasing the device while it streams and a host subscriber is busy: the worker is stopped and
// joined, nothing runs on a released protocol.
TEST(Morvex2DeviceTest, ReleasedWhileStreaming) {
    StreamRig rig(morvex2Settings('f', 3));
    auto device = make(rig);
    std::atomic<int> batches{0};
    auto subscriber = std::make_shared<std::function<void(const std::vector<_SignalData>&)>>(
        [&](std::vector<_SignalData>) { ++batches; });
    // The subscriber is kept alive by its shared_ptr here, independent of the device.
    device->signalEvent().lock()->subscribe(subscriber);
    ASSERT_TRUE(device->execCommand(SensorCommand::StartSignal));
    ASSERT_TRUE(TestSupport::waitFor([&] { return batches > 2; }));
    // Releasing the device while the signal runs; any later callback would raise batches.
    device.reset();
    const int seen = batches;
    // Draining pushes out whatever the radio still holds; the count stays the same, so nothing
    // reached the subscriber after release.
    rig.radio->drain();
    EXPECT_EQ(batches, seen);
}
