// The director index reader against a real HTTP server on 127.0.0.1.
#include "KitAwait.h"
#include "QtPrinters.h"
#include "TestHttpServer.h"

#include "shared-client/CloudAuth.h"
#include "shared-client/DirectorAPI.h"
#include "shared-client/NotesAPIError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace DirectorAPITest_cpp {

using namespace CorvalletKit;
using corvallet::test::awaitTask;
using corvallet::test::TestHttpServer;

TEST(DirectorRecords, LenientIndexAndStrictRecordingData)
{
    // Missing lists decode as empty ones, so a show without any director data is a success and not
    // an error.
    const auto empty = DirectorIndex::decode("{}");
    ASSERT_TRUE(empty.hasValue());
    EXPECT_TRUE(empty->recordings.isEmpty() && empty->sections.isEmpty() && empty->cuepoints.isEmpty());

    // The stray 3 costs the whole recordings list, including the valid entry before it, but the
    // damage stays in that list: sections and cuepoints are still read.
    const auto index = DirectorIndex::decode(R"({"recordings":[{"recordingStartedAt":5},3],
        "sections":[{"name":"Act 1","startSeconds":10,"endSeconds":20}],"cuepoints":[{"markerKind":"cuepoint"}]})");
    ASSERT_TRUE(index.hasValue());
    EXPECT_TRUE(index->recordings.isEmpty());
    ASSERT_EQ(index->sections.size(), 1);
    // A section includes its start and excludes its end, so 20 belongs to a following section that
    // starts there and no moment falls in both. A default section does not even contain 0.
    EXPECT_TRUE(index->sections[0].contains(10));
    EXPECT_FALSE(index->sections[0].contains(20));
    EXPECT_FALSE(DirectorSection{}.contains(0));
    ASSERT_EQ(index->cuepoints.size(), 1);
    EXPECT_TRUE(index->cuepoints[0].isCuepoint());

    // With nothing but a start time given, the frame rate falls back to 25 and the flags to false.
    const DirectorRecording only = DirectorRecording::fromJson(QJsonObject{{"recordingStartedAt", 12.5}});
    EXPECT_EQ(only.recordingStartedAt, 12.5);
    EXPECT_EQ(only.fps, 25.0);
    EXPECT_FALSE(only.dropFrame || only.isGuide || only.recordingDate);
    EXPECT_EQ(DirectorRecording::fromJson({}).recordingStartedAt, 0.0);

    const DirectorMarker marker = DirectorMarker::fromJson({});
    EXPECT_EQ(marker.category, QStringLiteral("general"));
    EXPECT_EQ(marker.anchorMode, QStringLiteral("video"));
    EXPECT_EQ(marker.markerKind, QStringLiteral("marker"));
    EXPECT_FALSE(marker.isCuepoint());
    // A marker without an id gets a new one on every decode, so two decodes of the same JSON
    // cannot be matched by id.
    EXPECT_NE(DirectorMarker::fromJson({}).id, DirectorMarker::fromJson({}).id);

    // Recording data is strict where the index is lenient: both lists must be present, and one bad
    // element fails the whole decode instead of emptying its list.
    EXPECT_FALSE(DirectorRecordingData::decode(R"({"cues":[]})").hasValue());
    EXPECT_FALSE(DirectorRecordingData::decode(R"({"cues":[1],"markers":[]})").hasValue());
    const auto data = DirectorRecordingData::decode(R"({"cues":[{"category":"lighting","ltc":"01:02:03:04"}],"markers":[]})");
    ASSERT_TRUE(data.hasValue());
    EXPECT_TRUE(data->cues[0].isLighting());
    // 1 hour, 2 minutes and 3 seconds make 3600 + 120 + 3 = 3723; the 4 frames are dropped.
    EXPECT_EQ(data->cues[0].ltcSeconds(), 3723.0);
    EXPECT_FALSE(DirectorIndex::decode("[1]").hasValue());
}

