/*
 * Checks that the tracking file beside a movie is found, read and replayed against safe zones and
 * cue rules. The replay itself is a lambda that packs its arguments into a Seen, so the test can
 * compare what recordedSafeZoneViolations hands over: the file's bytes, the cue order, the
 * standing-cue lookup and the time step. The second half spoils one input at a time and expects an
 * empty result.
 */
#include "project/RecordedSafeZones.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace RecordedSafeZonesTest_cpp {

using namespace corvallet;

namespace {

// What the replay saw, standing in for a violation record.
struct Seen {
    QByteArray file;
    QList<double> cueTimes;
    QList<double> standing;  // at 5, 10, 15 and 25 s
    double step = 0;
    bool operator==(const Seen&) const = default;
};

SafeZoneReplay<Seen> recordingReplay(bool acceptFile = true)
{
    return [acceptFile](const QByteArray& file, const QList<SafeZone>&, const QList<SafeZoneCueRule>&,
                        const QList<CueEvent>& cues, const std::function<double(double)>& standing,
                        double step) -> std::optional<QList<Seen>> {
        if (!acceptFile)
            return std::nullopt;
        // A function cannot be compared, so the lookup is sampled at four fixed times and the
        // numbers are kept instead.
        Seen seen{file, {}, {standing(5), standing(10), standing(15), standing(25)}, step};
        for (const CueEvent& cue : cues)
            seen.cueTimes.append(cue.videoTimestamp);
        return QList<Seen>{seen};
    };
}

CueEvent cueAt(double number, double seconds)
{
    CueEvent cue;
    cue.cueNumber = number;
    cue.videoTimestamp = seconds;
    return cue;
}

TEST(RecordedSafeZones, FindsTheTrackingFileAndReplaysIt)
{
    const QString folder = test::makeTempDir();
    const QUrl movie = QUrl::fromLocalFile(folder + QStringLiteral("/Hamlet.final.mov"));
    // Only the last suffix is replaced, so the dot inside "Hamlet.final" survives.
    EXPECT_EQ(trackingFileFor(movie), folder + QStringLiteral("/Hamlet.final_psn.bin"));
    QFile file(trackingFileFor(movie));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PSN!");
    file.close();

    const QList<SafeZone> zones{SafeZone{}};
    const QList<SafeZoneCueRule> rules{SafeZoneCueRule{}};
    const QList<CueEvent> shuffled{cueAt(2, 20), cueAt(1, 10)};
    const auto result = recordedSafeZoneViolations<Seen>(movie, zones, rules, shuffled, recordingReplay());
    ASSERT_EQ(result.size(), 1);
    // The cues went in as 20 s, 10 s and arrive sorted. Before the first cue the lookup gives 0,
    // at exactly 10 s cue 1 already stands, and by 25 s cue 2 does.
    EXPECT_EQ(result[0], (Seen{"PSN!", {10, 20}, {0, 1, 1, 2}, 0.05}));

    struct Case {
        const char* what;
        std::optional<QUrl> movie;
        QList<SafeZone> zones;
        QList<SafeZoneCueRule> rules;
        bool accept;
    };
    // The tracking file written above is still on disk, so each row comes back empty for its named
    // reason alone.
    const Case empties[] = {
        {"no movie", std::nullopt, zones, rules, true},
        {"no zones", movie, {}, rules, true},
        {"no rules", movie, zones, {}, true},
        {"no tracking file", QUrl::fromLocalFile(folder + QStringLiteral("/Other.mov")), zones, rules, true},
        {"a file the reader refuses", movie, zones, rules, false},
    };
    for (const Case& c : empties) {
        EXPECT_TRUE(recordedSafeZoneViolations<Seen>(c.movie, c.zones, c.rules, shuffled, recordingReplay(c.accept))
                        .isEmpty())
            << c.what;
    }
    EXPECT_EQ(standingCueNumber({}, 100), 0);
}

}  // namespace

}  // namespace RecordedSafeZonesTest_cpp
