#include "export/RecordingSectionExport.h"

#include "export/ExportPasses.h"

#include "foundation/AtomicFile.h"
#include "foundation/HeapPolicy.h"
#include "model/SidecarCandidateURLs.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>

#include <unistd.h>

namespace RecordingSectionExportTest_cpp {

using namespace corvallet;

namespace {

using Request = RecordingSectionExport::Request;

// A file that cannot be opened reads as empty bytes, so callers compare with non-empty text when
// the file has to exist.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each cue carries its time as its number too, and its wall clock is the recording date plus the
// whole seconds of that time: a cue at 5 is stamped 1'700'000'005.
SidecarData sidecarWithCuesAt(const QList<double>& times)
{
    SidecarData sidecar;
    sidecar.showName = QStringLiteral("Hamlet");
    sidecar.sessionType = QStringLiteral("Show");
    sidecar.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    for (const double time : times) {
        CueEvent cue;
        cue.id = QUuid::createUuid();
        cue.videoTimestamp = time;
        cue.cueNumber = time;
        cue.pageNumber = 1;
        cue.source = CueSource::eos;
        cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000 + qint64(time), Qt::UTC);
        sidecar.cues.append(cue);
    }
    return sidecar;
}

// A section export that writes a small file named after its destination,
// and is refused in the folders the test names (or fails as told).
class SectionExportFixture : public ::testing::Test {
protected:
    // The services capture the fixture itself, so they may be called only while the test object
    // lives. Both folders are made here because the fake cut opens its file without creating
    // parents.
    void SetUp() override
    {
        root = test::makeTempDir(QStringLiteral("section"));
        beside = root + QStringLiteral("/Recordings");
        temporary = root + QStringLiteral("/tmp");
        QDir().mkpath(beside);
        QDir().mkpath(temporary);
        services.temporaryFolder = temporary;
        // The destination is noted before the outcome is chosen, so refused and failed attempts
        // count as well. A set failure wins over the refused folders and writes nothing.
        services.runSectionExport = [this](const Request& request) -> Expected<void> {
            destinations.append(request.destination);
            if (failure)
                return *failure;
            // Folders are compared as plain strings, so the entries in refusedFolders must be
            // spelled just as QFileInfo gives the absolute path.
            if (refusedFolders.contains(QFileInfo(request.destination).absolutePath()))
                return makeError(QStringLiteral("posix"), EACCES, QStringLiteral("Permission denied"));
            QFile out(request.destination);
            if (!out.open(QIODevice::WriteOnly))
                return makeError(QStringLiteral("file"), 1, out.errorString());
            // The bytes name the file the cut was told to write. A direct cut of clip.mov holds
            // "movie clip.mov", while one that went through the temporary folder keeps the
            // temporary name after it reaches its destination.
            out.write("movie " + QFileInfo(request.destination).fileName().toUtf8());
            return {};
        };
        // The movie itself is left alone; the sidecar is kept as it was handed over, already
        // clipped, with the path it was meant for.
        services.attachCueMetadata = [this](const SidecarData& sidecar, const QString& movie) {
            attached.append({sidecar, movie});
        };
        services.log = [this](const QString& level, const QString& category, const QString& message) {
            logLines.append(level + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
        services.telemetry = [this](const QString& kind, const QString& category, const QString& message) {
            telemetry.append(kind + QLatin1Char(' ') + category + QLatin1Char(' ') + message);
        };
    }

    // The source is a path alone: the fake cut does not open it, so a test creates Take.mp4 just
    // when the file itself matters.
    Request requestFor(const QString& destination, double start = 0, double end = 10)
    {
        Request request;
        request.source = beside + QStringLiteral("/Take.mp4");
        request.destination = destination;
        request.start = start;
        request.end = end;
        return request;
    }

    // Hidden files are listed too, so a leftover whose name starts with a dot also fails the
    // emptiness checks.
    QStringList temporaryFiles() const { return QDir(temporary).entryList(QDir::Files | QDir::Hidden); }

    QString root;
    QString beside;
    QString temporary;
    RecordingSectionExport::Services services;
    // Folders where the fake cut answers EACCES, to be set before the export is run.
    QStringList refusedFolders;
    // When set, this is the answer to each cut in whatever folder, until the test resets it.
    std::optional<Error> failure;
    QStringList destinations;
    QList<std::pair<SidecarData, QString>> attached;
    QStringList logLines;
    QStringList telemetry;
};

// The temporary name keeps the destination's extension with its letter case, and a name without
// one gets mp4. The stem is fixed, so Clip.M4V is cut as corvallet-clip-, an identifier and .M4V.
TEST_F(SectionExportFixture, ARefusedWriteGoesThroughTheTemporaryFolder)
{
    struct Case {
        const char* destination;
        const char* temporaryExtension;
    };
    for (const Case& c : {Case{"clip.mov", "mov"}, Case{"clip", "mp4"}, Case{"Clip.M4V", "M4V"}}) {
        SCOPED_TRACE(c.destination);
        // Both lists outlive a pass of the loop; without the reset the second case would find four
        // destinations instead of two.
        destinations.clear();
        logLines.clear();
        refusedFolders = {beside};
        const QString destination = beside + QLatin1Char('/') + QString::fromLatin1(c.destination);
        ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(requestFor(destination), std::nullopt, services));
        ASSERT_EQ(destinations.size(), 2);
        EXPECT_EQ(destinations[0], destination);
        const QFileInfo retried(destinations[1]);
        EXPECT_EQ(retried.absolutePath(), temporary);
        // The identifier has to be in upper-case hexadecimal, grouped 8-4-4-4-12, and the pattern
        // is anchored at both ends so that nothing else may surround it.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^corvallet-clip-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                      "[0-9A-F]{12}\\.%1$")
                                           .arg(QString::fromLatin1(c.temporaryExtension)))
                        .match(retried.fileName())
                        .hasMatch())
            << retried.fileName().toStdString();
        // The temporary name inside the bytes shows that the destination was filled from the
        // second cut.
        EXPECT_EQ(fileBytes(destination), "movie " + retried.fileName().toUtf8());
        EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
        // The whole list is compared, so the refusal is logged once, and with the bare file name
        // rather than the full path.
        EXPECT_EQ(logLines, QStringList{QStringLiteral("INFO export Write beside %1 refused; exporting via the "
                                                       "temporary folder")
                                            .arg(QString::fromLatin1(c.destination))});
    }
}

