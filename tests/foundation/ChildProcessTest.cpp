/*
 * Runs real child processes, mostly short shell scripts, and checks what comes back: output, exit
 * code or signal, time limit, cancelling and start errors. The later tests cover the separate
 * spawner process through which children are started, so that a hung folder can't hold up a start.
 * They stop a test drive, start children from threads of their own, look at the outcome while the
 * drive still hangs, and only then resume it. The helpers at the top read /proc to tell whether a
 * process runs, is a zombie or has been reaped, and whose child it is.
 */
#include "foundation/ChildProcess.h"
#include "foundation/ChildSpawner.h"

#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace ChildProcessTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// The script goes to sh -c as one argument, so its quotes, redirections and variables are read by
// that shell alone.
ChildProcessRequest shell(const QString& script)
{
    ChildProcessRequest request;
    request.program = QStringLiteral("sh");
    request.arguments = {QStringLiteral("-c"), script};
    request.timeLimit = 30s;  // only bounds a broken test
    return request;
}

// Gone, or a zombie nobody reaped yet: either way no longer running.
bool processEnded(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The line reads like "123 (sleep) Z 1 ...". The name in parentheses may itself hold spaces or
    // a closing parenthesis, so the search is for the last one; here it is at 10 and the state
    // letter at 12.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    // A text without a parenthesis, such as an empty read from a process that went away after the
    // open, counts as ended.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Gone from the process table: reaped, not just ended.
bool processReaped(qint64 pid)
{
    // A zombie keeps its /proc entry until its parent waits for it, so a missing entry means more
    // than processEnded() does.
    return !QFile::exists(QStringLiteral("/proc/%1").arg(pid));
}

// The children of this process's threads.
QList<qint64> childrenOfThisProcess()
{
    QList<qint64> children;
    // The kernel lists children under the thread that holds them, so the lists of all threads are
    // joined; reading just the main thread's would miss children started from another.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task + QStringLiteral("/children")));
        // A thread may end between the folder listing and this open; its list is then skipped.
        if (!list.open(QIODevice::ReadOnly))
            continue;
        // The ids are parted by spaces with one after the last, which leaves an empty piece at the
        // end of the split.
        for (const QByteArray& pid : list.readAll().split(' '))
            if (!pid.trimmed().isEmpty())
                children.append(pid.trimmed().toLongLong());
    }
    return children;
}

// The child spawner's own children: the starts it has not answered yet.
qsizetype startsUnderWay()
{
    // Finds the spawner among this process's children by its name, which at 15 characters just
    // fits what the kernel keeps in comm. The answer is 0 or 1, not a count, and 0 also when no
    // spawner is found.
    for (qint64 pid : childrenOfThisProcess()) {
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != "corvallet-spawn")
            continue;
        QFile list(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (!list.open(QIODevice::ReadOnly))
            return 0;
        return list.readAll().trimmed().isEmpty() ? 0 : 1;
    }
    return 0;
}

}  // namespace

TEST(ChildProcess, CapturesOutputAndExitCode)
{
    // The two streams carry different words, so a mix-up between them would show, and an exit code
    // other than 0 means started but not succeeded.
    const auto result = ChildProcess::run(shell(QStringLiteral("printf out; printf err >&2; exit 3")));
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.standardOutput, QByteArray("out"));
    EXPECT_EQ(result.standardError, QByteArray("err"));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_FALSE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.summary(), QStringLiteral("exit 3"));
}

TEST(ChildProcess, ArgumentsArePassedLiterally)
{
    // Each entry would change if a shell read it: spaces would split it, $(id) would run, * would
    // turn into file names.
    const QStringList arguments = {QStringLiteral("a b"),     QStringLiteral("\"quoted\" 'single'"),
                                   QStringLiteral("x; rm -rf /"), QStringLiteral("$(id) `id` $HOME"),
                                   QStringLiteral("*"),        QStringLiteral(""),
                                   QStringLiteral("ünïcødé"), QStringLiteral("back\\slash\nnewline")};
    ChildProcessRequest request;
    request.program = QStringLiteral("printf");
    // printf uses its format again for each further argument, so every argument comes out followed
    // by a bar. The empty one shows as two bars in a row and can't get lost unseen.
    request.arguments = QStringList{QStringLiteral("%s|")} + arguments;
    const auto result = ChildProcess::run(request);
    ASSERT_TRUE(result.succeeded()) << result.summary().toStdString();
    EXPECT_EQ(QString::fromUtf8(result.standardOutput), arguments.join(QLatin1Char('|')) + QLatin1Char('|'));
}

