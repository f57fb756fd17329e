/*
 * Drives the bug report bundle from its text pieces up to the finished zip: audit trail and header
 * text, redaction, the archive's content and name, the background save, and the thread stacks in
 * the CPU sample. Archives are checked by running the `unzip` command on them, so the tests judge
 * what another tool can read back. Each bundle is built in a fresh temporary folder with the stack
 * tools switched off and a zero sample window, which keeps the build short. Two tests touch state
 * shared by the whole process, the shared Workspace and the TracerGate flags, and both set it back
 * once their checks have run.
 */
#include "diagnostics/BlackBoxReport.h"
#include "diagnostics/ReportRedaction.h"
#include "platform/desktop/Workspace.h"
#include "platform/diagnostics/TracerGate.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>
#include <utime.h>

namespace BlackBoxReportTest_cpp {

using namespace corvallet;

namespace {

// The asserts return from this helper only, so a failed write marks the test as failed but the
// caller carries on. Without an `mtime` the file keeps the time of writing.
void writeFile(const QString& path, const QByteArray& bytes, std::optional<qint64> mtime = std::nullopt)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The file is closed before its time is set, because bytes still buffered would be written out
    // at the close and would move the modification time to now.
    file.close();
    if (mtime) {
        // The two fields are access time and modification time, both in whole seconds since the
        // epoch.
        utimbuf times{*mtime, *mtime};
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
}

// What `unzip` says of the archive: its test, its entry names and one
// entry's text.
struct Unzipped {
    // Stays false until `unzip -t` has ended normally with exit code 0.
    bool tested = false;
    QStringList names;
    // Reads one entry through `unzip -p`, which writes the bare content to standard output. Error
    // messages go to the other channel and are not read, so an entry that isn't in the archive
    // comes back as empty text and fails the comparison at the call.
    QString text(const QString& archive, const QString& entry) const
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry});
        unzip.waitForFinished(60000);
        return QString::fromUtf8(unzip.readAllStandardOutput());
    }
};