// A clip stopped (a quit's Stop Export) while its second cut ran in the
// temporary folder is not copied over: the file already at its destination
// stays as it was, and nothing is left in the temporary folder.
TEST_F(SectionExportFixture, AClipStoppedDuringItsTemporaryCutIsNotCopiedOver)
{
    refusedFolders = {beside};
    const QString destination = beside + QStringLiteral("/kept.mov");
    QFile existing(destination);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("the clip made before");
    existing.close();
    Request request = requestFor(destination);
    request.stop = std::make_shared<ExportCancel>();
    // The fixture's cut is copied before the service is replaced. Calling
    // services.runSectionExport from inside the new one would call itself without end.
    const auto cut = services.runSectionExport;
    services.runSectionExport = [&](const Request& r) {
        Expected<void> written = cut(r);
        // The first cut beside the recording is refused, so the stop comes just after the
        // temporary cut has written its file. The cut still reports success, which leaves it to
        // the export to look at the stop before it replaces the destination.
        if (QFileInfo(r.destination).absolutePath() == temporary)
            request.stop->cancel();
        return written;
    };

    const Expected<void> result = RecordingSectionExport::exportRecordingSection(request, std::nullopt, services);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ECANCELED);
    // Two attempts prove that the stop fell in the temporary road and not before the first cut.
    EXPECT_EQ(destinations.size(), 2);
    EXPECT_EQ(fileBytes(destination), QByteArray("the clip made before"));
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
}

