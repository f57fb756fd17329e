// A namespace re-run of an application test program starts its children as
// the application does: through the child spawner forked at the top of
// main(), so a re-run whose test hangs a folder the application holds files
// of (a stopped fusefat daemon) meets the application's own starts, not ones
// from the test process that would wait with that folder.

#include "foundation/ChildProcess.h"
#include "foundation/ChildSpawner.h"
#include "support/PrivatePids.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace AppRerunSpawnerTest_cpp {

using namespace corvallet;

TEST(AppRerunSpawner, ARerunStartsItsChildrenThroughTheSpawnerFromItsStart)
{
    CORVALLET_RUN_IN_PRIVATE_PIDS();
    ASSERT_TRUE(ChildSpawner::running()) << "no child spawner runs in the re-run";
    ChildProcessRequest request;
    request.program = QStringLiteral("sh");
    request.arguments = {QStringLiteral("-c"), QStringLiteral("echo started")};
    const ChildProcessResult result = ChildProcess::run(request);
    ASSERT_TRUE(result.succeeded()) << result.summary().toStdString();
    EXPECT_EQ(result.standardOutput, "started\n");
}

}  // namespace AppRerunSpawnerTest_cpp
