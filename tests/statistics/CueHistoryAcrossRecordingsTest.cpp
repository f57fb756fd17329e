#include "statistics/CueHistoryAcrossRecordings.h"

#include "StatisticsTestData.h"
#include "foundation/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "project/ProjectManager.h"
#include "project/ProjectRecording.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvallet {
namespace CueHistoryAcrossRecordingsTest_cpp {

namespace {

using namespace corvallet::test;

// A project "Shows/Hamlet.qvshow" whose takes lie beside the document.
struct TrendProject {
    QString root = makeTempDir(QStringLiteral("trend"));
    UserDefaults defaults{QDir(root).filePath(QStringLiteral("defaults.json"))};
    SecretStore secrets;
    std::unique_ptr<ProjectManager> manager = std::make_unique<ProjectManager>(defaults, secrets);
    QList<ProjectRecording> recordings;

    TrendProject()
    {
        manager->setLog([](const QString&, const QString&, bool) {});
    }

    // The takes' files found (off the main thread), as the summary asks first.
    void findTakes()
    {
        ASSERT_TRUE((waitForAnswer<QHash<QUuid, QUrl>>(
            [this](auto done) { manager->resolveRecordingURLs(std::move(done)); })));
    }

    QString path(const QString& name) const { return QDir(root).filePath(QStringLiteral("Shows/") + name); }

    void open()
    {
        writeBytes(path(QStringLiteral("Hamlet.qvshow")), "{}");
        manager->setProjectURL(QUrl::fromLocalFile(path(QStringLiteral("Hamlet.qvshow"))));
    }

