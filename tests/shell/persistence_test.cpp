// SPDX-License-Identifier: MIT
#include "host/devices/eeprom_file.h"
#include "host/notify/notifier.h"
#include "host/panel/panel_model.h"
#include "host/station/sim_host.h"
#include "kernel/station.h"
#include "tests/support/recording_host.h"
#include "tests/support/sim_rig.h"
#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace skerry {
namespace {

using test::StationFixture;

// Every byte distinct from its neighbours and none zero, reserved ones included.
void FillPattern(StationConfig& config, uint8_t seed) {
    uint8_t* bytes = config.Bytes();
    for (size_t i = 0; i < STATION_CONFIG_SIZE; ++i) {
        bytes[i] = static_cast<uint8_t>(((i * 37 + seed) % 255) + 1);
    }
}

std::vector<uint8_t> ConfigBytes(const StationConfig& config) {
    return {config.Bytes(), config.Bytes() + STATION_CONFIG_SIZE};
}

// Dispatches until the task has gone back to rest; returns the number of runs.
int RunUntilRest(Station& st, uint8_t id, int limit = 10000) {
    int runs = 0;
    while (st.tasks.slots[id].state == READY && runs < limit) {
        TaskDispatch(st);
        ++runs;
    }
    return runs;
}

void Start(Station& st, uint8_t id) {
    TaskPost(st, id, 0, 0, 0);
    TaskMakeReady(st, id);
}

class PersistenceTest : public ::testing::Test {
protected:
    StationFixture f;
    Station& st = f.st;
    test::RecordingHost& host = f.host;
};

TEST_F(PersistenceTest, SaveThenLoadReproducesEveryByte) {
    host.eeprom.fill(0xEE);
    FillPattern(st.config, 5);
    const std::vector<uint8_t> saved = ConfigBytes(st.config);

    Start(st, TASK_CONFIG_SAVE);
    EXPECT_EQ(RunUntilRest(st, TASK_CONFIG_SAVE), 1008);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), host.eeprom.begin()));
    EXPECT_TRUE(std::all_of(host.eeprom.begin() + 1008, host.eeprom.end(), [](uint8_t b) {
        return b == 0xEE;
    })) << "a save writes the configuration block only";

    std::fill_n(st.config.Bytes(), STATION_CONFIG_SIZE, uint8_t{0});
    Start(st, TASK_CONFIG_LOAD);
    EXPECT_EQ(RunUntilRest(st, TASK_CONFIG_LOAD), 1008);
    EXPECT_EQ(ConfigBytes(st.config), saved);
    EXPECT_EQ(st.tasks.slots[TASK_CONFIG_LOAD].msgWord, 0);
}

TEST_F(PersistenceTest, LoadShowsThePanelOnlyAfterItsLastByte) {
    FillPattern(st.config, 9);
    std::copy_n(st.config.Bytes(), STATION_CONFIG_SIZE, host.eeprom.begin());
    std::fill_n(st.config.Bytes(), STATION_CONFIG_SIZE, uint8_t{0});
    host.panelCalls.clear();

    Start(st, TASK_CONFIG_LOAD);
    for (int run = 0; run < 1007; ++run) {
        TaskDispatch(st);
    }
    EXPECT_TRUE(host.panelCalls.empty());
    EXPECT_EQ(st.tasks.slots[TASK_CONFIG_LOAD].state, READY);

    TaskDispatch(st);
    EXPECT_NE(st.tasks.slots[TASK_CONFIG_LOAD].state, READY);
    EXPECT_EQ(host.panelCalls, (std::vector<std::string>{"ShowReferencePosition", "ShowSchedule"}));
}

