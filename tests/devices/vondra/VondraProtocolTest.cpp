// Both Vondra protocols against the emulated headset: start-up, amplifier settings, mode
// commands and the records they stream.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

#include "sdk/core/RtException.hpp"
#include "sdk/devices/vondra/Vondra2BLEProtocol.hpp"
#include "sdk/devices/vondra/VondraBLEProtocol.hpp"
#include "sim/peers/vondra/VondraPeer.hpp"
#include "tests/devices/kestrane/SlowAnswers.hpp"
#include "tests/devices/kestrane/StreamRig.hpp"

using namespace VexaDevice::Vondra;
using namespace KestraneTest;
using VexaDevice::OperationResult;
using VexaDevice::Devices::ProtocolTiming;
using VexaDevice::Vondra2::makeVondra2BLEProtocol;
using VexaSim::CommandStreamPeerModel;
using VexaSim::CommandStreamPeerSettings;
using VexaSim::VondraPeerGeneration;
using VexaSim::vondraSettings;

namespace {

// Expected resistance for channels 1 and 3 in both record tests.
constexpr double Infinity = std::numeric_limits<double>::infinity();
// Amplifier frame that start-up sends to each generation, 23 bytes for seven channels and 14 for
// four. The read-back test expects the same bytes when the default record is written again.
const std::vector<uint8_t> FirstDefaults{0x08, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1};
const std::vector<uint8_t> SecondDefaults{0x08, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1};

// Expected volts: count × reference / (8388607 × gain), with gain factor 6 by default.
// Seven-channel records use reference 4.5, four-channel records use 2.4 as a float. Example:
// 8388607 at 4.5 gives 0.75 V at factor 6 and 0.375 V at factor 12.
double volts(uint32_t channel, uint32_t record, double reference, double gain = 6.0) {
    return CommandStreamPeerModel::signalCount(channel, record) * reference / (8388607.0 * gain);
}

// Opens the rig's device, reads its device information and passes both to the factory of the
// chosen generation. Start-up runs inside the factory, so its frames are present as soon as this
// returns.
std::shared_ptr<VondraProtocolBase> makeProtocol(VondraPeerGeneration generation, StreamRig& rig,
                                                 const ProtocolTiming& timing) {
    auto device = rig.open();
    auto information = StreamRig::deviceInformation(*device);
    if (generation == VondraPeerGeneration::First) return makeVondraBLEProtocol(device, information, timing);
    return makeVondra2BLEProtocol(device, information, timing);
}

// Fixture parameterised by generation. settings(), defaults() and make() all follow GetParam().
class VondraProtocolTest : public ::testing::TestWithParam<VondraPeerGeneration> {
protected:
    bool first() const { return GetParam() == VondraPeerGeneration::First; }
    CommandStreamPeerSettings settings() const { return vondraSettings(GetParam()); }
    const std::vector<uint8_t>& defaults() const { return first() ? FirstDefaults : SecondDefaults; }

    std::shared_ptr<VondraProtocolBase> make(StreamRig& rig, const ProtocolTiming& timing = fastProtocol()) {
        return makeProtocol(GetParam(), rig, timing);
    }
};

// Suffix for instance names, shared by both suites so the names read SevenChannels or
// FourChannels.
std::string generationName(VondraPeerGeneration generation) {
    return generation == VondraPeerGeneration::First ? "SevenChannels" : "FourChannels";
}

const auto Generations = ::testing::Values(VondraPeerGeneration::First, VondraPeerGeneration::Second);

INSTANTIATE_TEST_SUITE_P(Generations, VondraProtocolTest, Generations,
                         [](const auto& info) { return generationName(info.param); });

// Both generations announce their status as each frame arrives, before carrying it out.
class VondraSlowAnswers : public ::testing::TestWithParam<std::tuple<VondraPeerGeneration, SlowAnswer>> {};

// Both generations crossed with three slow-answer kinds make six instances, each named by
// generation and kind.
INSTANTIATE_TEST_SUITE_P(
    Generations, VondraSlowAnswers,
    ::testing::Combine(Generations, ::testing::Values(SlowAnswer::Ignored, SlowAnswer::Refused, SlowAnswer::Skipped)),
    [](const auto& info) { return generationName(std::get<0>(info.param)) + slowAnswerName(std::get<1>(info.param)); });

}  // namespace