// A finished export is counted once, whatever road it took: a stereo pair
// written through the temporary folder after a refusal counts once as
// "clip_stereo"; a failed export counts nothing.
TEST_F(SectionExportFixture, AFinishedExportIsCountedOnce)
{
    QList<std::pair<QString, QVariantMap>> events;
    services.trackUsage = [&](const QString& event, const QVariantMap& properties) { events.append({event, properties}); };
    const QVariantMap clip{{QStringLiteral("kind"), QStringLiteral("clip")}};
    const QVariantMap stereo{{QStringLiteral("kind"), QStringLiteral("clip_stereo")}};

    // Read beforehand because the check below is that the count grows, not that it has a certain
    // value.
    const int releases = HeapPolicy::releasesRequested();
    ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(requestFor(beside + QStringLiteral("/a.mov")), std::nullopt,
                                                               services));
    // The clip's memory goes back once it is cut.
    EXPECT_GT(HeapPolicy::releasesRequested(), releases);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0], std::make_pair(QStringLiteral("export_done"), clip));

    refusedFolders = {beside};
    Request pair = requestFor(beside + QStringLiteral("/b.mov"));
    pair.stereo = true;
    // Two tracks together with the stereo flag make this export a pair, reported under its own
    // kind.
    pair.audioTracks = QList<int>{0, 1};
    ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(pair, std::nullopt, services));
    // The list still holds a.mov from the first export, so the sum is one attempt for it and two
    // for b.mov.
    EXPECT_EQ(destinations.size(), 3);  // refused once, then through the temporary folder
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1], std::make_pair(QStringLiteral("export_done"), stereo));

    // The folder is still refused, but the fake cut looks at this failure first, and its domain is
    // not one that leads to a second attempt.
    failure = makeError(QStringLiteral("media.reader"), 1, QStringLiteral("No such recording"));
    EXPECT_FALSE(RecordingSectionExport::exportRecordingSection(requestFor(beside + QStringLiteral("/c.mov")),
                                                                std::nullopt, services));
    EXPECT_EQ(events.size(), 2);
}

// A retry needs both a refusal and a destination outside the temporary folder. The first two cases
// break the first condition, by domain and by errno; the third is a true refusal, but a second cut
// in the same folder could not do better.
TEST_F(SectionExportFixture, OnlyARefusalOutsideTheTemporaryFolderIsRetried)
{
    struct Case {
        const char* what;
        std::optional<Error> error;
        bool inTemporary;
    };
    const Error missing = makeError(QStringLiteral("media.reader"), 1, QStringLiteral("No such recording"));
    const Error refused = makeError(QStringLiteral("posix"), EPERM, QStringLiteral("Operation not permitted"));
    const Error otherErrno = makeError(QStringLiteral("posix"), ENOSPC, QStringLiteral("No space left on device"));
    for (const Case& c : {Case{"another failure", missing, false}, Case{"another errno", otherErrno, false},
                          Case{"refused in the temporary folder", refused, true}}) {
        SCOPED_TRACE(c.what);
        destinations.clear();
        logLines.clear();
        // The failure would meet a second cut as well, so a wrongly made retry shows up as two
        // destinations below.
        failure = c.error;
        const QString destination = (c.inTemporary ? temporary : beside) + QStringLiteral("/clip.mov");
        const Expected<void> result = RecordingSectionExport::exportRecordingSection(requestFor(destination),
                                                                                     sidecarWithCuesAt({1}), services);
        ASSERT_FALSE(result);
        // The whole error is compared, so it has to reach the caller unchanged.
        EXPECT_EQ(result.error(), *c.error);
        EXPECT_EQ(destinations.size(), 1);
        EXPECT_TRUE(logLines.isEmpty());
        // Cues were passed in, so a missing sidecar here means that a failed cut writes none.
        EXPECT_FALSE(QFile::exists(sidecarCandidateURLs(destination).first()));
    }
}

