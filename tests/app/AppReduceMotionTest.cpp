#include "WiredApp.h"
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

}  // namespace AppReduceMotionTest_cpp