Unzipped unzipped(const QString& archive)
{
    Unzipped out;
    QProcess test;
    test.start(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    test.waitForFinished(60000);
    // An exit code means something only after a normal exit, so a crashed `unzip` is ruled out
    // first.
    out.tested = test.exitStatus() == QProcess::NormalExit && test.exitCode() == 0;
    QProcess list;
    // `-Z1` prints one entry name per line and nothing else. A folder entry is listed too, with
    // its closing slash, and the empty piece after the last line break is dropped by the split.
    list.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    list.waitForFinished(60000);
    out.names = QString::fromUtf8(list.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    return out;
}

// Notes what would have been shown in a file manager instead of opening one. Both reveal methods
// feed the same list, so a test sees the paths whichever of the two the code calls.
class RecordingWorkspace final : public Workspace {
public:
    void revealFile(const QString& path) override { revealed.append(path); }
    void revealFiles(const QStringList& paths) override { revealed.append(paths); }
    void openURL(const QUrl&) override {}
    QStringList revealed;
};

}  // namespace

TEST(BlackBoxReport, AuditTrailLinesAndHeader)
{
    // An empty trail gives a sentence, not empty text, so a reader can tell that nothing was sent
    // from a trail that went missing.
    EXPECT_EQ(BlackBoxReport::auditTrailText({}), QStringLiteral("No outputs sent or blocked this session (capture-only)."));
    // 42 ms is chosen to show the padding: it must read .042, as .42 would be ten times as long.
    const QDateTime at = QDateTime(QDate(2026, 12, 19), QTime(9, 5, 7, 42));
    const QString text = BlackBoxReport::auditTrailText(
        {{{}, at, QStringLiteral("Eos 10.0.0.5"), QStringLiteral("/eos/cue/1/4/fire"), true},
         {{}, at, QStringLiteral("QLab"), QStringLiteral("blocked, rehearsal mode"), false}});
    // SENT is padded to the width of BLOCKED, so the targets line up in one column. Lines are
    // joined by a break with none after the last.
    EXPECT_EQ(text, QStringLiteral("09:05:07.042 SENT    Eos 10.0.0.5: /eos/cue/1/4/fire\n"
                                   "09:05:07.042 BLOCKED QLab: blocked, rehearsal mode"));
    // The stamp goes into file names, hence no colons and no milliseconds. Two reports within one
    // second therefore get the same stamp.
    EXPECT_EQ(BlackBoxReport::stamp(at), QStringLiteral("2026-12-19_090507"));
    // An empty version shows as a question mark while the build number is still given. The closing
    // line break lets the summary follow directly.
    EXPECT_EQ(BlackBoxReport::header(QStringLiteral("S"), {}, QStringLiteral("7"), QStringLiteral("Linux X")),
              QStringLiteral("Corvallet bug report bundle \u2014 S\nApp ? (build 7) \u00b7 Linux X\n"));
    EXPECT_TRUE(BlackBoxReport::thisSystemVersion().startsWith(QStringLiteral("Linux ")));
}

TEST(BlackBoxReport, RedactionBlanksSecretsAndWhatLooksLikeThem)
{
    // One secret is long enough to be blanked wherever it turns up, the other is two characters
    // long. Blanking "12" everywhere would also eat cue numbers and times.
    const ReportRedaction redaction({QStringLiteral("s3cr3t-token-value"), QStringLiteral("12")});
    // The text holds one sample of each shape: a header, a login parameter, a bearer token, a
    // listed secret, two JSON fields and a URL parameter. Only s3cr3t-token-value is known
    // beforehand; the others have to be found by the name or word in front of them.
    const QString out = redaction.apply(QStringLiteral(
        "GET /notes X-PIN: 4821\nlogin pin=4821&x=1\nAuthorization: Bearer abc.def\nkey s3cr3t-token-value seen\n"
        "{\"streamKey\": \"live_abc\", \"pin\":\"9999\"}\nrtmp://host/app?streamKey=zzz\ncue 12 go"));
    for (const char* gone : {"4821", "abc.def", "s3cr3t", "live_abc", "9999", "zzz"})
        EXPECT_FALSE(out.contains(QLatin1String(gone))) << gone << "\n" << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("cue 12 go")));  // too short a secret to blank
    // The name in front stays and just the value is replaced, so the log still tells that a PIN
    // was sent.
    EXPECT_TRUE(out.contains(QStringLiteral("X-PIN: [redacted]")));
}