TEST_F(PersistenceTest, ClearZeroesTheWholeDeviceAndALoadThenGivesZeros) {
    host.eeprom.fill(0xA5);
    Start(st, TASK_EEPROM_CLEAR);
    EXPECT_EQ(RunUntilRest(st, TASK_EEPROM_CLEAR), 2048);
    EXPECT_TRUE(
        std::all_of(host.eeprom.begin(), host.eeprom.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(st.tasks.slots[TASK_EEPROM_CLEAR].msgWord, 0);

    FillPattern(st.config, 1);
    Start(st, TASK_CONFIG_LOAD);
    RunUntilRest(st, TASK_CONFIG_LOAD);
    EXPECT_EQ(ConfigBytes(st.config), std::vector<uint8_t>(STATION_CONFIG_SIZE, 0));
}

TEST_F(PersistenceTest, SecondSaveRestartsAtAddressZero) {
    FillPattern(st.config, 2);
    Start(st, TASK_CONFIG_SAVE);
    for (int run = 0; run < 500; ++run) {
        TaskDispatch(st);
    }
    // Changes to bytes already written reach the device only through the restart.
    st.config.mmsi = 0x01020304;
    st.config.reserved1007 = 0x77;
    Start(st, TASK_CONFIG_SAVE);
    EXPECT_EQ(RunUntilRest(st, TASK_CONFIG_SAVE), 1008);
    EXPECT_TRUE(std::equal(st.config.Bytes(), st.config.Bytes() + STATION_CONFIG_SIZE,
                           host.eeprom.begin()));
    EXPECT_EQ(host.eeprom[8], 0x04);
    EXPECT_EQ(host.eeprom[1007], 0x77);
}

TEST_F(PersistenceTest, WritingTasksWaitWhileTheDeviceIsBusy) {
    for (const uint8_t id : {TASK_CONFIG_SAVE, TASK_EEPROM_CLEAR}) {
        SCOPED_TRACE(static_cast<int>(id));
        host.eeprom.fill(0xC3);
        st.config.reserved0 = {0x11, 0x22, 0x33, 0x44};
        host.eepromReady = false;
        Start(st, id);
        for (int run = 0; run < 50; ++run) {
            TaskDispatch(st);
        }
        EXPECT_EQ(st.tasks.slots[id].state, READY);
        EXPECT_EQ(st.tasks.slots[id].msgWord, 0);
        EXPECT_EQ(host.eeprom[0], 0xC3);

        host.eepromReady = true;
        TaskDispatch(st);
        EXPECT_EQ(host.eeprom[0], id == TASK_CONFIG_SAVE ? 0x11 : 0x00);
        EXPECT_EQ(host.eeprom[1], 0xC3);
        RunUntilRest(st, id);
    }
}

TEST_F(PersistenceTest, CounterPostedBeyondTheBlockEndsTheTaskWithoutAccess) {
    struct Case {
        uint8_t id;
        uint16_t word;
    };
    const Case cases[] = {
        {TASK_CONFIG_SAVE, 1008},  {TASK_CONFIG_LOAD, 1008}, {TASK_EEPROM_CLEAR, 2048},
        {TASK_CONFIG_SAVE, 65535}, {TASK_CONFIG_LOAD, 4000}, {TASK_EEPROM_CLEAR, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.id} << " word " << c.word);
        host.eeprom.fill(0x5A);
        FillPattern(st.config, 3);
        const std::vector<uint8_t> before = ConfigBytes(st.config);
        host.panelCalls.clear();

        TaskPost(st, c.id, 0, c.word, 0);
        TaskMakeReady(st, c.id);
        EXPECT_EQ(RunUntilRest(st, c.id), 1);
        EXPECT_EQ(ConfigBytes(st.config), before);
        EXPECT_TRUE(std::all_of(host.eeprom.begin(), host.eeprom.end(),
                                [](uint8_t b) { return b == 0x5A; }));
        EXPECT_TRUE(host.panelCalls.empty());
    }
}

// The simulator's own host in front of a real image file.
class FilePersistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig.dir.ok());
        ASSERT_TRUE(eeprom.IsOpen());
        FirmwareStart(st);
    }

    std::vector<uint8_t> OnDisk() const {
        std::ifstream in(image, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    test::SimRig rig;
    const std::filesystem::path& image = rig.imagePath;
    StderrNotifier& notifier = rig.notifier;
    EepromFile& eeprom = rig.eeprom;
    PanelModel& panel = rig.panel;
    SimHost& host = rig.host;
    Station& st = rig.st;
};

TEST_F(FilePersistenceTest, SaveIsOnDiskAsSoonAsItsLastRunIsDone) {
    FillPattern(st.config, 7);
    const std::vector<uint8_t> saved = ConfigBytes(st.config);
    Start(st, TASK_CONFIG_SAVE);
    for (int run = 0; run < 1007; ++run) {
        TaskDispatch(st);
    }
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0)) << "nothing of a save before its end";
    TaskDispatch(st);

    const std::vector<uint8_t> disk = OnDisk(); // the file is still open
    ASSERT_EQ(disk.size(), EEPROM_SIZE);
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), disk.begin()));
    EXPECT_TRUE(std::all_of(disk.begin() + 1008, disk.end(), [](uint8_t b) { return b == 0; }));
}

