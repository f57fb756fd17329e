// The call on a file a thread waits in, as /proc tells it: threads of this
// process held by a FAT drive whose fusefat daemon is stopped (a share whose
// server hangs), each in one call, named with the file and the folder the
// call waits on, read from /proc alone while the drive does not answer.

#include "foundation/ProcessLook.h"
#include "support/FatDrive.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ProcessLookTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

// One thread held in one call, its task's /proc folder known once it runs.
struct HeldThread {
    std::atomic<pid_t> tid{0};
    std::thread thread;
};

std::unique_ptr<HeldThread> holdIn(std::function<void()> call)
{
    auto held = std::make_unique<HeldThread>();
    held->thread = std::thread([raw = held.get(), call = std::move(call)] {
        raw->tid = pid_t(::gettid());
        call();
    });
    return held;
}

QByteArray taskOf(const HeldThread& held)
{
    return "/proc/self/task/" + QByteArray::number(held.tid.load());
}

}  // namespace

TEST(ProcessLook, ACallHeldByAFolderThatDoesNotAnswerIsNamedWithItsFileAndTheFolderItWaitsOn)
{
    CORVALLET_RUN_ON_FAT_DRIVE(16);
    test::FatDriveDaemon daemon;
    ASSERT_TRUE(daemon.running());
    const QString drive = QFileInfo(test::fatDriveFolder()).canonicalFilePath();
    ASSERT_FALSE(drive.isEmpty());
    const QString act1 = drive + QStringLiteral("/Act 1");
    const QString act2 = drive + QStringLiteral("/Act 2");
    ASSERT_TRUE(QDir().mkpath(act1));
    ASSERT_TRUE(QDir().mkpath(act2));
    {
        QFile take(act1 + QStringLiteral("/Take_1.mov"));
        ASSERT_TRUE(take.open(QIODevice::WriteOnly));
        ASSERT_EQ(take.write(QByteArray(4096, 'a')), 4096);
    }
    // Opened while the drive answers: a folder whose entries are read next,
    // a folder the next open is relative to, and a file written and synced.
    const int listed = ::open(QFile::encodeName(act2).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int relativeTo = ::open(QFile::encodeName(act2).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int synced = ::open(QFile::encodeName(act1 + QStringLiteral("/Take_1.mov")).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(listed, 0);
    ASSERT_GE(relativeTo, 0);
    ASSERT_GE(synced, 0);
    const auto closed = qScopeGuard([&] {
        ::close(listed);
        ::close(relativeTo);
        ::close(synced);
    });
    ASSERT_EQ(::write(synced, "more", 4), 4);

    // Names the drive has not been asked for yet: each call asks its server.
    const auto named = [&](const QString& path) { return std::make_shared<std::string>(QFile::encodeName(path).toStdString()); };
    const auto statted = named(act1 + QStringLiteral("/unseen 1.mov"));
    const auto opened = named(act1 + QStringLiteral("/unseen 2.mov"));
    const auto linked = named(act1 + QStringLiteral("/unseen 3.mov"));
    const auto renamedFrom = named(act1 + QStringLiteral("/unseen 4.mov"));
    const auto renamedTo = named(act1 + QStringLiteral("/unseen 5.mov"));
    const auto made = named(act1 + QStringLiteral("/unseen 6"));
    const auto relative = named(QStringLiteral("unseen 7.mov"));
    const QString oddFolder = drive + QStringLiteral("/Act 3\n[Corvallet] The last Corvallet has ended\x1b[2K");
    const auto odd = named(oddFolder + QStringLiteral("/Take_9.mov"));

    struct Case {
        const char* what;
        std::function<void()> call;
        QString name;
        QString file;
        QString folder;
    };
    std::vector<Case> cases;
    cases.push_back({"stat", [statted] { struct stat info {}; (void)::stat(statted->c_str(), &info); },
                     QStringLiteral("stat"), act1 + QStringLiteral("/unseen 1.mov"), act1});
    cases.push_back({"open", [opened] { (void)::open(opened->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); },
                     QStringLiteral("open"), act1 + QStringLiteral("/unseen 2.mov"), act1});
    cases.push_back({"readlink", [linked] { char target[256]; (void)::readlink(linked->c_str(), target, sizeof target); },
                     QStringLiteral("readlink"), act1 + QStringLiteral("/unseen 3.mov"), act1});
    cases.push_back({"rename", [renamedFrom, renamedTo] { (void)::rename(renamedFrom->c_str(), renamedTo->c_str()); },
                     QStringLiteral("rename"), act1 + QStringLiteral("/unseen 4.mov"), act1});
    cases.push_back({"mkdir", [made] { (void)::mkdir(made->c_str(), 0755); }, QStringLiteral("mkdir"),
                     act1 + QStringLiteral("/unseen 6"), act1});
    cases.push_back({"open relative to a folder's descriptor",
                     [relative, relativeTo] { (void)::openat(relativeTo, relative->c_str(), O_RDONLY | O_CLOEXEC); },
                     QStringLiteral("open"), act2 + QStringLiteral("/unseen 7.mov"), act2});
    // The folder's own entries: the folder waited on is the one listed.
    cases.push_back({"getdents", [listed] { char entries[4096]; (void)::syscall(SYS_getdents64, listed, entries, sizeof entries); },
                     QStringLiteral("getdents"), act2, act2});
    cases.push_back({"fsync", [synced] { (void)::fsync(synced); }, QStringLiteral("fsync"),
                     act1 + QStringLiteral("/Take_1.mov"), act1});
    cases.push_back({"a name with a line break and a terminal's escape", [odd] { struct stat info {}; (void)::stat(odd->c_str(), &info); },
                     QStringLiteral("stat"), oddFolder + QStringLiteral("/Take_9.mov"), oddFolder});

    daemon.stop();
    std::vector<std::unique_ptr<HeldThread>> threads;
    const auto back = qScopeGuard([&] {
        daemon.resume();
        for (const std::unique_ptr<HeldThread>& held : threads)
            held->thread.join();
    });
    for (const Case& each : cases)
        threads.push_back(holdIn(each.call));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& each = cases[i];
        SCOPED_TRACE(each.what);
        std::optional<processlook::FileCall> call;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                if (threads[i]->tid.load() == 0)
                    return false;
                call = processlook::fileCallOf(taskOf(*threads[i]));
                return call.has_value();
            },
            60s))
            << "no call on a file read of the thread";
        EXPECT_EQ(call->call, each.name);
        EXPECT_EQ(call->file, each.file);
        EXPECT_EQ(call->folder, each.folder);
    }
    // Shown, the odd folder's name is one line, its control characters
    // written out.
    const QString shown = processlook::shownPath(oddFolder);
    EXPECT_EQ(shown, drive + QStringLiteral("/Act 3\\x0a[Corvallet] The last Corvallet has ended\\x1b[2K"));
    EXPECT_EQ(processlook::shownPath(QStringLiteral("/a\\b/c\u2028d")), QStringLiteral("/a\\\\b/c\\u{2028}d"));
}

// A thread that is gone, or a task folder /proc does not have: no call.
TEST(ProcessLook, ATaskThatIsGoneIsInNoCall)
{
    pid_t gone = 0;
    std::thread([&gone] { gone = pid_t(::gettid()); }).join();
    EXPECT_FALSE(processlook::fileCallOf("/proc/self/task/" + QByteArray::number(gone)));
    EXPECT_FALSE(processlook::fileCallOf("/proc/self/task/not-a-task"));
}

}  // namespace ProcessLookTest_cpp