TEST(ChildProcess, InputEnvironmentAndFolder)
{
    // cat writes while it is still being fed, so input and output have to be served in turn.
    // Writing all the input before reading would leave both sides stuck on full pipes.
    QByteArray big(3 * 1024 * 1024, 'x');  // more than any pipe buffer, both ways
    // One odd byte in the middle makes lost or swapped blocks visible, which a run of equal bytes
    // would hide.
    big[12345] = 'y';
    ChildProcessRequest cat;
    cat.program = QStringLiteral("cat");
    cat.standardInput = big;
    const auto echoed = ChildProcess::run(cat);
    ASSERT_TRUE(echoed.succeeded());
    EXPECT_EQ(echoed.standardOutput, big);

    const QString folder = test::makeTempDir(QStringLiteral("cwd"));
    auto request = shell(QStringLiteral("printf '%s|%s' \"$CORVALLET_GREETING\" \"$(pwd)\""));
    request.environment.insert(QStringLiteral("CORVALLET_GREETING"), QStringLiteral("hello there; world"));
    request.workingDirectory = folder;
    const auto result = ChildProcess::run(request);
    // The shell reports the folder with symbolic links resolved, so the expected path is resolved
    // too, in case the temporary folder lies behind a link.
    EXPECT_EQ(QString::fromUtf8(result.standardOutput),
              QStringLiteral("hello there; world|") + QDir(folder).canonicalPath());

    // A child that stops reading early must not take the caller down with SIGPIPE.
    ChildProcessRequest closes;
    closes.program = QStringLiteral("true");
    closes.standardInput = big;
    EXPECT_TRUE(ChildProcess::run(closes).succeeded());
}

TEST(ChildProcess, OutputIsBounded)
{
    // 200000 bytes are more than a pipe holds by default. The part over the limit must still be
    // read and dropped, or head would block and the word on standard error would never be written.
    auto request = shell(QStringLiteral("head -c 200000 /dev/zero; printf tail >&2"));
    request.maxOutputBytes = 1000;
    const auto result = ChildProcess::run(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput.size(), 1000);
    EXPECT_TRUE(result.standardOutputTruncated);
    // The limit counts for each stream by itself: a cut standard output leaves standard error
    // whole.
    EXPECT_EQ(result.standardError, QByteArray("tail"));
    EXPECT_FALSE(result.standardErrorTruncated);
}

TEST(ChildProcess, TimeLimitEndsTheWholeGroup)
{
    // The helper started in the background must end with its parent.
    auto request = shell(QStringLiteral("sleep 60 & echo $!; wait"));
    // The script would last 60 seconds, so it is this limit that ends it.
    request.timeLimit = 300ms;
    const auto result = ChildProcess::run(request);
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.succeeded());
    EXPECT_EQ(result.exitSignal, SIGTERM);
    // The helper's id was printed before the limit struck, so this also shows that output gathered
    // up to then is kept.
    const qint64 helper = result.standardOutput.trimmed().toLongLong();
    ASSERT_GT(helper, 0);
    // run() reports on the shell, not on the helper, whose end may be seen a little later; hence a
    // wait and not a single look.
    EXPECT_TRUE(test::waitUntil([&] { return processEnded(helper); }));
}

TEST(ChildProcess, IgnoredTerminationGetsKilled)
{
    // An ignored signal stays ignored in the programs the shell starts, so neither the loop nor
    // its sleep ends on SIGTERM. The word ready comes after the trap, so its arrival shows that
    // the trap was set.
    auto request = shell(QStringLiteral("trap '' TERM; echo ready; while :; do sleep 1; done"));
    request.timeLimit = 300ms;
    // The child gets SIGTERM after 300 ms and SIGKILL some 200 ms later, and the reported signal
    // is the one that ended it.
    request.terminateGrace = 200ms;
    const auto result = ChildProcess::run(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitSignal, SIGKILL);
    EXPECT_EQ(result.standardOutput, QByteArray("ready\n"));
}

