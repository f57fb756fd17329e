/*
 * Runs the crash reporter from both sides. A separate child program is spawned and made to die in
 * a chosen way, and the parent reads its exit status and the JSON record left in a folder of its
 * own. The consent, migration and feedback tests instead build reporters in this process over one
 * temporary defaults file, where a second reporter on the same file plays the next launch. The
 * CrashCapture tests check what the child's stack overflows rely on: that a new thread has an
 * alternate signal stack before its own code runs.
 */
#include "account/AccountSettingsKeys.h"
#include "account/CrashReporter.h"

#include "foundation/DialogTracker.h"
#include "foundation/UserDefaults.h"
#include "platform/crash/CrashCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CrashReporterTest_cpp {

// A stand-in for a sanitizer's own pthread_create, under the name
// AddressSanitizer's runtime gives it: counts the threads it starts and hands
// them to the C library's, as the sanitizer does.
std::atomic<int> g_sanitizerStarts{0};
// C linkage gives the function its plain name even inside this namespace, so a lookup by symbol
// name can find it.
extern "C" int __interceptor_pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                                            void* (*routine)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT searches the objects after the one holding this code, so a pthread_create defined
    // in this program is passed over and the call can't loop back here. The static keeps the
    // result of the first lookup.
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // Counted before the thread exists, so a caller that has seen its thread start also sees the
    // count raised. A start that then fails is counted too.
    ++g_sanitizerStarts;
    return real(thread, attributes, routine, argument);
}

using namespace corvallet;

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Each test gets a fresh root with its own defaults file and crash folder. Reporters made by one
// test share both, which is how an answer or a record outlasts the reporter that stored it.
class CrashReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = test::makeTempDir(QStringLiteral("crash"));
        folder = QDir(root).filePath(QStringLiteral("Crashes"));
        defaults = std::make_unique<UserDefaults>(QDir(root).filePath(QStringLiteral("defaults.json")));
    }
    // The runner belongs to a shared tracker that outlives the test, and the tests' runners
    // capture locals by reference. Left in place, it could be called after those locals are gone.
    void TearDown() override { DialogTracker::shared().setAlertRunner(nullptr); }

    std::unique_ptr<CrashReporter> makeReporter() { return std::make_unique<CrashReporter>(*defaults, folder); }
    // Makes no folder itself: the open fails if the crash folder doesn't exist yet. A failed
    // assertion here returns from this helper only, and the calling test goes on.
    void touch(const QString& name)
    {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}");
    }

    QString root;
    QString folder;
    std::unique_ptr<UserDefaults> defaults;
};

// What a crashed child left in its crash folder.
struct ChildResult {
    // Stays false, with signal 0, both when the child exits normally and when it could not be
    // started.
    bool signaled = false;
    int signal = 0;
    QStringList files;
};

// Spawns the child with the mode and folder as its two arguments, waits for it to end, then lists
// what it left.
ChildResult runChild(const QString& mode, const QString& folder)
{
    QDir().mkpath(folder);
    const QByteArray program = QByteArrayLiteral(CORVALLET_CRASH_CHILD);
    const QByteArray modeText = mode.toLocal8Bit();
    const QByteArray folderText = folder.toLocal8Bit();
    // The array holds bare pointers into the byte arrays above, so those must stay alive until the
    // spawn returns. The casts only fit the parameter type of posix_spawn, and the closing null
    // marks the end of the list.
    char* const arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(modeText.constData()),
                               const_cast<char*>(folderText.constData()), nullptr};
    pid_t pid = 0;
    ChildResult result;
    if (posix_spawn(&pid, program.constData(), nullptr, nullptr, arguments, environ) != 0)
        return result;
    int status = 0;
    // A signal delivered to the parent can interrupt the wait. Without the retry, status would be
    // read while the child is still running.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.signaled = WIFSIGNALED(status);
    // WTERMSIG has a meaning only for a child ended by a signal, so any other ending is reported
    // as 0.
    result.signal = result.signaled ? WTERMSIG(status) : 0;
    // Hidden and system entries are listed too, so a temporary file left beside the record breaks
    // the caller's count of one.
    result.files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // This file is not a record and would otherwise be counted as one.
    result.files.removeAll(QStringLiteral("mapped.bin"));
    return result;
}

}  // namespace

