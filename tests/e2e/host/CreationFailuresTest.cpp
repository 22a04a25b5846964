// Sensors that cannot be made: bad records, devices that are not there, devices that lack what
// their class needs, and families whose class the library does not have.

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "sim/peers/common/DeviceInformationPeer.hpp"
#include "sim/peers/morvex/MorvexPeer.hpp"
#include "tests/e2e/host/HostFixture.hpp"

using namespace HostTest;

namespace {

namespace Property = VexaDevice::BLE::Platform::CharacteristicProperty;
using VexaDevice::Utility::parseUuid;

struct CreationFailures : HostLibrary {
    SensorScannerWrap* scanner = nullptr;

    void SetUp() override {
        HostLibrary::SetUp();
        scanner = scanFor({SensorFamilyMorvex});
    }
    void TearDown() override {
        freeScanner(scanner);
        HostLibrary::TearDown();
    }

    void expectFailure(_SensorInfo info, uint32_t code, const char* text) {
        status = CallStatus{};
        EXPECT_EQ(createSensor(scanner, &info, &status), nullptr);
        EXPECT_EQ(status.Success, 0);
        EXPECT_EQ(status.Error, code);
        EXPECT_STREQ(status.ErrorMsg, text);
    }

    // A device that reads as `model` (its Device Information model number), so that its creation
    // gets past the identity to looking the family's characteristics up.
    std::shared_ptr<VexaSim::SimPeripheral> addIdentifiedDevice(uint64_t address, const char* model) {
        auto device = radio->addPeripheral(address, "Bare");
        VexaSim::addDeviceInformation(*device, {"BR-000001", model, "1.0.0", "1.2.3"});
        return device;
    }
    // The same with the family's `service` and no characteristics in it; the service is returned
    // for a case that puts some in.
    std::shared_ptr<VexaSim::SimService> addBareDevice(uint64_t address, const char* model,
                                                       const std::string& service) {
        return addIdentifiedDevice(address, model)->addService(parseUuid(service));
    }
    // The same with the Kestrane service of `suffix`.
    void addBareKestraneDevice(uint64_t address, const char* model, const char* suffix) {
        addBareDevice(address, model, std::string("7E400001-B534-F393-68A9-E50E24DCCA") + suffix);
    }

    // Each protocol a model byte picks looks the characteristics up itself.
    void expectEachModelFails(uint8_t family, const char* address, std::initializer_list<uint8_t> models,
                              const char* text) {
        for (uint8_t model : models) {
            SCOPED_TRACE(static_cast<int>(model));
            expectFailure(record(family, address, model), 108, text);
        }
    }
};

}  // namespace

TEST_F(CreationFailures, RecordsThatCannotNameASensor) {
    _SensorInfo info = record(SensorFamilyMorvex, "C0:FF:EE:00:00:20");
    EXPECT_EQ(createSensor(nullptr, &info, &status), nullptr);
    EXPECT_EQ(status.Error, 107u);
    EXPECT_STREQ(status.ErrorMsg, "Invalid parameters for creating a sensor");
    EXPECT_EQ(createSensor(scanner, nullptr, &status), nullptr);
    EXPECT_EQ(status.Error, 107u);
    expectFailure(record(SensorFamilyUnknown, "C0:FF:EE:00:00:20"), 107, "Invalid parameters for creating a sensor");
    expectFailure(record(SensorFamilyModelC, "C0:FF:EE:00:00:20"), 108, "Sensor unsupported");
    expectFailure(record(13, "C0:FF:EE:00:00:20"), 108, "Sensor unsupported");
    expectFailure(record(SensorFamilyMorvex, "not an address"), 109, "Sensor not founded");
}