TEST_P(VondraProtocolTest, StartUpSendsTheDefaultAmplifierToAnIdleDevice) {
    StreamRig rig(settings());
    auto protocol = make(rig);
    // An idle device receives only the defaults frame at start-up.
    EXPECT_EQ(rig.peer->commandFrames(), Frames{defaults()});
    VondraAmplifierParam amplifier;
    ASSERT_TRUE(protocol->amplifierParam(amplifier));
    EXPECT_EQ(amplifier, defaultAmplifier(first() ? VondraGeneration::First : VondraGeneration::Second));
    // The mode, battery, frequencies and identity come from vondraSettings for the chosen
    // generation.
    EXPECT_EQ(protocol->ampMode(), 2);
    EXPECT_EQ(protocol->battPower(), 77);
    EXPECT_EQ(protocol->samplingFrequency(), 4);
    EXPECT_EQ(protocol->samplingFrequencyResist(), 0);
    EXPECT_EQ(protocol->serialNumber(), first() ? "VN-000007" : "VN2-000011");
    EXPECT_EQ(protocol->deviceVersion().firmwarePatch, 5u);
    EXPECT_EQ(protocol->modelCode(), 'I');
}

TEST_P(VondraProtocolTest, AMeasuringDeviceIsPoweredDownBeforeTheDefaultsGoOut) {
    CommandStreamPeerSettings busy = settings();
    busy.mode = 4;
    StreamRig rig(busy);
    auto protocol = make(rig);
    // A device in mode 4 first receives {0x01} and then the defaults, and afterwards reports mode
    // 1.
    EXPECT_EQ(rig.peer->commandFrames(), (Frames{{0x01}, defaults()}));
    EXPECT_EQ(protocol->ampMode(), 1);
}

TEST_P(VondraProtocolTest, OnlyADeviceAtRestThatRefusesTheDefaultsFailsTheStartUp) {
    {
        StreamRig rig(settings());
        // An idle device that refuses the 0x08 frame makes construction throw.
        rig.peer->setRefusal(CommandStreamPeerModel::WrongParameter, 0x08);
        try {
            make(rig);
            FAIL() << "an idle device refused the defaults";
        } catch (const VexaDevice::Utility::rt_exception& e) {
            EXPECT_STREQ(e.what(), "Failed to set the amplifier parameters");
        }
    }
    // A device that goes on measuring (it refuses the power-down too) is left as it is.
    CommandStreamPeerSettings busy = settings();
    busy.mode = 3;
    StreamRig rig(busy);
    // A device that refuses the power-down still receives the defaults frame. Start-up succeeds,
    // and the device stays in mode 3.
    rig.peer->setRefusal(3);
    auto protocol = make(rig);
    EXPECT_EQ(rig.peer->commandFrames(), (Frames{{0x01}, defaults()}));
    EXPECT_EQ(protocol->ampMode(), 3);
}

TEST_P(VondraProtocolTest, TheDevicesAnswerToASettingIsTheResult) {
    StreamRig rig(settings());
    auto protocol = make(rig);
    const auto generation = first() ? VondraGeneration::First : VondraGeneration::Second;
    VondraAmplifierParam setting = defaultAmplifier(generation);
    setting.gain[0] = 6;
    setting.resistUse[1] = 0;

    // The device refuses: the result carries its code 1, and amplifierParam still returns the
    // defaults.
    rig.peer->setRefusal(CommandStreamPeerModel::WrongParameter, 0x08);
    EXPECT_EQ(protocol->setAmplifierParam(setting), OperationResult::failed(1, "Device error: [KSP_ERROR_CMD_PARAM]"));
    VondraAmplifierParam kept;
    protocol->amplifierParam(kept);
    EXPECT_EQ(kept, defaultAmplifier(generation)) << "a refused setting is not kept";

    rig.peer->setRefusal(0);
    // Accepted: the peer holds exactly the frame that amplifierFrame builds, and the record read
    // back equals the setting.
    EXPECT_TRUE(protocol->setAmplifierParam(setting));
    EXPECT_EQ(rig.peer->amplifierFrame(), amplifierFrame(generation, setting));
    EXPECT_EQ(rig.peer->amplifierFrame()[2], 5) << "gain index 6 goes out as code 5";
    protocol->amplifierParam(kept);
    EXPECT_EQ(kept, setting);

    // Current 3 is rejected with 517 and the frame count does not change.
    setting.current = 3;
    const size_t sent = rig.peer->commandFrames().size();
    EXPECT_EQ(protocol->setAmplifierParam(setting),
              OperationResult::failed(517, "The specified Current value is not supported"));
    EXPECT_EQ(rig.peer->commandFrames().size(), sent) << "nothing goes out for a value the amplifier cannot take";
}