// With both folders refused the export stops after the second attempt and hands back a failure
// instead of trying further.
TEST_F(SectionExportFixture, AFailedRetryThrowsItsOwnErrorAndLeavesNoTemporaryFile)
{
    refusedFolders = {beside, temporary};
    const Expected<void> result = RecordingSectionExport::exportRecordingSection(
        requestFor(beside + QStringLiteral("/clip.mov")), sidecarWithCuesAt({1}), services);
    ASSERT_FALSE(result);
    EXPECT_EQ(destinations.size(), 2);
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(SectionExportFixture, AnExistingDestinationIsReplacedOrItsRemovalFailureThrown)
{
    refusedFolders = {beside};
    const QString destination = beside + QStringLiteral("/clip.mov");
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older clip that is much longer than the new one");
    }
    ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(requestFor(destination), std::nullopt, services));
    // The old bytes are gone and the new ones carry the temporary name, so the replacement took
    // place after the second cut.
    EXPECT_TRUE(fileBytes(destination).startsWith("movie corvallet-clip-"));

    // A folder in the way cannot be removed.
    const QString blocked = beside + QStringLiteral("/blocked.mov");
    // The folder holds another one, so neither removing a file nor removing an empty folder can
    // clear the way.
    QDir().mkpath(blocked + QStringLiteral("/inside"));
    const Expected<void> result =
        RecordingSectionExport::exportRecordingSection(requestFor(blocked), sidecarWithCuesAt({1}), services);
    ASSERT_FALSE(result);
    // The cut in the temporary folder succeeded, so this error comes from the replacement and has
    // to name the file that stood in the way.
    EXPECT_TRUE(result.error().message.contains(QStringLiteral("blocked.mov"))) << result.error().message.toStdString();
    // The finished temporary cut is removed even though it could not be put in place.
    EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
}

// Cues outside the range are dropped and the rest are counted from its start: with 4 to 10, the
// cue at 1 goes, 5 becomes 1 and 9 becomes 5. A start of -2 acts as 0, or the cues at 1 and 5
// would move to 3 and 7. A range that ends before it starts still exports, with no cues.
TEST_F(SectionExportFixture, TheClipGetsCueMetadataClippedToItsRange)
{
    const SidecarData sidecar = sidecarWithCuesAt({1, 5, 9});
    struct Case {
        const char* destination;
        double start;
        double end;
        bool refused;
        // True when the cues go into the movie through attachCueMetadata, as for mp4 and M4V;
        // false when they are written as a JSON sidecar, as for mov.
        bool embedded;
        QList<double> times;
    };
    for (const Case& c : {Case{"a.mp4", 4, 10, false, true, {1, 5}}, Case{"b.M4V", -2, 6, false, true, {1, 5}},
                          Case{"c.mov", 4, 2, false, false, {}}, Case{"d.mov", 0, 6, false, false, {1, 5}},
                          Case{"e.mov", 4, 10, true, false, {1, 5}}}) {
        SCOPED_TRACE(c.destination);
        attached.clear();
        refusedFolders = c.refused ? QStringList{beside} : QStringList{};
        const QString destination = beside + QLatin1Char('/') + QString::fromLatin1(c.destination);
        ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(requestFor(destination, c.start, c.end), sidecar,
                                                                   services));
        // Worked out from the final destination, so the case that goes through the temporary
        // folder must still put its sidecar beside the finished clip.
        const QString json = sidecarCandidateURLs(destination).first();
        SidecarData clip;
        if (c.embedded) {
            ASSERT_EQ(attached.size(), 1);
            EXPECT_EQ(attached[0].second, destination);
            // Embedded cues must not be written a second time as a sidecar.
            EXPECT_FALSE(QFile::exists(json));
            clip = attached[0].first;
        } else {
            EXPECT_TRUE(attached.isEmpty());
            const Expected<SidecarData> read = SidecarData::decode(fileBytes(json));
            // Checked before use because c.mov expects no cues, which a default SidecarData would
            // satisfy as well.
            ASSERT_TRUE(read);
            clip = *read;
        }
        QList<double> times;
        for (const CueEvent& cue : clip.cues)
            times.append(cue.videoTimestamp);
        EXPECT_EQ(times, c.times);
        EXPECT_TRUE(temporaryFiles().isEmpty()) << temporaryFiles().join(' ').toStdString();
    }
}