TEST(ChildProcess, CancelFlagEndsTheChild)
{
    // The flag is shared between the request and the cancelling thread, and holding it by
    // shared_ptr keeps it alive for whichever is done last.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // exec puts sleep in the place of the shell, so the child to be ended is a single process.
    auto request = shell(QStringLiteral("echo started; exec sleep 60"));
    request.cancel = flag;
    std::thread canceller([flag] {
        std::this_thread::sleep_for(200ms);
        flag->store(true);
    });
    const auto result = ChildProcess::run(request);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.summary(), QStringLiteral("cancelled"));
}

TEST(ChildProcess, StartFailuresAreReported)
{
    // Three causes follow: a name not found on the search path, an absolute path that doesn't
    // exist, and a good program with a missing working folder. None of them may look like a child
    // that ran and failed.
    ChildProcessRequest missing;
    missing.program = QStringLiteral("corvallet-no-such-program");
    auto result = ChildProcess::run(missing);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.startError.isEmpty());
    EXPECT_TRUE(result.summary().startsWith(QStringLiteral("failed to start")));

    missing.program = test::makeTempDir() + QStringLiteral("/absent");
    EXPECT_FALSE(ChildProcess::run(missing).started);

    auto badFolder = shell(QStringLiteral("true"));
    badFolder.workingDirectory = test::makeTempDir() + QStringLiteral("/absent");
    result = ChildProcess::run(badFolder);
    EXPECT_FALSE(result.started);
    // sh itself exists, so the error has to name the folder for a reader to find the cause.
    EXPECT_TRUE(result.startError.contains(QStringLiteral("absent")));
}

