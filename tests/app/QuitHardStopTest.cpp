// The hard stop of quitting: the reason is on disk before the process ends.
#include "app/quit/QuitHardStop.h"

#include "log/AppLogManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>
#include <chrono>

namespace QuitHardStopTest_cpp {

using namespace corvallet;

TEST(QuitHardStop, WritesTheLogOutThenEndsTheProcessWithStatusZero)
{
    AppLogManager log(test::makeTempDir(QStringLiteral("hardstop")) + QStringLiteral("/Logs"));
    std::atomic<int> status{-1};
    std::atomic<bool> onDisk{false};
    QuitHardStop::Options options;
    options.delay = std::chrono::milliseconds(1000);
    options.exitProcess = [&](int code) {
        // What is in the file at the moment the process would end.
        QFile file(log.fileURL());
        onDisk = file.open(QIODevice::ReadOnly)
                 && file.readAll().contains("Quit still not finished after 1 s, ending the process.");
        status = code;
    };
    QuitHardStop::start(log, options);
    ASSERT_TRUE(test::waitUntil([&] { return status != -1; }, std::chrono::seconds(10)));
    EXPECT_EQ(status.load(), 0);
    EXPECT_TRUE(onDisk.load());
}

}  // namespace QuitHardStopTest_cpp