TEST_F(SectionExportFixture, NoSidecarNoCueMetadataAndASidecarFailureDoesNotFailTheExport)
{
    const QString mov = beside + QStringLiteral("/plain.mov");
    ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(requestFor(mov), std::nullopt, services));
    EXPECT_FALSE(QFile::exists(sidecarCandidateURLs(mov).first()));
    EXPECT_TRUE(attached.isEmpty());

    const QString refusedSidecar = beside + QStringLiteral("/noted.mov");
    // Makes the write to exactly this path fail while the object is in scope, so the movie is
    // written but its sidecar is not.
    AtomicWriteFailureInjection refuse(sidecarCandidateURLs(refusedSidecar).first());
    ASSERT_TRUE(RecordingSectionExport::exportRecordingSection(requestFor(refusedSidecar), sidecarWithCuesAt({1}),
                                                               services));
    EXPECT_TRUE(QFile::exists(refusedSidecar));
    // Nothing was cleared after the plain export, so this also shows that the first one logged
    // nothing.
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_TRUE(logLines[0].startsWith(QStringLiteral("WARN export Could not write the clip's cue sidecar: ")));
    ASSERT_EQ(telemetry.size(), 1);
    // The prefix "WARN export " is 12 characters long; what follows it must be the same message in
    // the telemetry.
    EXPECT_EQ(telemetry[0], QStringLiteral("warning export ") + logLines[0].mid(12));
}

}  // namespace

TEST_F(SectionExportFixture, ReadOnlyVolumesAreRefusalsAndTheTakeIsNeverItsOwnDestination)
{
    for (int code : {EPERM, EACCES, EROFS})
        EXPECT_TRUE(RecordingSectionExport::isWriteRefusedError(makeError("posix", code, "refused"))) << code;
    EXPECT_FALSE(RecordingSectionExport::isWriteRefusedError(makeError("posix", ENOSPC, "full")));
    // The errno alone is not enough: the same EACCES under another domain is no refusal.
    EXPECT_FALSE(RecordingSectionExport::isWriteRefusedError(makeError("file", EACCES, "other domain")));

    // The take under a second name (a hard link): the export is refused before
    // anything is written, and the take keeps its bytes.
    const QString take = beside + QStringLiteral("/Take.mp4");
    {
        QFile file(take);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the take");
    }
    const QString link = beside + QStringLiteral("/Same.mp4");
    // A hard link gives one file two unrelated paths, so comparing path strings would not notice
    // that the destination is the source.
    ASSERT_EQ(::link(QFile::encodeName(take).constData(), QFile::encodeName(link).constData()), 0);
    destinations.clear();
    const auto refused = RecordingSectionExport::exportRecordingSection(requestFor(link), std::nullopt, services);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, QStringLiteral("The clip cannot replace the recording it is cut from."));
    // An empty list means the cut was never started; the check has to come first, since writing to
    // the link would overwrite the take.
    EXPECT_TRUE(destinations.isEmpty());
    EXPECT_EQ(fileBytes(take), "the take");
    EXPECT_TRUE(RecordingSectionExport::isSameFile(take, beside + QStringLiteral("/./Take.mp4")));
    // No file has this name, and a missing file counts as a different one.
    EXPECT_FALSE(RecordingSectionExport::isSameFile(take, beside + QStringLiteral("/Other.mp4")));
}

}  // namespace RecordingSectionExportTest_cpp
