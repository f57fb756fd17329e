// The desktop's wish for less motion read from GSettings by a real
// `gsettings` child on a worker, pointed at a key file in a temporary
// configuration folder (GSettings' keyfile backend), and what a desktop that
// does not say gives.
#include "platform/desktop/DesktopMotionPreference.h"

#include "foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace DesktopMotionPreferenceTest_cpp {

using namespace corvallet;

namespace {

// The options of a gsettings that reads `keyfile` (none: no file, so the
// schema's default).
DesktopMotionPreference::Options keyFileOptions(const std::optional<QByteArray>& keyfile)
{
    const QString config = test::makeTempDir(QStringLiteral("motion-config"));
    if (keyfile) {
        QDir().mkpath(config + QStringLiteral("/glib-2.0/settings"));
        QFile file(config + QStringLiteral("/glib-2.0/settings/keyfile"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*keyfile);
    }
    DesktopMotionPreference::Options options;
    options.environment = {{QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile")},
                           {QStringLiteral("XDG_CONFIG_HOME"), config}};
    return options;
}

std::optional<std::optional<bool>> readOnce(const DesktopMotionPreference::Options& options)
{
    QObject context;
    std::optional<std::optional<bool>> answer;
    DesktopMotionPreference::read(&context, [&answer](std::optional<bool> reduce) { answer = reduce; }, options);
    EXPECT_FALSE(answer);  // the reading runs on a worker
    test::waitUntil([&answer] { return answer.has_value(); }, std::chrono::seconds(30));
    return answer;
}

}  // namespace

TEST(DesktopMotionPreference, ReadsGnomesAnimationSwitchAndLeavesMotionOnWhenTheDesktopDoesNotSay)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()
        || !QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml")))
        GTEST_SKIP() << "gsettings or the GNOME desktop schemas are not installed";
    struct Case {
        const char* name;
        DesktopMotionPreference::Options options;
        std::optional<bool> reduce;
    };
    DesktopMotionPreference::Options missing;
    missing.program = QStringLiteral("corvallet-no-such-gsettings");
    // A program that answers with something else: its arguments echoed.
    DesktopMotionPreference::Options echo;
    echo.program = QStringLiteral("echo");
    const QList<Case> cases = {
        {"animations off", keyFileOptions("[org/gnome/desktop/interface]\nenable-animations=false\n"), true},
        {"animations on", keyFileOptions("[org/gnome/desktop/interface]\nenable-animations=true\n"), false},
        {"nothing set: the schema's default", keyFileOptions(std::nullopt), false},
        {"no gsettings", missing, std::nullopt},
        {"an answer that is not a boolean", echo, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto answer = readOnce(c.options);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, c.reduce) << c.name;
    }
}

TEST(DesktopMotionPreference, OnlyASuccessfulTrueOrFalseCounts)
{
    ChildProcessResult result;
    result.started = true;
    result.exitCode = 0;
    result.standardOutput = "false\n";
    EXPECT_EQ(DesktopMotionPreference::reduceMotionFrom(result), std::optional<bool>(true));
    result.exitCode = 1;  // "No such schema" exits 1
    EXPECT_EQ(DesktopMotionPreference::reduceMotionFrom(result), std::nullopt);
    result.exitCode = 0;
    result.timedOut = true;
    EXPECT_EQ(DesktopMotionPreference::reduceMotionFrom(result), std::nullopt);
}

}  // namespace DesktopMotionPreferenceTest_cpp
