/*
 * Pins down the finer rules of the project document: the shape of the output matrix, the
 * precedence of older interval keys, the correction of monitor and report values, and how a
 * recording finds its file. Most tests feed short JSON through decodeJson() and, where saving
 * matters, pass the result on to encodedObject(). The last test works with real files in two
 * temporary folders and depends on the order in which they are created and removed.
 */
#include "PlimProjectTestData.h"

#include "foundation/Bookmark.h"
#include "foundation/Json.h"
#include "project/PlimProjectCodec.h"
#include "project/ReportSettings.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace ProjectDocumentRulesTest_cpp {

using namespace corvallet;

namespace {

using test::decodeJson;
using test::encodedObject;

TEST(ProjectDocumentRules, NewDocumentAndMatrixShapes)
{
    // A new document has five rows and two columns, with only the first two rows routed. This
    // differs from the four rows read when the key is missing.
    EXPECT_EQ(PlimProject().outputMatrix,
              (QList<QList<bool>>{{true, false}, {false, true}, {false, false}, {false, false}, {false, false}}));
    EXPECT_EQ(PlimProject::defaultOutputMatrix().size(), 5);
    // Lists that are present but empty stay empty; the default tracks and buses come back only
    // when the key is missing. Without buses the matrix keeps its four rows, each with no columns.
    const PlimProject noBuses = decodeJson(R"({"outputBuses":[],"audioTracks":[]})");
    EXPECT_TRUE(noBuses.outputBuses.isEmpty());
    EXPECT_TRUE(noBuses.audioTracks.isEmpty());
    EXPECT_EQ(noBuses.outputMatrix, (QList<QList<bool>>{{}, {}, {}, {}}));
    // A null is treated like a missing key, not like a wrong type.
    EXPECT_EQ(decodeJson(R"({"showName":null})").showName, QStringLiteral("New Show"));
}

TEST(ProjectDocumentRules, LegacyIntervalKeys)
{
    // A list that holds an interval means the older keys are not looked at at all.
    const PlimProject listed = decodeJson(
        R"({"intervalStartCue":"x","timingIntervals":[{"id":"55555555-5555-5555-5555-555555555555","startCue":80}]})");
    // The text "x" where a cue number belongs does not fail the read, which shows that the older
    // key was skipped.
    ASSERT_EQ(listed.timingIntervals.size(), 1);
    EXPECT_EQ(listed.timingIntervals[0].startCue, 80.0);

    // An empty list doesn't count as a list, so the older keys are used: 45 and 46 make one
    // interval, which is given an id of its own.
    const PlimProject emptyList = decodeJson(R"({"timingIntervals":[],"intervalStartCue":45,"intervalEndCue":46})");
    ASSERT_EQ(emptyList.timingIntervals.size(), 1);
    EXPECT_EQ(emptyList.timingIntervals[0].endCue, 46.0);
    EXPECT_FALSE(emptyList.timingIntervals[0].id.isNull());

    // Either older key is enough by itself. With only an end the start stays unset, and with
    // neither key there is no interval.
    const PlimProject endOnly = decodeJson(R"({"intervalEndCue":46})");
    ASSERT_EQ(endOnly.timingIntervals.size(), 1);
    EXPECT_FALSE(endOnly.timingIntervals[0].startCue);
    EXPECT_TRUE(decodeJson("{}").timingIntervals.isEmpty());
}

TEST(ProjectDocumentRules, WrittenAsHeld)
{
    PlimProject p;
    // The version is written back as held, so saving does not turn a 3 into a 1.
    p.formatVersion = 3;
    p.ma3UseDetectedSeq = true;
    p.ma3SequenceNumber = 4;  // the manager decides when to set it; the file keeps what it is given
    // A null string counts as no path even though the field was assigned. That also removes the
    // bookmark, which is written only together with a path.
    p.videoFolderPath = QString();
    p.videoFolderBookmark = QByteArrayLiteral("book");
    const QJsonObject written = encodedObject(p);
    EXPECT_EQ(written.value(QStringLiteral("formatVersion")).toInt(), 3);
    EXPECT_EQ(written.value(QStringLiteral("ma3SequenceNumber")).toInt(), 4);
    EXPECT_FALSE(written.contains(QStringLiteral("videoFolderPath")));
    EXPECT_FALSE(written.contains(QStringLiteral("videoFolderBookmark")));
    EXPECT_FALSE(written.contains(QStringLiteral("eosDefaultCueList")));
}

TEST(ProjectDocumentRules, ReportChoicesAndMonitorCorrections)
{
    const PlimProject weekly = decodeJson(R"({"autoSendTriggerRaw":"weekly","reportModeRaw":"Draft"})");
    EXPECT_EQ(autoSendTriggerFromRawValue(weekly.autoSendTriggerRaw), AutoSendTrigger::everyRecording);
    // The replacement is permanent once saved: "weekly" is read as the default, and the file then
    // holds "every". Matching is also by case, so "Draft" becomes "auto".
    EXPECT_EQ(encodedObject(weekly).value(QStringLiteral("autoSendTriggerRaw")).toString(), QStringLiteral("every"));
    EXPECT_EQ(encodedObject(weekly).value(QStringLiteral("reportModeRaw")).toString(), QStringLiteral("auto"));
    EXPECT_EQ(decodeJson(R"({"reportModeRaw":"draft_notify"})").reportModeRaw, QStringLiteral("draft_notify"));

    struct Case {
        const char* json;
        ProjectMonitorSettings expected;
    };
    // Channels are limited to 0 through 1023 and volumes to 0 through 2, so 7.5 becomes 2 and -1
    // becomes 0. Members missing from the JSON stay unset; they are not filled with defaults.
    const Case cases[] = {
        {R"({"outputChannel":-4,"volume":7.5})", {{}, 0, 2.0, {}}},
        {R"({"outputChannel":3,"volume":0.5})", {{}, 3, 0.5, {}}},
        {R"({"outputChannel":5000,"volume":-1})", {{}, 1023, 0.0, {}}},
        {R"({"postDSP":true})", {{}, {}, {}, true}},
    };
    for (const Case& c : cases) {
        const PlimProject p = decodeJson(QByteArray(R"({"monitorSettings":)") + c.json + QByteArray("}"));
        ASSERT_TRUE(p.monitorSettings) << c.json;
        EXPECT_EQ(*p.monitorSettings, c.expected) << c.json;
    }
    // NaN has no nearest limit, so corrected() drops the volume. The call is made directly because
    // JSON can't carry a NaN.
    EXPECT_FALSE((ProjectMonitorSettings{{}, {}, std::nan(""), {}}.corrected().volume));
    // The number 1 is not accepted as true.
    EXPECT_FALSE(PlimProjectCodec::decode(R"({"monitorSettings":{"postDSP":1}})").hasValue());

    EXPECT_EQ(reportModeFromExactRawValue(u"draft_notify"), ReportMode::storeDraftNotify);
    // The exact lookup returns no value for a text it doesn't know, so callers can tell an unknown
    // choice from the default.
    EXPECT_FALSE(reportModeFromExactRawValue(u"Draft"));
    EXPECT_EQ(autoSendTriggerFromExactRawValue(u"completed"), AutoSendTrigger::completedShow);
    EXPECT_EQ(allReportModes().size(), 3);
    EXPECT_EQ(allAutoSendTriggers().first(), AutoSendTrigger::everyRecording);
}

TEST(ProjectDocumentRules, RecordingEntryAndItsFile)
{
    const JsonReader r(QJsonObject{});
    const ProjectRecording entry = ProjectRecording::readJson(r);
    EXPECT_FALSE(entry.id.isNull());
    EXPECT_FALSE(entry.hasPosition);
    // These keys are written even for an entry read from an empty object. hasPosition is not among
    // them, and a null read for it counts as unset as well.
    EXPECT_EQ(entry.toJson().keys(),
              (QStringList{"bookmarkData", "date", "filename", "hasCues", "hasLXCues", "hasNotes", "hasQLabCues",
                           "hasTimecode", "id", "relativePath", "size"}));
    const JsonReader nullFlag(QJsonObject{{QStringLiteral("hasPosition"), QJsonValue()}});
    EXPECT_FALSE(ProjectRecording::readJson(nullFlag).toJson().contains(QStringLiteral("hasPosition")));

    const QString folder = test::makeTempDir();
    const QString elsewhere = test::makeTempDir();
    QDir(folder).mkpath(QStringLiteral("Sub"));
    const QString inside = folder + QStringLiteral("/Sub/take.mov");
    const QString outside = elsewhere + QStringLiteral("/take.mov");
    // Empty files are enough, as only their presence matters. Each is closed when its QFile goes
    // out of scope.
    for (const QString& path : {inside, outside}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ProjectRecording rec;
    rec.relativePath = QStringLiteral("Sub/take.mov");
    // The bookmark is made while the outside file exists, and it deliberately names a different
    // file from the relative path, so the two lookups can't be confused.
    rec.bookmarkData = Bookmark::create(outside).value_or(QByteArray());
    ASSERT_FALSE(rec.bookmarkData.isEmpty());
    const QUrl base = QUrl::fromLocalFile(folder);
    // The relative path's look sees only the project's folder; the bookmark's, the folder it recorded.
    EXPECT_EQ(rec.inProjectFolder(base), QUrl::fromLocalFile(inside));
    EXPECT_EQ(rec.byBookmark(), QUrl::fromLocalFile(outside));
    QFile::remove(inside);
    // The outside file and its bookmark still exist here, so an empty result shows that this
    // lookup does not fall back to the bookmark.
    EXPECT_FALSE(rec.inProjectFolder(base));
    QFile::remove(outside);
    EXPECT_FALSE(rec.byBookmark());
    rec.bookmarkData.clear();
    EXPECT_FALSE(rec.byBookmark());
}

}  // namespace

}  // namespace ProjectDocumentRulesTest_cpp
