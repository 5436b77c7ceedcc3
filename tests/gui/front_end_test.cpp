// SPDX-License-Identifier: MIT
// The program with its window, run as the operator runs it (on Qt's offscreen
// platform): it starts at the first showing, runs, and shuts down in order.
#define QT_NO_KEYWORDS

#include "tests/gui/gui_rig.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

// Fontconfig keeps a cache it never frees once the one application of this
// binary has loaded fonts; that is the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace skerry::test {
namespace {

TEST(FrontEndTest, WindowedRunStartsRunsAndEndsWithExitCodeZero) {
    TestApp();
    QTemporaryDir dir;
    const QString eeprom = dir.filePath(QStringLiteral("AT24C16.DAT"));
    QProcess sim;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":offscreen")); // a display "exists"
    // The window keeps its state in the user's configuration folder: a scratch one here.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    sim.setProcessEnvironment(env);
    sim.setWorkingDirectory(dir.path());
    // The operator's panel settings are applied before the start, and the run
    // length closes the window, which must stop everything and return 0.
    sim.start(QStringLiteral(SKERRY_BINARY),
              {QStringLiteral("--port"), QStringLiteral("none"), QStringLiteral("--speed"),
               QStringLiteral("max"), QStringLiteral("--run-for"), QStringLiteral("10s"),
               QStringLiteral("--eeprom"), eeprom, QStringLiteral("--panel"),
               QStringLiteral("1263=1")});
    ASSERT_TRUE(sim.waitForFinished(60000)) << "the window did not close at the run's end";
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0) << sim.readAllStandardError().toStdString();
    // Opened at creation: a missing image is made, 2048 bytes.
    EXPECT_EQ(QFileInfo(eeprom).size(), 2048);
}

} // namespace
} // namespace skerry::test
