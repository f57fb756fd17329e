// The desktop's wish for less motion read from GSettings by a real
// `gsettings` child on a worker, pointed at a key file in a temporary
// configuration folder (GSettings' keyfile backend), from KDE's and GTK's
// settings files in temporary configuration folders, and what a desktop that
// does not say gives.
#include "platform/desktop/DesktopMotionPreference.h"

#include "foundation/ChildProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace DesktopMotionPreferenceTest_cpp {

using namespace corvallet;

namespace {

// The options of a gsettings that reads `keyfile` (none: no file, so the
// schema's default).
DesktopMotionPreference::Options keyFileOptions(const std::optional<QByteArray>& keyfile)
{
    // With no key file given, the folder stays empty, so gsettings answers from the schema's
    // default and not from the settings of whoever runs the test.
    const QString config = test::makeTempDir(QStringLiteral("motion-config"));
    if (keyfile) {
        QDir().mkpath(config + QStringLiteral("/glib-2.0/settings"));
        QFile file(config + QStringLiteral("/glib-2.0/settings/keyfile"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is flushed and closed at the end of this block, so it is complete on disk
        // before a child is started with these options.
        file.write(*keyfile);
    }
    DesktopMotionPreference::Options options;
    // The keyfile backend reads glib-2.0/settings/keyfile below XDG_CONFIG_HOME, which is why the
    // file is written there. XDG_CONFIG_DIRS names a folder that is not created here, so settings
    // installed on the machine cannot supply an answer.
    options.environment = {{QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile")},
                           {QStringLiteral("XDG_CONFIG_HOME"), config},
                           {QStringLiteral("XDG_CONFIG_DIRS"), config + QStringLiteral("/system")}};
    return options;
}

// Writes `text` to `path`, making the parent folders first. A failed ASSERT leaves only this
// helper, not the calling test, which goes on and fails at its own expectation. The file is closed
// on return, so a reader started afterwards sees all of it.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// Runs one asynchronous reading and waits for it. The outer optional tells whether an answer came
// within 30 s, the inner one what the desktop said. So an empty outer value is a reading that
// never returned, while an outer value holding an empty one is a desktop that does not say.
std::optional<std::optional<bool>> readOnce(const DesktopMotionPreference::Options& options)
{
    QObject context;
    std::optional<std::optional<bool>> answer;
    // Assigning an empty `reduce` still fills the outer optional, because its value type is itself
    // an optional. Without that, a silent desktop would look the same as a time-out.
    DesktopMotionPreference::read(&context, [&answer](std::optional<bool> reduce) { answer = reduce; }, options);
    EXPECT_FALSE(answer);  // the reading runs on a worker
    // The result of the wait is not checked here. A time-out leaves `answer` empty, and callers
    // must test that before they dereference it.
    test::waitUntil([&answer] { return answer.has_value(); }, std::chrono::seconds(30));
    return answer;
}

}  // namespace

TEST(DesktopMotionPreference, ReadsGnomesAnimationSwitchAndLeavesMotionOnWhenTheDesktopDoesNotSay)
{
    // Both are needed: without the schema gsettings exits with an error, and the cases that expect
    // true or false would have nothing to read.
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()
        || !QFile::exists(QStringLiteral("/usr/share/glib-2.0/schemas/org.gnome.desktop.interface.gschema.xml")))
        CORVALLET_MISSING() << "gsettings or the GNOME desktop schemas are not installed";
    // `reduce` is the opposite of the switch in the key file: enable-animations=false expects
    // true.
    struct Case {
        const char* name;
        DesktopMotionPreference::Options options;
        std::optional<bool> reduce;
    };
    DesktopMotionPreference::Options missing;
    missing.program = QStringLiteral("corvallet-no-such-gsettings");
    // A program that answers with something else: its arguments echoed.
    DesktopMotionPreference::Options echo;
    // echo starts and exits with 0, so this case gets past the checks of the process and is turned
    // down only for its text. The missing program fails earlier, at the start.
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
        // Stops at the first reading that did not come back, since the next line dereferences the
        // answer.
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(*answer, c.reduce) << c.name;
    }
}

TEST(DesktopMotionPreference, OnlyASuccessfulTrueOrFalseCounts)
{
    ChildProcessResult result;
    result.started = true;
    result.exitCode = 0;
    // Ends in a newline, as the output of gsettings does, so the parser has to accept it. The text
    // stays the same for all three checks, which leaves the exit code and the time-out as the only
    // reasons for a different result.
    result.standardOutput = "false\n";
    EXPECT_EQ(DesktopMotionPreference::reduceMotionFrom(result), std::optional<bool>(true));
    result.exitCode = 1;  // "No such schema" exits 1
    EXPECT_EQ(DesktopMotionPreference::reduceMotionFrom(result), std::nullopt);
    // Back to success, so that the time-out alone must make the result count for nothing.
    result.exitCode = 0;
    result.timedOut = true;
    EXPECT_EQ(DesktopMotionPreference::reduceMotionFrom(result), std::nullopt);
}

// KDE's kdeglobals and GTK's settings.ini in a temporary user folder
// ("home/...") and system folder ("system/..."); the user's file comes first
// for its desktop, any desktop asking for less motion is honoured.
TEST(DesktopMotionPreference, ReadsKdesAndGtksSettingsFilesInTheConfigurationFolders)
{
    // `files` maps a path below the case's root folder to the file's content.
    struct Case {
        const char* name;
        QMap<QString, QByteArray> files;
        std::optional<bool> reduce;
    };
    // The [KDE] group comes second here, so the reader has to follow group headers to find the
    // key. A factor of 0 means no animation and gives true; 0.5 only shortens animations and gives
    // false.
    const QByteArray kdeInstant = "[General]\nfont=Noto Sans\n\n[KDE]\nAnimationDurationFactor=0\n";
    const QByteArray kdeHalf = "[KDE]\nAnimationDurationFactor=0.5\n";
    // Two rules meet in this table. Within one desktop the first file that answers decides: GTK 4
    // with true before GTK 3 with false gives false. Between desktops a wish for less motion wins:
    // KDE at 0.5 gives false, GTK with 0 gives true, and the result is true. A value that cannot
    // be read counts as no answer, not as false.
    const QList<Case> cases = {
        {"no files", {}, std::nullopt},
        {"KDE at instant", {{"home/kdeglobals", kdeInstant}}, true},
        {"KDE at half speed", {{"home/kdeglobals", kdeHalf}}, false},
        {"KDE, the key in another group", {{"home/kdeglobals", "[General]\nAnimationDurationFactor=0\n"}},
         std::nullopt},
        {"KDE, an immutable key", {{"home/kdeglobals", "[KDE]\nAnimationDurationFactor[$i]=0\n"}}, true},
        {"KDE, the last value counts", {{"home/kdeglobals", "[KDE]\nAnimationDurationFactor=0\n[KDE]\n"
                                                            "AnimationDurationFactor=1\n"}}, false},
        {"KDE, not a number", {{"home/kdeglobals", "[KDE]\nAnimationDurationFactor=fast\n"}}, std::nullopt},
        {"KDE, the user's file over the system's", {{"home/kdeglobals", kdeHalf}, {"system/kdeglobals", kdeInstant}},
         false},
        {"KDE, the system's alone", {{"system/kdeglobals", kdeInstant}}, true},
        {"GTK 3 off", {{"home/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n"}}, true},
        {"GTK 3 off as 0", {{"home/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations = 0\n"}}, true},
        {"GTK 3 on", {{"home/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=true\n"}}, false},
        {"GTK, neither yes nor no", {{"home/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=maybe\n"}},
         std::nullopt},
        {"GTK 4 before GTK 3", {{"home/gtk-4.0/settings.ini", "[Settings]\ngtk-enable-animations=true\n"},
                                {"home/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=false\n"}}, false},
        {"a comment is no setting", {{"home/gtk-3.0/settings.ini", "[Settings]\n# gtk-enable-animations=false\n"}},
         std::nullopt},
        {"KDE on, GTK off: less motion", {{"home/kdeglobals", kdeHalf},
                                          {"home/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n"}},
         true},
    };
    for (const Case& c : cases) {
        // Each case gets a root of its own, so a file written for one case cannot answer for the
        // next.
        const QString root = test::makeTempDir(QStringLiteral("motion-files"));
        for (auto it = c.files.cbegin(); it != c.files.cend(); ++it)
            writeFile(root + QLatin1Char('/') + it.key(), it.value());
        DesktopMotionPreference::Options options;
        // Both variables are set, so the settings of the user and the machine running the test
        // stay out of the result.
        options.environment = {{QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home")},
                               {QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/system")}};
        // Called directly on the test's thread: no gsettings child and no worker take part here.
        EXPECT_EQ(DesktopMotionPreference::readSettingsFiles(options), c.reduce) << c.name;
    }
}

// The reading the application makes: no gsettings here, a FIFO where GTK's
// file would be (never waited on) and KDE at instant, read on a worker.
TEST(DesktopMotionPreference, TheWorkerReadsTheFilesWhenGSettingsDoesNotAnswer)
{
    const QString root = test::makeTempDir(QStringLiteral("motion-worker"));
    writeFile(root + QStringLiteral("/home/kdeglobals"), "[KDE]\nAnimationDurationFactor=0\n");
    QDir().mkpath(root + QStringLiteral("/home/gtk-3.0"));
    // Opening a FIFO for reading normally blocks until a writer comes, and none does. A reader
    // that waited would hold the worker until readOnce gives up after 30 s, and the next ASSERT
    // would fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/home/gtk-3.0/settings.ini")).constData(), 0600), 0);
    DesktopMotionPreference::Options options;
    // A program that cannot start gives no answer, which sends the reading on to the settings
    // files.
    options.program = QStringLiteral("corvallet-no-such-gsettings");
    options.environment = {{QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/home")},
                           {QStringLiteral("XDG_CONFIG_DIRS"), root + QStringLiteral("/system")}};
    const auto answer = readOnce(options);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::optional<bool>(true));

    // Empty answers are passed over, true beats false whatever the order, and only a list without
    // any answer gives an empty result.
    EXPECT_EQ(DesktopMotionPreference::combined({std::nullopt, false, std::nullopt}), std::optional<bool>(false));
    EXPECT_EQ(DesktopMotionPreference::combined({false, true}), std::optional<bool>(true));
    EXPECT_EQ(DesktopMotionPreference::combined({std::nullopt, std::nullopt}), std::nullopt);
}

}  // namespace DesktopMotionPreferenceTest_cpp