TEST_P(VondraProtocolTest, AByteOutsideItsTableSendsNothingAndTheRecordReadBackIsTaken) {
    StreamRig rig(settings());
    auto protocol = make(rig);
    const auto generation = first() ? VondraGeneration::First : VondraGeneration::Second;
    VondraAmplifierParam bad = defaultAmplifier(generation);
    // Out-of-table bytes are rejected with 517 and the field named, Flag for resistUse and Mode
    // for signalUse. Neither one sends a frame.
    bad.resistUse[0] = 0xFF;
    const size_t sent = rig.peer->commandFrames().size();
    EXPECT_EQ(protocol->setAmplifierParam(bad),
              OperationResult::failed(517, "The specified Flag value is not supported"));
    bad = defaultAmplifier(generation);
    bad.signalUse[20] = 2;
    EXPECT_EQ(protocol->setAmplifierParam(bad),
              OperationResult::failed(517, "The specified Mode value is not supported"));
    EXPECT_EQ(rig.peer->commandFrames().size(), sent);

    VondraAmplifierParam kept;
    ASSERT_TRUE(protocol->amplifierParam(kept));
    EXPECT_EQ(kept, defaultAmplifier(generation));
    // Writing back the record read from the protocol produces exactly the defaults frame.
    ASSERT_TRUE(protocol->setAmplifierParam(kept));
    EXPECT_EQ(rig.peer->amplifierFrame(), defaults());
}

TEST_P(VondraProtocolTest, ModeCommandsAndThePing) {
    StreamRig rig(settings());
    auto protocol = make(rig, KestraneTest::lostReplyProtocol());
    const size_t start = rig.peer->commandFrames().size();
    // The second startSignal sends nothing. Each of the other calls sends one single-byte frame,
    // and the sequence ends with the peer in mode 1.
    EXPECT_TRUE(protocol->startSignal());
    EXPECT_TRUE(protocol->startSignal()) << "already measuring the signal";
    EXPECT_TRUE(protocol->startSignalAndResist());
    EXPECT_TRUE(protocol->startResist());
    EXPECT_TRUE(protocol->setIdle());
    EXPECT_TRUE(protocol->powerDown());
    EXPECT_EQ(rig.framesAfter(start), (Frames{{0x03}, {0x07}, {0x04}, {0x02}, {0x01}}));
    EXPECT_EQ(rig.peer->mode(), 1);

    // Only the low byte of 0x12A goes out, giving {0x06, 0x2A}.
    EXPECT_TRUE(protocol->ping(0x12A));
    EXPECT_EQ(rig.peer->pings(), (Frames{{0x06, 0x2A}}));

    // With lostReplyProtocol timing, a silent peer makes setIdle fail with 513.
    rig.peer->setSilent(true);
    EXPECT_EQ(protocol->setIdle(), OperationResult::failed(513, "Device error: [ERR_DATA_SEND]"));
}

TEST_P(VondraSlowAnswers, ALateAnswerPassesForNoLaterCommand) {
    const auto [generation, staged] = GetParam();
    StreamRig rig(vondraSettings(generation));
    auto protocol = makeProtocol(generation, rig, lostReplyProtocol());
    // Runs the shared slow-answer check for the staged kind with count 3 on this generation's
    // protocol.
    expectSlowAnswersAnswerNothingLater(staged, *rig.radio, *rig.peer, *protocol, 3);
}