    // Lists a take (after those listed so far, so earlier in time) with its
    // movie and, when given, the sidecar bytes beside it.
    void addTake(const QString& name, std::optional<QByteArray> sidecar, bool hasLXCues = true, bool movie = true)
    {
        if (movie) writeBytes(path(name), movieHead());
        if (sidecar) writeBytes(path(QFileInfo(name).completeBaseName() + QStringLiteral("_cues.json")), *sidecar);
        ProjectRecording recording;
        recording.filename = name;
        recording.relativePath = name;
        recording.hasLXCues = hasLXCues;
        recordings.append(recording);
        manager->setRecordings(recordings);
    }
};

QByteArray encoded(const SidecarData& data)
{
    return data.encodedJSON().valueOr(QByteArray());
}

// Cue 10 lands `offset` seconds after show-start cue 1, fired at 5 s.
QByteArray takeWithCue10At(double offset)
{
    return encoded(sidecarWith({{1, 5}, {20, 5 + 30}, {10, 5 + offset}}));
}

// Tonight: cue 10 lands 100 s after the start, cue 20 where it always does.
QList<CueEvent> tonightCues()
{
    CueEvent ghost = lxCue(10, 300);
    ghost.cueLabel = QStringLiteral("Ghost");
    CueEvent sound = lxCue(10, 210);
    sound.source = CueSource::qlab;  // not a lighting cue: changes nothing
    return {lxCue(1, 200), sound, lxCue(20, 230), ghost};
}

// Tonight's take in the middle of a project of fourteen earlier takes, some
// of which cannot take part.
void fillProject(TrendProject& p)
{
    p.open();
    p.addTake(QStringLiteral("Newer.mov"), takeWithCue10At(500));  // listed above tonight
    p.addTake(QStringLiteral("Tonight.mov"), std::nullopt);
    for (int k = 14; k >= 1; --k) {
        const QString name = QStringLiteral("Take%1.mov").arg(k);
        switch (k) {
        case 11:  // no lighting cues: never read
            p.addTake(name, takeWithCue10At(1000), false);
            break;
        case 10:  // times itself from its own start cue 2
            p.addTake(name, encoded(sidecarWith({{1, 0}, {2, 20}, {20, 50}, {10, 20 + 40 + k}}, 2.0)));
            break;
        case 9:  // movie gone
            p.addTake(name, takeWithCue10At(1000), true, false);
            break;
        case 8:  // damaged sidecar
            p.addTake(name, QByteArrayLiteral("{\"cues\": [{"));
            break;
        case 6:  // "_cues.json" without cues: the cue record is the ".json" beside it
            p.addTake(name, encoded(sidecarWith({})));
            writeBytes(p.path(QStringLiteral("Take6.json")), takeWithCue10At(40 + k));
            break;
        case 7:  // its own start cue was never fired
            p.addTake(name, encoded(sidecarWith({{1, 5}, {10, 1005}}, 99.0)));
            break;
        default:
            p.addTake(name, takeWithCue10At(40 + k));
        }
    }
}

TEST(CueHistoryAcrossRecordings, ComparesWithTheEightNearestEarlierTakes)
{
    TrendProject p;
    fillProject(p);
    const QString ghost = QStringLiteral("LX 10 \u00B7 Ghost");

    // Until the takes' files are found, none is read: nothing here looks on disk.
    EXPECT_TRUE(cueHistoryAcrossRecordings(*p.manager, QStringLiteral("Tonight.mov"), tonightCues(), 1.0).isEmpty());
    p.findTakes();

    // Takes 14, 13, 12, 10, 6, 5, 4 and 3 (cue 10 at 54 ... 43 s), earliest
    // first: 43 44 45 46 50 52 53 54, each later than the one before, then 100.
    const auto rows = cueHistoryAcrossRecordings(*p.manager, QStringLiteral("Tonight.mov"), tonightCues(), 1.0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(), (CueTimingTrendRow{QStringLiteral("eos:1#10"), ghost, 100, 48, 8, 8}));

    // Without a file name the walk starts at the top: the newer take comes in
    // as the nearest one and takes 3's place.
    const auto fromTop = cueHistoryAcrossRecordings(*p.manager, std::nullopt, tonightCues(), 1.0);
    ASSERT_EQ(fromTop.size(), 1);
    EXPECT_EQ(fromTop.first(), (CueTimingTrendRow{QStringLiteral("eos:1#10"), ghost, 100, 51, 8, 0}));
    EXPECT_EQ(cueHistoryAcrossRecordings(*p.manager, QStringLiteral("Unlisted.mov"), tonightCues(), 1.0), fromTop);

    // The list assigned again: until its look-up lands, the files as last
    // found serve, and the rows are the same.
    p.manager->setRecordings(p.manager->recordings());
    ASSERT_FALSE(p.manager->resolvedRecordingURLs().has_value());
    EXPECT_EQ(cueHistoryAcrossRecordings(*p.manager, QStringLiteral("Tonight.mov"), tonightCues(), 1.0), rows);
}

TEST(CueHistoryAcrossRecordings, NothingToCompareGivesNoRows)
{
    TrendProject p;
    fillProject(p);
    p.findTakes();
    // Tonight cannot be timed.
    EXPECT_TRUE(cueHistoryAcrossRecordings(*p.manager, QStringLiteral("Tonight.mov"), tonightCues(), std::nullopt).isEmpty());
    EXPECT_TRUE(cueHistoryAcrossRecordings(*p.manager, QStringLiteral("Tonight.mov"), tonightCues(), 42.0).isEmpty());

    // A project without a document has no folder to find takes in.
    TrendProject unsaved;
    unsaved.recordings = p.recordings;
    unsaved.manager->setRecordings(p.recordings);
    unsaved.findTakes();
    EXPECT_TRUE(cueHistoryAcrossRecordings(*unsaved.manager, QStringLiteral("Tonight.mov"), tonightCues(), 1.0).isEmpty());

    // One earlier take that can be timed is not enough.
    TrendProject young;
    young.open();
    young.addTake(QStringLiteral("Tonight.mov"), std::nullopt);
    young.addTake(QStringLiteral("Preview.mov"), takeWithCue10At(40));
    young.addTake(QStringLiteral("Tech.mov"), encoded(sidecarWith({{1, 5}}, 99.0)));
    young.findTakes();
    EXPECT_TRUE(cueHistoryAcrossRecordings(*young.manager, QStringLiteral("Tonight.mov"), tonightCues(), 1.0).isEmpty());
    young.addTake(QStringLiteral("Dress.mov"), takeWithCue10At(41));
    young.findTakes();
    EXPECT_EQ(cueHistoryAcrossRecordings(*young.manager, QStringLiteral("Tonight.mov"), tonightCues(), 1.0).size(), 1);
}

}  // namespace

}  // namespace CueHistoryAcrossRecordingsTest_cpp
}  // namespace corvallet
