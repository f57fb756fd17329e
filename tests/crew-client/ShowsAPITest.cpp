// The signed-in user's cloud shows from a fake cloud service on 127.0.0.1.
#include "shared-client/KitAwait.h"
#include "shared-client/QtPrinters.h"
#include "shared-client/TestHttpServer.h"

#include "shared-client/NotesAPIError.h"
#include "shared-client/misc/ShowsAPI.h"

#include <gtest/gtest.h>

namespace ShowsAPITest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

// Queues seven replies up front and then makes one call per reply, so the order of the enqueue
// lines must match the order of the checks. Readable bodies are compared as parsed shows, a body
// without a show list must fail with something other than a NotesAPIError, and refused statuses
// must come back as the matching NotesAPIError. The recorded requests are read last, for the path
// and the bearer header.
TEST(ShowsAPI, ReadsEitherFormLenientlyAndJudgesStatuses)
{
    TestHttpServer cloud;
    cloud.enqueue(200, {}, R"({"shows":[]})");
    cloud.enqueue(200, {}, R"([{"code":"AB12"}])");
    cloud.enqueue(200, {}, R"({"shows":[{"code":"C1","showName":"Lear","role":"owner","isLive":"yes","isRecording":true,"lastPushAt":null},
                                      {"code":"C2","lastPushAt":1700000000.5}]})");
    cloud.enqueue(200, {}, R"({"other":[]})");
    cloud.enqueue(401);
    cloud.enqueue(403);
    cloud.enqueue(500);
    auto call = [&] { return awaitTask(ShowsAPI::myShows(QStringLiteral("tok"), cloud.url(QString()))); };
    const auto empty = call();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
    const auto bare = call();
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->size(), 1);
    // Only the code is set, so the comparison also fails if a field absent from the JSON is read
    // as anything but its default.
    ShowSummary expected;
    expected.code = QStringLiteral("AB12");
    EXPECT_TRUE(bare->first() == expected);
    const auto full = call();
    ASSERT_TRUE(full && full->size() == 2);
    EXPECT_EQ((*full)[0].role, QStringLiteral("owner"));
    // The string "yes" is not a JSON boolean: it reads as false and does not fail the list.
    EXPECT_FALSE((*full)[0].isLive);
    EXPECT_TRUE((*full)[0].isRecording);
    EXPECT_FALSE((*full)[0].lastPushAt);
    EXPECT_EQ((*full)[1].lastPushAt, 1700000000.5);
    const auto noShows = call();
    ASSERT_FALSE(noShows);
    EXPECT_FALSE(NotesAPIError::from(noShows.error()));
    // Same order as the queued 401, 403 and 500.
    for (const NotesAPIError& error : {NotesAPIError::unauthorized(), NotesAPIError::http(403), NotesAPIError::http(500)}) {
        const auto refused = call();
        ASSERT_FALSE(refused);
        EXPECT_EQ(NotesAPIError::from(refused.error()), error);
    }
    const auto requests = cloud.requests();
    EXPECT_EQ(requests[0].path(), QStringLiteral("/api/account/my-shows"));
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Bearer tok"));
}

}  // namespace ShowsAPITest_cpp