TEST(ChildProcess, AsyncReportsOnTheContextThread)
{
    QObject context;
    std::optional<ChildProcessResult> received;
    // The report arrives on the thread that waits below, so these variables can be captured by
    // reference and need no lock.
    QThread* reportedOn = nullptr;
    ChildProcess::runAsync(shell(QStringLiteral("printf async")), &context, [&](ChildProcessResult result) {
        reportedOn = QThread::currentThread();
        received = std::move(result);
    });
    ASSERT_TRUE(test::waitUntil([&] { return received.has_value(); }));
    EXPECT_EQ(received->standardOutput, QByteArray("async"));
    EXPECT_EQ(reportedOn, QCoreApplication::instance()->thread());

    // A context destroyed first gets no call. The second job waits for the
    // first one's child to have run, so the first report is due by then.
    const QString marker = test::makeTempDir() + QStringLiteral("/marker");
    bool called = false;
    {
        // The context dies at the end of this block, before this thread gets to handle any queued
        // report.
        QObject shortLived;
        ChildProcess::runAsync(shell(QStringLiteral("touch '%1'").arg(marker)), &shortLived,
                               [&](ChildProcessResult) { called = true; });
    }
    std::optional<ChildProcessResult> after;
    ChildProcess::runAsync(shell(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done").arg(marker)), &context,
                           [&](ChildProcessResult r) { after = r; });
    ASSERT_TRUE(test::waitUntil([&] { return after.has_value(); }));
    // That a call doesn't come can't be waited for, so a late one gets another 300 ms to show
    // itself.
    EXPECT_FALSE(test::waitUntil([&] { return called; }, 300ms));
}

TEST(ChildSpawner, OutputInputFolderEnvironmentExitAndSignalComeBackThroughTheSpawner)
{
    // Several tests make this call, so within one process it may come more than once.
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    const QString folder = test::makeTempDir(QStringLiteral("spawner-folder"));

    // cat runs until its input ends, so the later commands run only if the input is closed once it
    // has been sent. Each of the four results then comes from a different part of the request.
    ChildProcessRequest request = shell(QStringLiteral("cat; pwd; echo \"$SPAWN_WORD\"; echo oops >&2; exit 7"));
    request.standardInput = "fed in\n";
    request.workingDirectory = folder;
    request.environment.insert(QStringLiteral("SPAWN_WORD"), QStringLiteral("two words"));
    const ChildProcessResult result = ChildProcess::run(request);
    ASSERT_TRUE(result.started) << result.startError.toStdString();
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(result.standardOutput, "fed in\n" + QDir(folder).canonicalPath().toUtf8() + "\ntwo words\n");
    EXPECT_EQ(result.standardError, "oops\n");

    // $$ is the shell's own id, so the shell ends by a signal and has no exit code of its own to
    // report.
    const ChildProcessResult signalled = ChildProcess::run(shell(QStringLiteral("kill -USR1 $$")));
    ASSERT_TRUE(signalled.started) << signalled.startError.toStdString();
    EXPECT_EQ(signalled.exitSignal, SIGUSR1);

    ChildProcessRequest absent;
    absent.program = QStringLiteral("/nonexistent/program");
    const ChildProcessResult missing = ChildProcess::run(absent);
    EXPECT_FALSE(missing.started);
    // The error from the failed exec arises in another process and must reach the caller as
    // readable text.
    EXPECT_TRUE(missing.startError.contains(QStringLiteral("No such file"))) << missing.startError.toStdString();

    const QString file = folder + QStringLiteral("/out.txt");
    ChildProcessRequest toFile = shell(QStringLiteral("echo to-file; echo err >&2"));
    toFile.standardOutputFile = file;
    ASSERT_TRUE(ChildProcess::run(toFile).succeeded());
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // With an output file set, standard error goes there as well, and neither line overwrites the
    // other.
    EXPECT_EQ(written.readAll(), "to-file\nerr\n");
}

TEST(ChildSpawner, AChildStartsWhileAFolderHoldingAnOpenFileHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(32);
    // As main() does, before any file of the drive is open.
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    test::HungFatDrive drive;
    ASSERT_TRUE(drive.hang());

    // From this process the exec closes the movie's descriptor, which waits
    // for the stopped daemon.
    std::atomic<bool> hereReturned{false};
    // This is the counter-check: a child started straight from this process must get stuck.
    // Without it the test would also pass on a drive that doesn't hang at all.
    std::thread here([&] {
        SpawnOrder order;
        order.program = "/bin/true";
        // Here the list begins with the program's own name, unlike the arguments of a
        // ChildProcessRequest.
        order.arguments = {"/bin/true"};
        const SpawnAnswer answer = ChildSpawner::spawnHere(order);
        // waitpid() reads 0 and -1 as "any child", so after a failed start it must not be called,
        // or it could take another waiter's child.
        if (answer.pid > 0)
            ::waitpid(answer.pid, nullptr, 0);
        hereReturned = true;
    });

    std::atomic<bool> done{false};
    ChildProcessResult result;
    std::thread viaSpawner([&] {
        ChildProcessRequest request;
        request.program = QStringLiteral("/bin/true");
        request.timeLimit = 30s;
        result = ChildProcess::run(request);
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 120s)) << "the child waited for the hung folder";
    // The result is a plain struct written by the other thread; the join makes it ready to read.
    viaSpawner.join();
    EXPECT_TRUE(result.succeeded()) << result.summary().toStdString();
    EXPECT_FALSE(hereReturned.load()) << "a child started from this process did not wait for the folder";

    // The drive must resume before the join, since the thread waits for the folder and the join
    // would wait for the thread.
    drive.resume();
    here.join();
    EXPECT_TRUE(hereReturned.load());
}

// A child whose start waits on the hung folder (its output goes there) holds
// up no other start: the spawner takes the next request meanwhile.
TEST(ChildSpawner, AStartWaitingOnAHungFolderHoldsUpNoOther)
{
    CORVALLET_RUN_ON_FAT_DRIVE(32);
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    test::HungFatDrive drive;
    ASSERT_TRUE(drive.hang());

    std::atomic<bool> slowDone{false};
    std::thread slow([&] {
        ChildProcessRequest request;
        request.program = QStringLiteral("/bin/true");
        // Opening this file on the stopped drive is what keeps the start waiting.
        request.standardOutputFile = test::fatDriveFolder() + QStringLiteral("/log.txt");
        ChildProcess::run(request);
        slowDone = true;
    });
    // The next start may be sent only when the slow one has reached the spawner. Otherwise it
    // could overtake the slow one and the test would prove nothing.
    ASSERT_TRUE(test::waitUntil([] { return startsUnderWay() > 0; }, 120s));

    std::atomic<bool> done{false};
    ChildProcessResult result;
    std::thread next([&] {
        result = ChildProcess::run(shell(QStringLiteral("echo next")));
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 120s)) << "the start waited behind the hung one";
    next.join();
    EXPECT_TRUE(result.succeeded()) << result.summary().toStdString();
    EXPECT_EQ(result.standardOutput, "next\n");
    // Checked before the drive resumes, as afterwards the slow start is free to finish.
    EXPECT_FALSE(slowDone.load()) << "the slow start did not wait for the folder";

    drive.resume();
    slow.join();
}

// A detached start returns with the child's id while a folder this process
// holds a file of hangs, and the child runs.
TEST(ChildSpawner, ADetachedChildStartsWhileAFolderHoldingAnOpenFileHangs)
{
    CORVALLET_RUN_ON_FAT_DRIVE(32);
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    // The marker lies outside the hung drive, so the child can write it meanwhile.
    const QString marker = test::makeTempDir(QStringLiteral("detached")) + QStringLiteral("/ran");
    test::HungFatDrive drive;
    ASSERT_TRUE(drive.hang());

    std::atomic<bool> done{false};
    ChildProcessResult result;
    std::thread starting([&] {
        // The id is written under another name and then moved, so the marker appears with its
        // content complete. Written in place, it could be seen while still empty.
        ChildProcessRequest request = shell(QStringLiteral("echo \"$$\" > '%1.part' && mv '%1.part' '%1'").arg(marker));
        result = ChildProcess::startDetached(request);
        done = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return done.load(); }, 120s)) << "the start waited for the hung folder";
    starting.join();
    ASSERT_TRUE(result.started) << result.startError.toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(marker); }, 120s));
    QFile ran(marker);
    ASSERT_TRUE(ran.open(QIODevice::ReadOnly));
    // The shell writes its own id, so the id handed back must be that of the child itself and not
    // of a process in between.
    EXPECT_EQ(ran.readAll().trimmed().toLongLong(), result.processId);
}