// Each way of crashing ends the child by the same signal it would have died
// of without the reporter, and leaves exactly one complete record.
TEST_F(CrashReporterTest, EachCrashOfAChildLeavesOneRecordAndTheSameSignal)
{
    struct Case {
        const char* mode;
        int signal;
        const char* kind;
        const char* detail;
    };
    // The expected signal and kind differ for the uncaught exception: the process dies of SIGABRT,
    // but the record names the exception's type and carries its message. In the other rows the
    // kind is the signal's name.
    const Case cases[] = {
        {"null-write", SIGSEGV, "SIGSEGV", ""},
        {"bus", SIGBUS, "SIGBUS", ""},
        {"trap", SIGILL, "SIGILL", ""},
        {"divide", SIGFPE, "SIGFPE", ""},
        {"abort", SIGABRT, "SIGABRT", ""},
        {"sigtrap", SIGTRAP, "SIGTRAP", ""},
        {"exception", SIGABRT, "NSException: std::runtime_error", "the show file was unreadable"},
        {"recursion", SIGSEGV, "SIGSEGV", ""},
        {"thread", SIGSEGV, "SIGSEGV", ""},
        // A stack overflow on each kind of worker the application starts.
        {"thread-recursion", SIGSEGV, "SIGSEGV", ""},
        {"qthread-recursion", SIGSEGV, "SIGSEGV", ""},
        {"pool-recursion", SIGSEGV, "SIGSEGV", ""},
    };
    // Anchored at both ends, so crash-17.json matches while a name with an added suffix doesn't.
    const QRegularExpression recordName(QStringLiteral("^crash-\\d+\\.json$"));
    const QRegularExpression timestamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A folder for each mode keeps one child's record out of the next child's count.
        const QString crashes = QDir(root).filePath(QString::fromLatin1(c.mode));
        const ChildResult result = runChild(QString::fromLatin1(c.mode), crashes);
        EXPECT_TRUE(result.signaled);
        EXPECT_EQ(result.signal, c.signal);
        // Has to stop the test here, because first() below needs a non-empty list. The modes after
        // the failing one are then not run.
        ASSERT_EQ(result.files.size(), 1) << result.files.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(recordName.match(result.files.first()).hasMatch()) << result.files.first().toStdString();
        QFile file(QDir(crashes).filePath(result.files.first()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonObject record = QJsonDocument::fromJson(file.readAll(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        EXPECT_EQ(record.value(QStringLiteral("kind")).toString(), QString::fromLatin1(c.kind));
        // A missing key also reads as an empty string, so rows with no detail accept a record that
        // leaves the key out.
        EXPECT_EQ(record.value(QStringLiteral("detail")).toString(), QString::fromLatin1(c.detail));
        EXPECT_GT(record.value(QStringLiteral("stack")).toArray().size(), 0);
        EXPECT_FALSE(record.value(QStringLiteral("app_version")).toString().isEmpty());
        EXPECT_FALSE(record.value(QStringLiteral("build")).toString().isEmpty());
        EXPECT_FALSE(record.value(QStringLiteral("macos")).toString().isEmpty());
        EXPECT_TRUE(timestamp.match(record.value(QStringLiteral("timestamp")).toString()).hasMatch());
    }
}

namespace {

// Starts a std::thread and a QThread, each new, and checks each has its
// alternate signal stack from its first instruction.
void expectNewThreadsStartWithAnAlternateStack()
{
    // -1 means the thread's code never ran, which a failure then tells apart from 0, a thread
    // without the stack.
    std::atomic<int> plain{-1};
    std::thread([&] { plain = crashcapture::threadHasAltStack(); }).join();
    EXPECT_EQ(plain.load(), 1) << "std::thread";

    std::atomic<int> qt{-1};
    // QThread::create hands ownership to the caller, so the unique_ptr deletes the thread.
    std::unique_ptr<QThread> thread(QThread::create([&] { qt = crashcapture::threadHasAltStack(); }));
    thread->start();
    ASSERT_TRUE(thread->wait(60'000));
    EXPECT_EQ(qt.load(), 1) << "QThread";
}

}  // namespace

// The handler of a stack overflow runs on an alternate stack of the thread
// that overflowed: each kind of worker has one from its first instruction.
TEST(CrashCapture, EveryKindOfWorkerStartsWithAnAlternateSignalStack)
{
    expectNewThreadsStartWithAnAlternateStack();

    QThreadPool pool;
    std::atomic<int> pooled{-1};
    pool.start([&] { pooled = crashcapture::threadHasAltStack(); });
    // The functor writes to a local of this test, so the pool must be done before the value is
    // read.
    ASSERT_TRUE(pool.waitForDone(60'000));
    EXPECT_EQ(pooled.load(), 1) << "QThreadPool";
}

// In a sanitizer's build every thread still starts through the sanitizer's
// own pthread_create (which knows the thread from then on: scans its stack,
// checks it), and still gets its alternate stack.
TEST(CrashCapture, ASanitizersThreadStartIsKeptForEveryWorker)
{
    // The counter is shared by the whole process and earlier tests raise it, so only the
    // difference counts. At least 2 is asked for, one for each thread of the helper, because other
    // threads may start meanwhile.
    const int before = g_sanitizerStarts.load();
    expectNewThreadsStartWithAnAlternateStack();
    EXPECT_GE(g_sanitizerStarts.load() - before, 2);
}

TEST_F(CrashReporterTest, WithoutConsentAChildCrashesWithoutARecord)
{
    // The same kind of death as a null write, now with consent off: the signal must still arrive
    // unchanged and the folder stay empty.
    const QString crashes = QDir(root).filePath(QStringLiteral("off"));
    const ChildResult result = runChild(QStringLiteral("consent-off"), crashes);
    EXPECT_TRUE(result.signaled);
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_TRUE(result.files.isEmpty()) << result.files.join(QLatin1Char(' ')).toStdString();
}

// Two records in one second keep both: the later takes the next free name.
TEST_F(CrashReporterTest, ARecordNeverReplacesAnother)
{
    auto reporter = makeReporter();
    const QString first = reporter->writeCrashRecord(QStringLiteral("NSException: std::logic_error"),
                                                     QStringLiteral("quote \" and\nline"), {QStringLiteral("#0 main")});
    const QString second = reporter->writeCrashRecord(QStringLiteral("SIGABRT"), QString(), {});
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    const QStringList records = reporter->pendingCrashReports();
    ASSERT_EQ(records.size(), 2);
    // The first record is read only after the second was written, so its text shows it was not
    // overwritten. The quote and line break also show that the detail is escaped properly in the
    // JSON.
    QFile file(first);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(record.value(QStringLiteral("detail")).toString(), QStringLiteral("quote \" and\nline"));
    EXPECT_EQ(record.value(QStringLiteral("stack")).toArray().first().toString(), QStringLiteral("#0 main"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no temporary left
}

TEST_F(CrashReporterTest, MigrationSettlesConsentForUsersWhoSawTheNotice)
{
    struct Case {
        const char* name;
        std::optional<bool> enabled;
        bool expected;
    };
    // With the notice already seen, a user who never chose is settled as enabled, while a stored
    // false is kept. Both count as asked.
    const Case cases[] = {{"absent", std::nullopt, true}, {"explicit false", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case stored, or its enabled value would stand in for "absent"
        // here.
        defaults->removePersistentDomain();
        defaults->set(key(AccountSettingsKeys::crashReporterNoticeShown), true);
        if (c.enabled)
            defaults->set(key(AccountSettingsKeys::crashReporterEnabled), *c.enabled);
        int asked = 0;
        DialogTracker::shared().setAlertRunner([&asked](const DialogTracker::ModalAlert&) {
            ++asked;
            return DialogTracker::firstButtonResponse;
        });
        // Building the reporter is enough to migrate: the stored values are checked before any
        // method is called on it.
        auto reporter = makeReporter();
        EXPECT_EQ(defaults->boolFor(key(AccountSettingsKeys::crashReporterEnabled)), c.expected);
        EXPECT_TRUE(defaults->boolFor(key(AccountSettingsKeys::crashReporterConsentAsked)));
        reporter->askConsentIfNeeded();
        EXPECT_EQ(asked, 0);
        reporter->setEnabled(false);
    }
}

TEST_F(CrashReporterTest, TheConsentQuestionIsAskedOnceAndDontSendInstallsNothing)
{
    QStringList buttons;
    int asked = 0;
    DialogTracker::shared().setAlertRunner([&](const DialogTracker::ModalAlert& alert) {
        ++asked;
        buttons = alert.buttons;
        EXPECT_EQ(alert.messageText, QStringLiteral("Help improve Corvallet?"));
        // The second button is "Don't Send", as the order of the labels checked below shows.
        return DialogTracker::secondButtonResponse;
    });
    auto reporter = makeReporter();
    reporter->start();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Send Crash Reports"), QStringLiteral("Don't Send")}));
    EXPECT_FALSE(defaults->boolFor(key(AccountSettingsKeys::crashReporterEnabled)));
    EXPECT_FALSE(reporter->isInstalled());
    // A new reporter over the same defaults stands for the next launch. It finds the stored
    // answer, so the count of questions stays at 1.
    auto later = makeReporter();
    later->start();
    EXPECT_EQ(asked, 1);
    // Turning it off again, or with nothing installed, only stores the value.
    later->setEnabled(false);
    later->setEnabled(false);
    EXPECT_FALSE(later->isInstalled());
}

TEST_F(CrashReporterTest, FeedbackIsOfferedOnceForEachNewSetOfRecords)
{
    auto reporter = makeReporter();
    EXPECT_EQ(CrashReporter::pendingRecordsToken(reporter->pendingCrashReports()), QString());
    EXPECT_FALSE(reporter->shouldPromptForCrashFeedback(QString()));
    touch(QStringLiteral("crash-100.json"));
    touch(QStringLiteral("crash-200.json"));
    touch(QStringLiteral("notes.JSON"));
    const QString token = CrashReporter::pendingRecordsToken(reporter->pendingCrashReports());
    // The token is the number of records, a colon and the last name in the list. The file
    // notes.JSON is left out, so two records give 2:crash-200.json.
    EXPECT_EQ(token, QStringLiteral("2:crash-200.json"));
    EXPECT_TRUE(reporter->shouldPromptForCrashFeedback(token));
    // Asking with a token also uses it up, so the same set is not offered twice.
    EXPECT_FALSE(reporter->shouldPromptForCrashFeedback(token));
    // Names are ordered as text, so crash-5.json comes after crash-200.json. The set now has a new
    // count and a new last name, which is why the check below prompts again.
    touch(QStringLiteral("crash-5.json"));
    QStringList names;
    for (const QString& path : reporter->pendingCrashReports())
        names.append(QFileInfo(path).fileName());
    EXPECT_EQ(names, (QStringList{QStringLiteral("crash-100.json"), QStringLiteral("crash-200.json"),
                                  QStringLiteral("crash-5.json")}));

    // The start-up's path lists on a worker and answers here.
    std::optional<std::pair<bool, int>> answer;
    QObject context;
    reporter->checkForCrashFeedback(&context, [&answer](bool prompt, int records) { answer = {prompt, records}; });
    // The answer is delivered through the event loop, so the test has to wait for it before
    // reading the pair.
    ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(answer->first);
    EXPECT_EQ(answer->second, 3);
}

}  // namespace CrashReporterTest_cpp