TEST(BlackBoxReport, BundleHoldsOneFolderWithTheNewestLogsRedacted)
{
    const QString root = test::makeTempDir();
    const QString logs = root + QStringLiteral("/Logs");
    const QString desktop = root + QStringLiteral("/Desktop");
    ASSERT_TRUE(QDir().mkpath(logs));
    ASSERT_TRUE(QDir().mkpath(desktop));
    // The three day logs lie 100,000 seconds apart, a little over a day. Two of them belong in the
    // bundle, so this oldest one must be missing from it.
    writeFile(logs + QStringLiteral("/Corvallet-2026-12-17.log"), "old day\n", 1'700'000'000);
    writeFile(logs + QStringLiteral("/Corvallet-2026-12-18.log"), "yesterday X-PIN: 4821\n", 1'700'100'000);
    writeFile(logs + QStringLiteral("/Corvallet-2026-12-19.log"), "today Bearer tok-123 s3cr3t-token-value\n",
              1'700'200'000);
    // This file and notes.txt are newer than each day log. If the choice went by time alone, or
    // ignored the case of the suffix, they would push the expected logs out.
    writeFile(logs + QStringLiteral("/SHOUT.LOG"), "capitals\n", 1'800'000'000);
    writeFile(logs + QStringLiteral("/notes.txt"), "text\n", 1'800'000'000);
    writeFile(root + QStringLiteral("/outside.log"), "outside\n", 1'900'000'000);
    // The link's target has the newest time of all, so following links would bring a file from
    // outside the log folder into the report.
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/outside.log"), logs + QStringLiteral("/x.log")));

    BlackBoxReport::Options options;
    // A fixed moment makes the archive and folder names predictable: 20:15:00 on 19 December
    // becomes 2026-12-19_201500.
    options.now = QDateTime(QDate(2026, 12, 19), QTime(20, 15, 0));
    options.destinationFolder = desktop;
    // The build's working folder is made below `root`, where the check for leftovers further down
    // can look for it.
    options.temporaryRoot = root;
    options.secrets = {QStringLiteral("s3cr3t-token-value")};
    options.stacksAllowed = false;  // the stack tools are not what this test checks
    options.sampleWindow = std::chrono::seconds(0);
    // In order: the summary that ends diagnostics.txt, the recent log text, the audit text and the
    // folder the day logs are taken from. The summary carries a PIN of its own, so redaction has
    // to reach more than the log files.
    const BlackBoxReport::Inputs inputs{QStringLiteral("Mode: live\npin=4821"), QStringLiteral("12:00:00.000 [INFO] a: b"),
                                        BlackBoxReport::auditTrailText({}), logs};
    const auto archive = BlackBoxReport::buildBundle(inputs, options);
    ASSERT_TRUE(archive) << archive.error().message.toStdString();
    EXPECT_EQ(*archive, desktop + QStringLiteral("/Corvallet-BugReport-2026-12-19_201500.zip"));

    const Unzipped zip = unzipped(*archive);
    EXPECT_TRUE(zip.tested);
    const QString top = QStringLiteral("Corvallet-BugReport-2026-12-19_201500/");
    QStringList names = zip.names;
    names.sort();
    // The order of entries in the zip is not part of the promise, so the sorted names are
    // compared. The list is exact: the folder entry itself, two logs and four text files, and one
    // stray file would fail it.
    EXPECT_EQ(names, (QStringList{top, top + "Corvallet-2026-12-18.log", top + "Corvallet-2026-12-19.log",
                                  top + "cpu-sample.txt", top + "diagnostics.txt", top + "output-audit.txt",
                                  top + "recent-log.txt"}));
    const QString diagnostics = zip.text(*archive, top + "diagnostics.txt");
    // The header has to come first and the summary last, with its PIN blanked: pin=4821 ends up as
    // pin=[redacted].
    EXPECT_TRUE(diagnostics.startsWith(QStringLiteral("Corvallet bug report bundle \u2014 2026-12-19_201500\nApp ")));
    EXPECT_TRUE(diagnostics.endsWith(QStringLiteral("\nMode: live\npin=[redacted]")));
    EXPECT_EQ(zip.text(*archive, top + "output-audit.txt"), BlackBoxReport::emptyAuditText());
    QString everything;
    // Each entry's text is gathered into one string, so a secret is caught in whichever file it
    // might survive. The folder entry adds nothing.
    for (const QString& name : zip.names)
        everything += zip.text(*archive, name);
    for (const char* gone : {"4821", "tok-123", "s3cr3t"})
        EXPECT_FALSE(everything.contains(QLatin1String(gone))) << gone;
    EXPECT_TRUE(zip.text(*archive, top + "cpu-sample.txt").contains(QStringLiteral("CPU by thread")));
    // Nothing of the build is left in the temporary folder.
    EXPECT_TRUE(QDir(root).entryList({QStringLiteral("corvallet-report-*")}, QDir::Dirs | QDir::Hidden).isEmpty());

    // A second report of the same second keeps the first and takes the next name.
    const auto second = BlackBoxReport::buildBundle(inputs, options);
    ASSERT_TRUE(second);
    // The options are unchanged, so the stamp is the same and the name is taken. The suffix -2
    // keeps the first archive from being overwritten.
    EXPECT_EQ(*second, desktop + QStringLiteral("/Corvallet-BugReport-2026-12-19_201500-2.zip"));
    EXPECT_TRUE(unzipped(*archive).tested);
    // Hidden files are counted as well, so a half-written archive left beside the two would show.
    EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A destination that is not a folder fails the build.
    writeFile(root + QStringLiteral("/file"), "x");
    // The path runs through a regular file, so no folder can be created there.
    options.destinationFolder = root + QStringLiteral("/file/Desktop");
    EXPECT_FALSE(BlackBoxReport::buildBundle(inputs, options));
}

TEST(BlackBoxReport, SaveBundleBuildsOnAWorkerAndShowsTheArchive)
{
    auto workspace = std::make_shared<RecordingWorkspace>();
    // The shared Workspace serves the whole process. It is replaced before the save starts, as the
    // archive is revealed through it.
    Workspace::setShared(workspace);
    BlackBoxReport::Options options;
    options.destinationFolder = test::makeTempDir();
    options.stacksAllowed = false;
    options.sampleWindow = std::chrono::seconds(0);
    std::optional<Expected<QString>> result;
    // The callback writes to a local variable by reference, so the test must not leave before it
    // has run; the wait below holds it here.
    BlackBoxReport::saveBundle(QStringLiteral("summary"), [&](Expected<QString> r) { result = std::move(r); }, options);
    EXPECT_FALSE(result);  // the build runs off the main thread
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    // Two layers are opened here: the optional tells that the callback ran, the Expected inside it
    // whether the build succeeded.
    ASSERT_TRUE(*result) << result->error().message.toStdString();
    // Nothing is waited for between the result and this check, so the archive must have been
    // revealed by the time the result is seen.
    EXPECT_EQ(workspace->revealed, QStringList{**result});
    EXPECT_TRUE(unzipped(**result).tested);
    Workspace::setShared(nullptr);
}

// The stacks are decided as they are taken, not when the report was asked
// for: asked with stacks allowed, a take that records by then (or a stream
// that runs) leaves every thread's stacks out and says why, while the main
// thread's stack, which stops no other thread, is there; once nothing
// records, every thread's stacks are there too.
TEST(BlackBoxReport, EveryThreadsStacksAreLeftOutWhileATakeRecordsAsTheSampleIsTaken)
{
    const QString folder = test::makeTempDir(QStringLiteral("cpu-sample"));
    BlackBoxReport::Options options;
    options.stacksAllowed = true;
    options.sampleWindow = std::chrono::seconds(0);
    // Takes a fresh sample at each call and returns its text. A file that can't be opened gives
    // empty text, which fails the checks for expected lines.
    const auto sample = [&](const QString& name) {
        const QString path = folder + QLatin1Char('/') + name;
        BlackBoxReport::captureCPUSample(path, options);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    // On Linux the main thread's ID equals the process ID, so this heading marks the main thread's
    // stack.
    const QString mainThread = QStringLiteral("TID %1:").arg(::getpid());
    struct Case {
        TracerGate::Reason reason;
        const char* why;
    };
    // Each reason is raised alone. The two kinds of stream share one wording, since the reader
    // needs to know that a stream ran, not which.
    for (const Case& c : {Case{TracerGate::Reason::take, "a take was recording or being finished"},
                          Case{TracerGate::Reason::stream, "a stream was running"},
                          Case{TracerGate::Reason::srtStream, "a stream was running"},
                          Case{TracerGate::Reason::ndiOutput, "the NDI output was sending"}}) {
        TracerGate::setBusy(c.reason, true);
        const QString busy = sample(QStringLiteral("busy.txt"));
        // Cleared before the checks, so that the next case and the idle sample at the end don't
        // see this reason.
        TracerGate::setBusy(c.reason, false);
        EXPECT_TRUE(busy.contains(QStringLiteral("Call stacks of the other threads left out: ") + QString::fromLatin1(c.why)))
            << busy.toStdString();
        EXPECT_FALSE(busy.contains(QStringLiteral("Call stacks of every thread"))) << c.why;
        EXPECT_TRUE(busy.contains(mainThread)) << busy.toStdString();
    }
    // Stacks of every thread need one of these two tools. Without them only the idle half is
    // skipped; the busy cases have been checked by now.
    if (QStandardPaths::findExecutable(QStringLiteral("eu-stack")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("gdb")).isEmpty())
        return;
    const QString idle = sample(QStringLiteral("idle.txt"));
    // Stacks of all threads can be long, so a failure prints just the first 2000 characters.
    EXPECT_TRUE(idle.contains(QStringLiteral("Call stacks of every thread"))) << idle.left(2000).toStdString();
    EXPECT_FALSE(idle.contains(QStringLiteral("left out")));
}

}  // namespace BlackBoxReportTest_cpp