// What a child leaves running comes to this process when the child ends (it
// is a child subreaper), as does a detached child: each is reaped once it
// has ended, not left a zombie until this process exits. A child of its own
// that this process waits for is left to its waiter.
TEST(ChildSpawner, ChildrenNobodyWaitsForAreReapedOnceTheyEnd)
{
    ChildSpawner::startAtLaunch();
    ASSERT_TRUE(ChildSpawner::running());
    const QString gate = test::makeTempDir(QStringLiteral("strays")) + QStringLiteral("/go");
    // Left running by the shell, ending once the gate exists.
    const ChildProcessResult leaving = ChildProcess::run(
        shell(QStringLiteral("(while [ ! -e '%1' ]; do sleep 0.05; done) </dev/null >/dev/null 2>&1 & echo $!").arg(gate)));
    ASSERT_TRUE(leaving.succeeded()) << leaving.summary().toStdString();
    // The stray's streams point to /dev/null, so it doesn't hold the output pipe of the shell that
    // left it. Its id comes from $!.
    const qint64 left = leaving.standardOutput.trimmed().toLongLong();
    ASSERT_GT(left, 0);
    // The gate stays shut until the stray is seen as a child of this process; if it ended sooner,
    // its reaping could be another process's doing.
    ASSERT_TRUE(test::waitUntil([&] { return childrenOfThisProcess().contains(left); }, 120s));
    const ChildProcessResult detached = ChildProcess::startDetached(shell(QStringLiteral("exit 0")));
    ASSERT_TRUE(detached.started) << detached.startError.toStdString();

    // One this process waits for, ended and unreaped for as long as the others take.
    std::atomic<bool> waited{false};
    ChildProcessResult own;
    std::thread waiting([&] {
        own = ChildProcess::run(shell(QStringLiteral("while [ ! -e '%1' ]; do sleep 0.05; done; exit 4").arg(gate)));
        waited = true;
    });

    // Creating the file ends the stray and the awaited child alike, so the reaping of strays runs
    // while a child with a waiter is ending too.
    QFile(gate).open(QIODevice::WriteOnly);
    EXPECT_TRUE(test::waitUntil([&] { return processReaped(left); }, 120s)) << "the child left running stayed a zombie";
    EXPECT_TRUE(test::waitUntil([&] { return processReaped(detached.processId); }, 120s))
        << "the detached child stayed a zombie";
    ASSERT_TRUE(test::waitUntil([&] { return waited.load(); }, 120s));
    waiting.join();
    // An exit status can be collected once. Had the reaping of strays taken this child, its code 4
    // would be lost to run().
    EXPECT_EQ(own.exitCode, 4) << own.summary().toStdString();
}

}  // namespace ChildProcessTest_cpp