// A second save posted while one runs restarts it; the file gets only the
// finished one, and a load meanwhile reads the bytes written so far.
TEST_F(FilePersistenceTest, ARestartedSaveReachesTheFileOnlyAtItsEnd) {
    FillPattern(st.config, 3);
    Start(st, TASK_CONFIG_SAVE);
    for (int run = 0; run < 500; ++run) {
        TaskDispatch(st);
    }
    EXPECT_EQ(host.EepromReadByte(161, 1, 0xF3), st.config.Bytes()[499]);
    st.config.mmsi = 0x0A0B0C0D;
    Start(st, TASK_CONFIG_SAVE);
    for (int run = 0; run < 1000; ++run) {
        TaskDispatch(st);
    }
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0));
    RunUntilRest(st, TASK_CONFIG_SAVE);
    const std::vector<uint8_t> disk = OnDisk();
    EXPECT_TRUE(
        std::equal(st.config.Bytes(), st.config.Bytes() + STATION_CONFIG_SIZE, disk.begin()));
}

// Once the stop has begun, a save that has not written its first byte waits
// (the device reports busy) instead of beginning and being cut short.
TEST_F(FilePersistenceTest, AfterTheStopHasBegunASaveDoesNotBegin) {
    EXPECT_TRUE(eeprom.FinishSaves(std::chrono::milliseconds(0)));
    FillPattern(st.config, 4);
    Start(st, TASK_CONFIG_SAVE);
    for (int run = 0; run < 2000; ++run) {
        TaskDispatch(st);
    }
    EXPECT_EQ(st.tasks.slots[TASK_CONFIG_SAVE].state, READY);
    EXPECT_EQ(st.tasks.slots[TASK_CONFIG_SAVE].msgWord, 0);
    eeprom.EepromClose();
    EXPECT_EQ(OnDisk(), std::vector<uint8_t>(EEPROM_SIZE, 0));
}

TEST_F(FilePersistenceTest, ALaterRunLoadsWhatWasSaved) {
    FillPattern(st.config, 11);
    const std::vector<uint8_t> saved = ConfigBytes(st.config);
    Start(st, TASK_CONFIG_SAVE);
    RunUntilRest(st, TASK_CONFIG_SAVE);
    eeprom.EepromClose();

    EepromFile reopened(notifier);
    reopened.EepromOpen(image);
    PanelModel panel2;
    SimHost host2{panel2, reopened};
    Station next{host2};
    FirmwareStart(next);
    Start(next, TASK_CONFIG_LOAD);
    EXPECT_EQ(RunUntilRest(next, TASK_CONFIG_LOAD), 1008);
    EXPECT_EQ(ConfigBytes(next.config), saved);
}

} // namespace
} // namespace skerry