TEST(DirectorRecords, TimecodeSeconds)
{
    // Empty fields are skipped, so "01::02:03" reads as 1, 2, 3, and at least three fields are
    // needed. The last two hour counts fit in 64 bits, but multiplied by 3600 they do not.
    // Unchecked, 3074457345618258602 hours would wrap to -2400 seconds, a believable wrong answer,
    // so overflow must give nullopt.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"01:02:03:04", 3723}, {"01;02;03;04", 3723}, {"01.02.03.04", 3723}, {"00:00:10:24", 10},
        {"01::02:03", 3723}, {"01:02", std::nullopt}, {"01:xx:03:04", std::nullopt}, {"-01:00:00:00", -3600},
        {"+01:00:00", 3600}, {"", std::nullopt}, {"99999999999999999:00:00", std::nullopt},
        {"3074457345618258602:00:00", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(DirectorTC::seconds(QString::fromLatin1(text)), expected) << text;
}

TEST(DirectorAPIRequests, RoutesStatusesAndToken)
{
    TestHttpServer server;
    DirectorAPI api(server.url(QStringLiteral("/api/livenotes/SHOW1")));
    // The token provider is process-wide, so it is cleared first: a token left by another test
    // would add an Authorization header to the first request.
    CloudAuth::setTokenProvider({});

    server.enqueue(200, {}, R"({"recordings":[{"recordingStartedAt":7}]})");
    const auto index = awaitTask(api.fetchIndex());
    ASSERT_TRUE(index.hasValue());
    EXPECT_EQ(index->recordings.size(), 1);

    // For a fetch, 204 is a failure even though it is a success status, because there is no body
    // to decode. setGuide below accepts the same status.
    server.enqueue(204, {}, {});
    const auto noContent = awaitTask(api.fetchIndex());
    ASSERT_FALSE(noContent.hasValue());
    EXPECT_EQ(NotesAPIError::from(noContent.error()), NotesAPIError::http(204));

    CloudAuth::setTokenProvider([] { return std::optional<QString>(QStringLiteral("tk")); });
    server.enqueue(200, {}, R"({"cues":[],"markers":[]})");
    ASSERT_TRUE(awaitTask(api.fetchRecording(7)).hasValue());

    server.enqueue(401);
    // A realistic start time with a fraction: the query must keep all its digits without rounding
    // or switching to an exponent, since it identifies the recording. The value .25 is exact in
    // binary.
    const auto unauthorized = awaitTask(api.fetchRecording(1700000000.25));
    ASSERT_FALSE(unauthorized.hasValue());
    EXPECT_EQ(NotesAPIError::from(unauthorized.error()), NotesAPIError::http(401));

    server.enqueue(204, {}, {});
    EXPECT_TRUE(awaitTask(api.setGuide(std::nullopt)).hasValue());
    server.enqueue(409);
    const auto conflict = awaitTask(api.setGuide(3.5));
    ASSERT_FALSE(conflict.hasValue());
    EXPECT_EQ(NotesAPIError::from(conflict.error()), NotesAPIError::http(409));
    // Cleared ahead of the request checks, so an ASSERT that fails among them cannot leave the
    // token set for later tests.
    CloudAuth::setTokenProvider({});

    const auto requests = server.requests();
    // Failed calls are recorded too, which gives the indexes below: 0 and 1 are the index fetches,
    // 2 and 3 the recordings, 4 and 5 the guide calls. The token was set after request 1.
    ASSERT_EQ(requests.size(), 6);
    EXPECT_EQ(requests[0].target, "/api/livenotes/SHOW1/director");
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    // A whole number of seconds is written with ".0", so 7 becomes 7.0.
    EXPECT_EQ(requests[2].target, "/api/livenotes/SHOW1/director/cues?recordingStartedAt=7.0");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer tk");
    EXPECT_EQ(requests[3].target, "/api/livenotes/SHOW1/director/cues?recordingStartedAt=1700000000.25");
    EXPECT_EQ(requests[4].method, "POST");
    EXPECT_EQ(requests[4].target, "/api/livenotes/SHOW1/director/guide");
    // Clearing the guide leaves the key out altogether; it does not send a null.
    EXPECT_EQ(requests[4].body, "{}");
    EXPECT_EQ(requests[4].header("Content-Type"), "application/json");
    EXPECT_EQ(QJsonDocument::fromJson(requests[5].body).object().value(QStringLiteral("recordingStartedAt")).toDouble(),
              3.5);
}

}  // namespace DirectorAPITest_cpp