TEST(VondraProtocol, SevenChannelRecordsInVoltsAndOhms) {
    StreamRig rig(vondraSettings(VondraPeerGeneration::First));
    auto device = rig.open();
    auto protocol = makeVondraBLEProtocol(device, StreamRig::deviceInformation(*device), fastProtocol());
    Recorder<std::vector<_VondraSignalData>> signal(protocol->signalEvent());
    Recorder<std::vector<_VondraResistData>> resist(protocol->resistEvent());

    VondraAmplifierParam setting = defaultAmplifier(VondraGeneration::First);
    setting.gain[6] = 6;  // factor 12
    ASSERT_TRUE(protocol->setAmplifierParam(setting));
    ASSERT_TRUE(protocol->startSignalAndResist());
    ASSERT_TRUE(signal.atLeast(5));
    ASSERT_TRUE(resist.atLeast(2));
    ASSERT_TRUE(protocol->powerDown());

    for (const auto& record : signal.records()) {
        // Channels 0 to 5 are at factor 6 and channel 6 at factor 12 after gain[6] = 6. Markers
        // follow markerOf for each record number.
        for (uint32_t ch = 0; ch < 6; ++ch) EXPECT_DOUBLE_EQ(record.Samples[ch], volts(ch, record.PackNum, 4.5)) << ch;
        EXPECT_DOUBLE_EQ(record.Samples[6], volts(6, record.PackNum, 4.5, 12.0));
        EXPECT_EQ(record.Marker, CommandStreamPeerModel::markerOf(record.PackNum));
    }
    // Every resistance record must equal these seven values exactly, infinities included.
    const std::array<double, 7> ohms{50000, Infinity, 150000, Infinity, 4000000, 70000, 80000};
    for (const auto& record : resist.records()) EXPECT_EQ(record.Values, ohms);
}

TEST(VondraProtocol, FourChannelRecordsAreKestraneRecords) {
    StreamRig rig(vondraSettings(VondraPeerGeneration::Second));
    auto device = rig.open();
    auto protocol = makeVondra2BLEProtocol(device, StreamRig::deviceInformation(*device), fastProtocol());
    Recorder<std::vector<VexaDevice::Kestrane::_SignalData>> signal(protocol->signalEvent());
    Recorder<std::vector<VexaDevice::Kestrane::_ResistData>> resist(protocol->resistEvent());

    ASSERT_TRUE(protocol->startSignal());
    ASSERT_TRUE(signal.atLeast(3));
    ASSERT_TRUE(protocol->startResist());
    ASSERT_TRUE(resist.atLeast(2));
    ASSERT_TRUE(protocol->setIdle());

    // Four-channel samples use 2.4 rounded to float as the reference, with the default factor 6.
    const double reference = static_cast<double>(2.4f);
    for (const auto& record : signal.records()) {
        ASSERT_EQ(record.Samples.size(), 4u);
        for (uint32_t ch = 0; ch < 4; ++ch)
            EXPECT_DOUBLE_EQ(record.Samples[ch], volts(ch, record.PackNum, reference)) << ch;
    }
    for (const auto& record : resist.records())
        EXPECT_EQ(record.Samples, (std::vector<double>{50000, Infinity, 150000, Infinity}));
}

TEST(VondraProtocol, AForeignDeviceIsRefusedWithTheIdentityTexts) {
    CommandStreamPeerSettings foreign = vondraSettings(VondraPeerGeneration::First);
    // The first factory refuses a model number from another family. The second factory, given
    // empty information, refuses with its own message. Neither one sends a command frame.
    foreign.information.modelNumber = "80.1";
    StreamRig rig(foreign);
    auto device = rig.open();
    try {
        makeVondraBLEProtocol(device, StreamRig::deviceInformation(*device), fastProtocol());
        FAIL();
    } catch (const VexaDevice::Utility::rt_exception& e) {
        EXPECT_STREQ(e.what(), "Device unsupported. Failed recognized the device Family");
    }
    try {
        makeVondra2BLEProtocol(device, {}, fastProtocol());
        FAIL();
    } catch (const VexaDevice::Utility::rt_exception& e) {
        EXPECT_STREQ(e.what(), "DeviceInfo Service cannot be empty.");
    }
    EXPECT_TRUE(rig.peer->commandFrames().empty());
}
