// The application's settings store at the end of a process that never
// destroys its application object (one that calls exit()): the changes made
// just before, of every kind the store keeps, reach the file, and the
// process ends cleanly though a queue that ends on its own thread (its last
// item holding it, as the trainer's sound queue and the hover thumbnails'
// do) still reads and changes the store as the process exits.

#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"

#include "support/TestProgramRerun.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace UserDefaultsExitTest_cpp {

using namespace corvallet;

namespace {

constexpr const char* kChildVariable = "CORVALLET_DEFAULTS_EXIT_CHILD";
constexpr int kKeys = 200;

QDateTime when()
{
    return QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58, 250), QTimeZone::utc());
}

std::atomic<bool> g_exiting{false};

}  // namespace

// The child of the test below: changes the standard store and ends the
// process with exit() from inside the case, before the store's writer
// thread's delay has run out. A queue released by its own last item goes
// on with the store from the moment exit begins (a handler of exit's,
// registered after the store was made, lets it go).
TEST(UserDefaultsExitChild, DISABLED_ExitsWithChangesPending)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty(kChildVariable)) << "runs only as the child of UserDefaultsExit";
    UserDefaults& defaults = UserDefaults::standard();
    std::fprintf(stderr, "defaults file: %s\n", qPrintable(defaults.filePath()));
    std::fflush(stderr);
    std::atexit([] { g_exiting = true; });
    QStringList late;
    for (int i = 0; i < 50; ++i)
        late.append(QStringLiteral("late.%1").arg(i));
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("com.corvallet.test.defaults-exit"));
    queue->async([queue, late]() mutable {
        while (!g_exiting.load())
            std::this_thread::yield();
        for (int i = 0; i < 100000; ++i) {
            UserDefaults& store = UserDefaults::standard();
            (void)store.object(late[i % late.size()]);
            store.set(late[i % late.size()], qint64(i));
        }
        queue.reset();
    });
    queue.reset();
    for (int i = 0; i < kKeys; ++i) {
        defaults.set(QStringLiteral("real.%1").arg(i), 0.5 + i);
        defaults.set(QStringLiteral("date.%1").arg(i), when().addSecs(i));
    }
    defaults.set(QStringLiteral("list"), QVariantList{1, QStringLiteral("two"), 3.5});
    defaults.set(QStringLiteral("map"), QVariantMap{{QStringLiteral("at"), when()}});
    std::exit(0);
}

// Before, the standard store was destroyed as exit tore down the statics,
// while the queue's work still read and changed it: the child died of it
// (a double free, a use of freed memory).
TEST(UserDefaultsExit, TheChangesMadeJustBeforeExitReachTheFile)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("CORVALLET_TEST_BASE_TMPDIR"), test::makeTempDir(QStringLiteral("defaults-exit")));
    const test::TestProgramRun child =
        test::rerunTestProgram(QStringLiteral("UserDefaultsExitChild.DISABLED_ExitsWithChangesPending"),
                               QString::fromLatin1(kChildVariable), QStringLiteral("1"), std::chrono::seconds(120), extra);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(child.ended) << "the child hung at exit:\n" << child.output.toStdString();
    EXPECT_EQ(child.exitStatus, QProcess::NormalExit) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("defaults file: (\\S+)")).match(child.output);
    ASSERT_TRUE(named.hasMatch()) << child.output.toStdString();

    UserDefaults read(named.captured(1));
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(read.doubleValue(QStringLiteral("real.%1").arg(i)), 0.5 + i);
        EXPECT_EQ(read.dateValue(QStringLiteral("date.%1").arg(i)), when().addSecs(i));
    }
    EXPECT_EQ(read.arrayValue(QStringLiteral("list")), (QVariantList{qint64(1), QStringLiteral("two"), 3.5}));
    EXPECT_EQ(read.dictionaryValue(QStringLiteral("map")), (QVariantMap{{QStringLiteral("at"), when()}}));
}

}  // namespace UserDefaultsExitTest_cpp
