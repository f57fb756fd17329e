#include "statistics/LoadSidecar.h"

#include "StatisticsTestData.h"
#include "cues/AppendedCueMetadata.h"
#include "cues/IsoBoxFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>
#include <unistd.h>

namespace corvallet {
namespace RehearsalComparisonLoadSidecarTest_cpp {

namespace {

using namespace corvallet::test;

struct SourceCase {
    const char* name;
    const char* movie;
    // What lies beside or inside the movie; an empty text means the source
    // is absent. Cue counts stand for the content.
    int appendedCues = -1;  // -1: nothing appended
    const char* cuesJson = "";
    const char* plainJson = "";
    int expectedCues = -1;  // -1: no sidecar
    int embeddedCues = -1;  // -1: no cue item inside the movie
};

QByteArray sidecarOf(int cueCount, bool withNotes = false)
{
    SidecarData data = sidecarWith({});
    for (int i = 1; i <= cueCount; ++i) {
        data.cues.append(lxCue(i, i * 10.0));
    }
    if (withNotes) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Follow spot late");
        note.wallClock = data.recordingDate;
        data.notes = QList<NoteEvent>{note};
    }
    return data.encodedJSON().valueOr(QByteArray());
}

QByteArray content(const char* kind)
{
    const QByteArray text(kind);
    if (text == "broken") return QByteArrayLiteral("{\"cues\": [");
    if (text == "notes only") return sidecarOf(0, true);
    return sidecarOf(text.toInt());
}

TEST(RehearsalComparisonLoadSidecar, TakesTheFirstSourceWithCues)
{
    const SourceCase cases[] = {
        {"nothing at all", "Run.mov"},
        {"cues file wins over plain file", "Run.mov", -1, "3", "5", 3},
        {"empty cues file falls through", "Run.mov", -1, "0", "5", 5},
        {"broken cues file falls through", "Run.mov", -1, "broken", "4", 4},
        {"a sidecar with notes but no cues is never used", "Run.mov", -1, "notes only", "", -1},
        {"only the last extension is dropped", "Tech.run2.mov", -1, "", "2", 2},
        {"appended metadata wins over a fuller sidecar", "Run.mp4", 2, "9", "", 2},
        {"appended metadata without cues falls through", "Run.mp4", 0, "", "6", 6},
        {"the embedded item is read last", "Run.mp4", -1, "", "", 7, 7},
        {"a sidecar file wins over the embedded item", "Run.mp4", -1, "3", "", 3, 7},
        {"an embedded item without cues is no sidecar", "Run.mp4", -1, "", "", -1, 0},
    };
    for (const auto& c : cases) {
        const QString folder = makeTempDir(QStringLiteral("sidecar"));
        const QString movie = QDir(folder).filePath(QString::fromUtf8(c.movie));
        const QString base = QDir(folder).filePath(QFileInfo(movie).completeBaseName());
        // The embedded store ignores files too small to hold a movie and an item (64 KiB).
        QByteArray bytes = movieHead() + iso::box("free", QByteArray(70000, '\0'));
        if (c.embeddedCues >= 0) bytes += iso::cueMetaInIdat(sidecarOf(c.embeddedCues));
        writeBytes(movie, bytes);
        if (c.appendedCues >= 0) {
            SidecarData data = sidecarWith({});
            for (int i = 1; i <= c.appendedCues; ++i) data.cues.append(lxCue(100 + i, i));
            ASSERT_TRUE(AppendedCueMetadata().append(data, movie).hasValue()) << c.name;
        }
        if (*c.cuesJson) writeBytes(base + QStringLiteral("_cues.json"), content(c.cuesJson));
        if (*c.plainJson) writeBytes(base + QStringLiteral(".json"), content(c.plainJson));

        const auto sidecar = loadSidecar(QUrl::fromLocalFile(movie));
        if (c.expectedCues < 0) {
            EXPECT_FALSE(sidecar.has_value()) << c.name;
        } else {
            ASSERT_TRUE(sidecar.has_value()) << c.name;
            EXPECT_EQ(sidecar->cues.size(), c.expectedCues) << c.name;
        }
    }
}

TEST(RehearsalComparisonLoadSidecar, AppendedVersionWithMostCuesWins)
{
    const QString folder = makeTempDir(QStringLiteral("appended"));
    const QString movie = QDir(folder).filePath(QStringLiteral("Dress.mp4"));
    writeBytes(movie, movieHead());
    for (int count : {40, 38}) {  // 38 is appended last
        SidecarData data = sidecarWith({});
        for (int i = 1; i <= count; ++i) data.cues.append(lxCue(i, i));
        ASSERT_TRUE(AppendedCueMetadata().append(data, movie).hasValue());
    }
    const auto sidecar = loadSidecar(QUrl::fromLocalFile(movie));
    ASSERT_TRUE(sidecar.has_value());
    EXPECT_EQ(sidecar->cues.size(), 40);
}

TEST(RehearsalComparisonLoadSidecar, MissingMovieOrRemoteAddressGivesNothing)
{
    const QString folder = makeTempDir(QStringLiteral("missing"));
    EXPECT_FALSE(loadSidecar(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Gone.mov")))));
    EXPECT_FALSE(loadSidecar(QUrl(QStringLiteral("https://127.0.0.1/Run.mov"))));
    EXPECT_FALSE(loadSidecar(QUrl()));
    // A sidecar beside a movie that is gone is still the take's cue record.
    writeBytes(QDir(folder).filePath(QStringLiteral("Gone_cues.json")), sidecarOf(2));
    const auto sidecar = loadSidecar(QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("Gone.mov"))));
    ASSERT_TRUE(sidecar.has_value());
    EXPECT_EQ(sidecar->cues.size(), 2);
}

}  // namespace

}  // namespace RehearsalComparisonLoadSidecarTest_cpp
}  // namespace corvallet

namespace corvallet {
namespace RehearsalComparisonLoadSidecarTest_cpp {

namespace {

// Runs `refused` in a child process whose memory is bounded (1 GiB of
// address space) and whose time is bounded (a generous alarm), so a reader
// that reads an endless device whole ends the child instead of the machine.
// The child exits 0 only when `refused` answers true.
[[noreturn]] void loadSidecarBoundedChild(const std::function<bool()>& refused)
{
    const rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(120);
    ::_exit(refused() ? 0 : 1);
}

TEST(RehearsalComparisonLoadSidecar, ASidecarLinkedToAnEndlessDeviceIsRefused)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loadSidecarBoundedChild([] {
                    const QString folder = test::makeTempDir(QStringLiteral("endless"));
                    const QString movie = QDir(folder).filePath(QStringLiteral("Take.mov"));
                    QFile::link(QStringLiteral("/dev/zero"), QDir(folder).filePath(QStringLiteral("Take_cues.json")));
                    writeBytes(QDir(folder).filePath(QStringLiteral("Take.json")), sidecarOf(3));
                    // The device is passed over; the next candidate is read.
                    const auto sidecar = loadSidecar(QUrl::fromLocalFile(movie));
                    return sidecar.has_value() && sidecar->cues.size() == 3;
                }),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace

}  // namespace RehearsalComparisonLoadSidecarTest_cpp
}  // namespace corvallet