TEST_F(CreationFailures, AnAddressWithAnEmptyOctetNamesNoDevice) {
    // Devices where an empty octet used to read as 0: the record must not reach them.
    radio->addPeripheral(0, "Zero")->addService(parseUuid("0000180A-0000-1000-8000-00805F9B34FB"));
    radio->addPeripheral(0xC0FFEE000000, "Padded")->addService(parseUuid("0000180A-0000-1000-8000-00805F9B34FB"));
    const auto start = std::chrono::steady_clock::now();
    for (const char* address : {"", "C0:FF:EE::00:00", "C0:FF:EE:00:00:", ":::::"}) {
        SCOPED_TRACE(address);
        expectFailure(record(SensorFamilyMorvex, address), 109, "Sensor not founded");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "refused at once, not after a search";
}

TEST_F(CreationFailures, AnAddressNoDeviceAnswersIsNotFound) {
    expectFailure(record(SensorFamilyMorvex, "C0:FF:EE:00:00:21"), 109, "Sensor not founded");
}

TEST_F(CreationFailures, AMissingCharacteristicNamesItselfWithCode108) {
    // Status and command are there, the data characteristic is not.
    auto service = addBareDevice(0xC0FFEE000022, "1.0", "6E400001-B534-F393-68A9-E50E24DCCA9E");
    service->addCharacteristic(parseUuid("6E400002-B534-F393-68A9-E50E24DCCA9E"), Property::Read | Property::Notify,
                               {1, 0, 80, 0});
    service->addCharacteristic(parseUuid("6E400003-B534-F393-68A9-E50E24DCCA9E"), Property::Write);
    expectFailure(record(SensorFamilyMorvex, "C0:FF:EE:00:00:22"), 108, "Data Channel cannot be null.");
}

TEST_F(CreationFailures, ServicesOfNoClassOfTheFamilyAreUnsupported) {
    auto peer = VexaSim::MorvexPeer::attach(*radio, 0xC0FFEE000023);
    // A Morvex device asked for as a MorvexBlack one.
    expectFailure(record(SensorFamilyMorvexBlack, "C0:FF:EE:00:00:23", 1), 108, "Sensor unsupported");
}

TEST_F(CreationFailures, AVondraServiceWithoutItsCharacteristics) {
    addBareKestraneDevice(0xC0FFEE000024, "73.0", "96");
    expectFailure(record(SensorFamilyVondra, "C0:FF:EE:00:00:24"), 108,
                  "Cannot create Vondra BLE Device: Status Channel cannot be null.");
    // The second generation's own protocol (4) and the one of its older models (2).
    expectEachModelFails(SensorFamilyVondra2, "C0:FF:EE:00:00:24", {2, 4}, "Status Channel cannot be null.");
}

TEST_F(CreationFailures, ATesselServiceWithoutItsCharacteristics) {
    auto tessel = radio->addPeripheral(0xC0FFEE000025, "Tessel");
    tessel->addService(parseUuid("3D2F0001-D6B9-11E4-88CF-0002A5D5C51B"));
    // Any accepted family reaches the Tessel class through its services.
    expectFailure(record(SensorFamilyLorrel, "C0:FF:EE:00:00:25"), 108, "Rx Channel cannot be null.");
}

TEST_F(CreationFailures, ADravikWithoutItsServicesNamesWhatIsMissing) {
    // The battery is there; the amplifier service is empty and the file-system one absent.
    auto device = addIdentifiedDevice(0xC0FFEE000026, "100.1");
    device->addService(parseUuid("0000180F-0000-1000-8000-00805F9B34FB"))
        ->addCharacteristic(parseUuid("00002A19-0000-1000-8000-00805F9B34FB"), Property::Read | Property::Notify, {90});
    device->addService(parseUuid("7E400001-B534-F393-68A9-E50E24DC7297"));
    expectFailure(record(SensorFamilyDravik, "C0:FF:EE:00:00:26"), 108, "ACS Status Channel cannot be null.");
}

TEST_F(CreationFailures, ALorrelServiceWithoutItsCharacteristics) {
    addBareKestraneDevice(0xC0FFEE000027, "80.1", "95");
    expectEachModelFails(SensorFamilyLorrel, "C0:FF:EE:00:00:27", {0, 3, 5},
                         "Cannot create Lorrel BLE Device: Status Channel cannot be null.");
}

TEST_F(CreationFailures, AMorvexBlackServiceWithoutItsCharacteristics) {
    addBareKestraneDevice(0xC0FFEE000028, "71.0", "90");
    expectEachModelFails(SensorFamilyMorvexBlack, "C0:FF:EE:00:00:28", {0, 1, 2}, "Status Channel cannot be null.");
}

// A Device Information service with nothing to read: the Dravik protocol and the command-and-
// stream one (Morvex2's, each Wrenlet protocol a model picks) refuse the device before they
// look anything else up.
TEST_F(CreationFailures, AnEmptyDeviceInformationServiceIsRefused) {
    struct Unread {
        uint8_t family;
        uint8_t model;
        std::string service;
        const char* text;
    };
    const std::string kestrane = "7E400001-B534-F393-68A9-E50E24DCCA";
    const char* const refused = "DeviceInfo Service cannot be empty.";
    const Unread cases[] = {
        {SensorFamilyDravik, 0, "7E400001-B534-F393-68A9-E50E24DC7297", refused},
        {SensorFamilyMorvex2, 0, kestrane + "97", refused},
        {SensorFamilyMorvexBlack, 1, kestrane + "90", refused},
        {SensorFamilyMorvexBlack, 2, kestrane + "90", refused},
        {SensorFamilyLorrel, 3, kestrane + "95",
         "Cannot create Lorrel BLE Device: DeviceInfo Service cannot be empty."},
        {SensorFamilyLorrel, 5, kestrane + "95",
         "Cannot create Lorrel BLE Device: DeviceInfo Service cannot be empty."},
        {SensorFamilyVondra2, 2, kestrane + "96", refused},
    };
    uint8_t last = 0x30;
    for (const Unread& unread : cases) {
        SCOPED_TRACE(unread.service + " model " + std::to_string(unread.model));
        auto device = radio->addPeripheral(0xC0FFEE000000 | last, "Unread");
        device->addService(parseUuid("0000180A-0000-1000-8000-00805F9B34FB"));
        device->addService(parseUuid(unread.service));
        char address[18];
        std::snprintf(address, sizeof(address), "C0:FF:EE:00:00:%02X", last++);
        expectFailure(record(unread.family, address, unread.model), 108, unread.text);
    }
}

// Each service the Morvex2 class is made for, with the model it names.
TEST_F(CreationFailures, AMorvex2ServiceWithoutItsCharacteristics) {
    addBareKestraneDevice(0xC0FFEE000029, "48.3", "97");
    addBareKestraneDevice(0xC0FFEE00002A, "102.2", "98");
    addBareKestraneDevice(0xC0FFEE00002B, "71.3", "99");
    expectFailure(record(SensorFamilyMorvex2, "C0:FF:EE:00:00:29"), 108, "Status Channel cannot be null.");
    expectFailure(record(SensorFamilyMorvex2F, "C0:FF:EE:00:00:2A"), 108, "Status Channel cannot be null.");
    expectFailure(record(SensorFamilyMorvexBlack, "C0:FF:EE:00:00:2B"), 108, "Status Channel cannot be null.");
}
