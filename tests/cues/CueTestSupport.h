#pragma once

#include "log/AppLogManager.h"
#include "cues/CueManager.h"
#include "support/TakeTools.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QSet>
#include <QUuid>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace corvallet::test {

// The entries already in the shared log when a test began; lines logged
// before are not the test's own (tests may run repeatedly in one process).
inline QSet<QUuid>& entriesBeforeTest()
{
    static QSet<QUuid> ids;
    return ids;
}

inline void settleLog()
{
    AppLogManager::shared().flush();
    processEvents(10);
}

class LogBaseline : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        settleLog();
        entriesBeforeTest().clear();
        for (const AppLogEntry& entry : AppLogManager::shared().entries())
            entriesBeforeTest().insert(entry.id);
    }
};

// Log lines of one category containing `text` that this test wrote, once
// every queued line has reached the log's list.
inline QStringList loggedLines(const QString& category, const QString& text)
{
    settleLog();
    QStringList lines;
    for (const AppLogEntry& entry : AppLogManager::shared().entries()) {
        if (!entriesBeforeTest().contains(entry.id) && entry.category == category && entry.message.contains(text))
            lines.append(entry.message);
    }
    return lines;
}

// The saves go through the manager's metadata queue and come back on the
// main thread, as in the application; these wait for that by running the
// event loop. The limits only bound a hung test.
constexpr std::chrono::seconds saveLimit{60};

// Every save asked for has landed and its outcome was applied.
// The recovery writes queued so far have landed on disk.
inline bool settleRecoverySaves(CueManager& manager)
{
    return waitUntil([&] { return manager.pendingRecoverySaves() == 0; }, std::chrono::seconds(30));
}

inline bool settleSaves(CueManager& manager)
{
    return waitUntil([&] { return manager.pendingMetadataSaves() == 0; }, saveLimit);
}

// Whether the labelled save landed; false also when it was refused at once.
inline bool persistAndWait(CueManager& manager, const SidecarData& record, const std::optional<QString>& recording,
                           const QString& label = QStringLiteral("notes"))
{
    auto saved = std::make_shared<std::optional<bool>>();
    if (!manager.persistMetadata(record, recording, label, [saved](bool ok) { *saved = ok; }))
        return false;
    EXPECT_TRUE(waitUntil([&] { return saved->has_value(); }, saveLimit));
    return saved->value_or(false);
}

inline bool saveAndWait(CueManager& manager, const std::optional<QString>& recording)
{
    auto saved = std::make_shared<std::optional<bool>>();
    if (!manager.saveMetadata(recording, [saved](bool ok) { *saved = ok; }))
        return false;
    EXPECT_TRUE(waitUntil([&] { return saved->has_value(); }, saveLimit));
    return saved->value_or(false);
}

inline CueManager::MetadataSaveResult finalizeAndWait(CueManager& manager, const QString& movie,
                                                      const std::optional<QString>& sidecar = std::nullopt,
                                                      std::optional<double> frameRate = std::nullopt)
{
    auto result = std::make_shared<std::optional<CueManager::MetadataSaveResult>>();
    manager.finalizeMetadata(movie, sidecar, frameRate, [result](CueManager::MetadataSaveResult r) { *result = r; });
    EXPECT_TRUE(waitUntil([&] { return result->has_value(); }, saveLimit));
    return result->value_or(CueManager::MetadataSaveResult::failed(Error{}));
}

inline int pickUpAndWait(CueManager& manager)
{
    auto changes = std::make_shared<std::optional<int>>();
    manager.pickUpRemoteNoteChanges([changes](int n) { *changes = n; });
    EXPECT_TRUE(waitUntil([&] { return changes->has_value(); }, saveLimit));
    return changes->value_or(-1);
}

inline LXCue lxCue(int page, double number, const QString& label = {})
{
    LXCue cue;
    cue.page = page;
    cue.cueNumber = number;
    cue.label = label;
    return cue;
}

// A short real movie made by the ffmpeg tool: one second of test picture.
inline QString makeMovie(const QString& folder, const QString& name)
{
    const QString path = folder + QStringLiteral("/") + name;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=64x48:rate=25:duration=1"), QStringLiteral("-c:v"),
                  QStringLiteral("mpeg4"), QStringLiteral("-y"), path});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg " << test::toolFailure(ffmpeg);
        return {};
    }
    return path;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline CueEvent cueAt(double time, CueSource source = CueSource::eos, double number = 1,
                      std::optional<int> list = std::nullopt)
{
    CueEvent cue;
    cue.id = QUuid::createUuid();
    cue.videoTimestamp = time;
    cue.source = source;
    cue.cueNumber = number;
    cue.pageNumber = 1;
    cue.eosCueList = list;
    cue.wallClockTime = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    cue.ltcTimecode = QStringLiteral("01:00:00:00");
    return cue;
}

// The cues' ids, in list order.
inline QList<QUuid> cueIds(const QList<CueEvent>& cues)
{
    QList<QUuid> ids;
    for (const CueEvent& cue : cues)
        ids.append(cue.id);
    return ids;
}

inline NoteEvent noteWith(const QString& text, qint64 second = 0)
{
    NoteEvent note;
    note.id = QUuid::createUuid();
    note.text = text;
    note.wallClock = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second, Qt::UTC);
    return note;
}

inline SidecarData takeRecord(int seconds = 0)
{
    SidecarData meta;
    meta.showName = QStringLiteral("Hamlet");
    meta.sessionType = QStringLiteral("Show");
    meta.recordingDate = QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds, Qt::UTC);
    return meta;
}

// A timecode segment with a fresh id.
inline TimecodeSegment timecodeSegment(double start, double duration, const char* startLTC, const char* endLTC,
                                       std::optional<TimecodeSource> source = std::nullopt)
{
    TimecodeSegment s;
    s.id = QUuid::createUuid();
    s.startTime = start;
    s.duration = duration;
    s.startLTC = QString::fromLatin1(startLTC);
    s.endLTC = QString::fromLatin1(endLTC);
    s.source = source;
    return s;
}

}  // namespace corvallet::test
