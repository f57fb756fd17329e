// The one rule for a summary's earlier run and missed cues, and the disk
// reads of a summary over real sidecars in a temporary project.
#include "reports/SummaryReportInputs.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace corvallet {
namespace SummaryReportInputsTest_cpp {

namespace {

// Each call makes a fresh id, so two cues with the same number are still different cues. The
// source defaults to Eos, which counts as lighting in the missed-cue comparison; pass
// CueSource::qlab for a cue that must not match.
CueEvent inputsCue(double number, double at, CueSource source = CueSource::eos)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.cueNumber = number;
    cue.videoTimestamp = at;
    cue.source = source;
    return cue;
}

// An argument left out stays absent in the recording rather than turning into zero or an empty
// list. The tests depend on that difference: no lighting list at all and a list with nothing in it
// are separate inputs.
ProjectRecording inputsRecording(const QString& file, std::optional<double> total = std::nullopt,
                                 std::optional<QList<double>> lighting = std::nullopt)
{
    ProjectRecording recording;
    recording.filename = file;
    if (total) {
        ShowRunTimes times;
        times.totalSeconds = *total;
        recording.runTimes = times;
    }
    recording.lightingCueNumbers = lighting;
    return recording;
}

TEST(SummaryReportInputs, EarlierRunAndMissedCuesComeFromTheFirstOtherRecordingAfterTheTake)
{
    // Run times that are present but hold nothing. The search has to pass over them just as it
    // passes over a recording without any.
    ShowRunTimes empty;
    ProjectRecording noTimes = inputsRecording("NoTimes.mov", std::nullopt, QList<double>{});
    noTimes.runTimes = empty;
    ShowRunTimes acts;
    acts.actSeconds = {3000};
    ProjectRecording actsOnly = inputsRecording("ActsOnly.mov");
    actsOnly.runTimes = acts;
    // Going down from the take, NoTimes has empty times and an empty cue list, and the second
    // Take.mov is skipped. ActsOnly then supplies the run times, but it has no cue list, so the
    // cue search goes on to Previous. The two answers may therefore come from different
    // recordings.
    const QList<ProjectRecording> recordings{
        inputsRecording("Older.mov", 100, QList<double>{1, 2}),
        inputsRecording("Take.mov", 999, QList<double>{99}),
        noTimes,
        inputsRecording("Take.mov", 555, QList<double>{98}),  // the take's own name again: passed over
        actsOnly,
        inputsRecording("Previous.mov", 7200, QList<double>{12, 12.5, 30, 12.5}),
    };
    EXPECT_EQ(SummaryReportInputs::previousRunTimes(recordings, QStringLiteral("Take.mov")), acts);
    // Not listed, or no name: from the top.
    EXPECT_EQ(SummaryReportInputs::previousRunTimes(recordings, QStringLiteral("Unlisted.mov"))->totalSeconds, 100);
    // Without a take name nothing is skipped, so Older.mov at the top answers with 100.
    EXPECT_EQ(SummaryReportInputs::previousRunTimes(recordings, std::nullopt)->totalSeconds, 100);
    // The take's own 5 seconds must not stand in for an earlier run: Other.mov has no times, so
    // the result is empty.
    EXPECT_EQ(SummaryReportInputs::previousRunTimes({inputsRecording("Take.mov", 5), inputsRecording("Other.mov")},
                                                    QStringLiteral("Take.mov")),
              std::nullopt);

    // Stored order and repeats kept; a QLab cue never matches a lighting number.
    const QList<CueEvent> tonight{inputsCue(12.0004, 1), inputsCue(30, 2), inputsCue(12.5, 3, CueSource::qlab)};
    // 12.0004 covers the stored 12, and 30 covers 30. Tonight's 12.5 came from QLab, so both
    // stored 12.5 entries are still missed.
    EXPECT_EQ(SummaryReportInputs::missingCues(recordings, QStringLiteral("Take.mov"), tonight),
              QList<double>({12.5, 12.5}));
    // With only the take itself in the list there is nothing to compare against, which gives an
    // empty list and not an error. The {} is an absent total.
    EXPECT_TRUE(SummaryReportInputs::missingCues({inputsRecording("Take.mov", {}, QList<double>{1})},
                                                 QStringLiteral("Take.mov"), tonight)
                    .isEmpty());
}

TEST(SummaryReportInputs, CueNumbersMatchOnlyStrictlyInsideTheTolerance)
{
    // A difference of 0.0009 matches in both directions, while 0.001 itself is already outside.
    const struct {
        double fired;
        bool matched;
    } cases[] = {{5.0, true}, {5.0009, true}, {4.9991, true}, {5.001, false}, {4.999, false}, {5.01, false}};
    for (const auto& c : cases) {
        // Take.mov is not in this list, so the search starts at the top and compares with
        // Earlier.mov. An empty result means the fired cue covered the stored 5.
        const QList<double> missing = SummaryReportInputs::missingCues(
            {inputsRecording("Earlier.mov", std::nullopt, QList<double>{5})}, QStringLiteral("Take.mov"),
            {inputsCue(c.fired, 1)});
        EXPECT_EQ(missing.isEmpty(), c.matched) << c.fired;
    }
}

TEST(SummaryReportInputs, DiskReadsStopAtTheTrendsLimitOfTimedSidecarsAndRunTheScan)
{
    const QString folder = test::makeTempDir(QStringLiteral("summary-inputs"));
    SummaryReportInputs::DiskRequest request;
    // Ten earlier takes: the first two have no show-start cue to time from,
    // then eight that can be timed and one more.
    for (int i = 0; i < 11; ++i) {
        const QString movie = folder + QStringLiteral("/Take_%1.mov").arg(i);
        QFile m(movie);
        ASSERT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("movie");
        m.close();
        SidecarData data;
        data.showName = QStringLiteral("Hamlet");
        // Cue 1 exists in every sidecar, so setting showStartCue to 1 gives takes 2 and up a start
        // at 10 seconds. Takes 0 and 1 have the same cues but name no start.
        data.cues = {inputsCue(1, 10), inputsCue(2, 20)};
        if (i >= 2)
            data.showStartCue = 1;
        // The sidecar sits beside its movie under the same base name plus _cues.json. The request
        // lists movie URLs only, so the names must follow this pattern to be found.
        QFile s(folder + QStringLiteral("/Take_%1_cues.json").arg(i));
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(data.encodedJSON().valueOr(QByteArray()));
        s.close();
        request.earlierTakes.append(QUrl::fromLocalFile(movie));
    }
    request.startCue = std::nullopt;
    request.videoURL = QUrl::fromLocalFile(folder + QStringLiteral("/Tonight.mov"));
    // Atomic, so the scan callback may run on a different thread from the test.
    std::atomic<int> scans = 0;
    request.violations = [&scans](const QUrl&, const QList<SafeZone>&, const QList<SafeZoneCueRule>&,
                                  const QList<CueEvent>&) {
        ++scans;
        return QList<SafeZoneViolation>{};
    };
    // Stays empty until the callback delivers, which is what the wait below polls for. That wait
    // gives up after 60 seconds, well before the five minutes allowed for the reads.
    std::optional<SummaryReportInputs::DiskReads> read;
    SummaryReportInputs::readDiskWithin(request, std::chrono::minutes(5),
                                        [&read](SummaryReportInputs::DiskReads reads) { read = std::move(reads); });
    ASSERT_TRUE(test::waitUntil([&] { return read.has_value(); }, std::chrono::seconds(60)));
    const SummaryReportInputs::DiskReads reads = *read;
    EXPECT_TRUE(reads.unanswered.isEmpty());
    // Two that cannot be timed do not count against the eight.
    EXPECT_EQ(reads.earlierSidecars.size(), 10);
    // Takes 0 and 1 are read but not timed, and takes 2 to 9 fill the limit of eight, which makes
    // ten sidecars. Take_10 comes last in the request and is never reached, so the order of
    // earlierTakes decides what is left out.
    EXPECT_FALSE(reads.earlierSidecars.contains(request.earlierTakes.last()));
    // The scan runs once for the request, not once per earlier sidecar.
    EXPECT_EQ(scans, 1);
}

}  // namespace

}  // namespace SummaryReportInputsTest_cpp
}  // namespace corvallet
