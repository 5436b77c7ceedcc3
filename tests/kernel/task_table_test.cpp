#include "tests/support/station_fixture.h"

#include <gtest/gtest.h>

namespace skerry::test {
namespace {

TEST(TaskTable, OnlyTasks7And15ArmedAfterStartUp) {
    StationFixture f;
    for (uint8_t id = 0; id < TASK_SLOT_COUNT; ++id) {
        const bool expected = id == TASK_OFF_POSITION || id == TASK_SPARE;
        EXPECT_EQ(f.st.tasks.slots[id].armed != 0, expected) << "task " << int(id);
    }
}

} // namespace
} // namespace skerry::test
