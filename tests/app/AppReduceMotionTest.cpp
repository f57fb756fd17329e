#include "WiredApp.h"
#include "app/wiring/AppWiringReduceMotion.h"
#include "foundation/Clock.h"
#include "support/TestSupport.h"
#include "ui/kit/Motion.h"
#include "ui/overlays/QLabRunningCuesWidgetView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace AppReduceMotionTest_cpp {

using namespace corvallet;

namespace {

// GSettings' key file in this test's configuration folder.
void writeAnimationSwitch(bool enabled)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                           + QStringLiteral("/glib-2.0/settings");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/keyfile"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArrayLiteral("[org/gnome/desktop/interface]\nenable-animations=")
               + (enabled ? QByteArrayLiteral("true\n") : QByteArrayLiteral("false\n")));
}

}  // namespace

// The wiring step reads the desktop's animation switch off the main thread
// into the kit's Motion, which the running cues follow; coming back to the
// application reads it again.
TEST(AppReduceMotion, TheDesktopsAnimationSwitchReachesTheKitAndTheRunningCues)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()
        || !QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml")))
        CORVALLET_MISSING() << "gsettings or the GNOME desktop schemas are not installed";
    qputenv("GSETTINGS_BACKEND", "keyfile");
    writeAnimationSwitch(false);
    {
        test::WiredApp app;
        ASSERT_TRUE(test::waitUntil([] { return Motion::reduceMotion(); }, std::chrono::seconds(30)));
        ManualScheduler scheduler;
        QLabRunningCuesWidgetView runningCues(false, scheduler, [] { return QDateTime::currentDateTimeUtc(); });
        EXPECT_TRUE(runningCues.reduceMotion());
        runningCues.setReduceMotion(false);  // a host's own choice stands
        EXPECT_FALSE(runningCues.reduceMotion());

        writeAnimationSwitch(true);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        ASSERT_TRUE(test::waitUntil([] { return !Motion::reduceMotion(); }, std::chrono::seconds(30)));
    }
    qunsetenv("GSETTINGS_BACKEND");
    Motion::setReduceMotion(false);
}

// The application's first activation comes as its launch reading is still
// under way: that reading answers for it and no second child runs. An
// activation once it answered reads again.
TEST(AppReduceMotion, AnActivationWhileAReadingIsUnderWayStartsNoSecondOne)
{
    const QString folder = test::makeTempDir(QStringLiteral("motion"));
    const QString runs = folder + QStringLiteral("/runs");
    const QString gate = folder + QStringLiteral("/gate");
    // The desktop's settings tool: each run says so, then answers "false"
    // (animations off) once the test opens the gate.
    const QString program = folder + QStringLiteral("/settings-tool");
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho run >> '" + runs.toUtf8() + "'\nwhile [ ! -e '" + gate.toUtf8()
                     + "' ]; do sleep 0.01; done\necho false\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
    }
    const auto runCount = [&runs] {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    DesktopMotionPreference::Options options;
    options.program = program;
    options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    options.environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), folder + QStringLiteral("/xdg"));
    Motion::setReduceMotion(false);
    QObject context;
    wireReduceMotion(&context, options);
    ASSERT_TRUE(test::waitUntil([&] { return runCount() == 1; }, std::chrono::seconds(30)));
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::waitUntil([] { return Motion::reduceMotion(); }, std::chrono::seconds(30)));
    EXPECT_EQ(runCount(), 1);

    Motion::setReduceMotion(false);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(test::waitUntil([] { return Motion::reduceMotion(); }, std::chrono::seconds(30)));
    EXPECT_EQ(runCount(), 2);
    Motion::setReduceMotion(false);
}

}  // namespace AppReduceMotionTest_cpp
