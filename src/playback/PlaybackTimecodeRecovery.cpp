/*
 * Scans the loaded recording's sound for timecode and hands the result to the hooks that stamp and
 * store it. The request gathers the cues and the frame rate on the main thread, so the scan works
 * on its own copies while it runs on a separate thread. The result returns to the main thread,
 * where it is dropped if another file has been loaded. Each scan is given a copy of one cancel
 * token, which the destructor cancels.
 */
#include "playback/PlaybackTimecodeRecovery.h"

#include "foundation/FolderQueues.h"
#include "foundation/FutureOnMain.h"

#include <QFuture>

#include <cmath>

namespace corvallet {

PlaybackTimecodeRecovery::PlaybackTimecodeRecovery(Hooks hooks, Scanner scanner, QObject* parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_scanner(scanner ? std::move(scanner) : Scanner([](const QString& path, const QList<std::pair<QUuid, double>>& cues,
                                                          double fps, const CancelToken& cancel) {
                    return TimecodeRecovery::recover(path, cues, fps, cancel);
                }))
{
}

PlaybackTimecodeRecovery::~PlaybackTimecodeRecovery()
{
    m_cancel.cancel();
}

void PlaybackTimecodeRecovery::recoverTimecodeFromAudio()
{
    const std::optional<QUrl> url = m_hooks.loadedURL ? m_hooks.loadedURL() : std::nullopt;
    // Without a file the request ends with this toast alone; `finished` belongs to scans that were
    // started.
    if (!url) {
        emit toast(QStringLiteral("Open a recording first."));
        return;
    }
    QList<std::pair<QUuid, double>> pairs;
    // The scan sees the cues as they are now; changes made while it runs do not reach its list.
    for (const CueEvent& cue : m_hooks.cues ? m_hooks.cues() : QList<CueEvent>())
        pairs.append({cue.id, cue.videoTimestamp});
    double fps = m_hooks.frameRate ? m_hooks.frameRate() : 0;
    // NaN compares false with every number, so `fps <= 0` alone would let it through to the
    // scanner.
    if (!std::isfinite(fps) || fps <= 0)
        fps = 25;
    emit toast(QStringLiteral("Scanning audio for timecode\u2026"));
    // The whole take's sound on a thread of its own.
    auto reading = FolderQueues::futureAlone(QStringLiteral("com.corvallet.timecode-scan"),
                                             [scanner = m_scanner, path = url->toLocalFile(), pairs, fps, cancel = m_cancel] {
        return scanner(path, pairs, fps, cancel);
    });
    thenOnMain(std::move(reading), this,
               [this, url = *url](const std::optional<TimecodeRecovery::Result>& result) { apply(url, result); });
}

void PlaybackTimecodeRecovery::apply(const QUrl& url, const std::optional<TimecodeRecovery::Result>& result)
{
    // Another recording opened meanwhile: its cues must not get these texts.
    const std::optional<QUrl> loaded = m_hooks.loadedURL ? m_hooks.loadedURL() : std::nullopt;
    if (!loaded || loaded->toLocalFile() != url.toLocalFile()) {
        emit finished();
        return;
    }
    if (!result) {
        emit toast(QStringLiteral("No LTC found in this recording's audio."));
        emit finished();
        return;
    }
    const bool saved = m_hooks.applyRecoveredTimecode && m_hooks.applyRecoveredTimecode(*result, url.toLocalFile());
    // Runs whether or not the save succeeded; only the toast below depends on that.
    if (m_hooks.reloadLTCMarkers)
        m_hooks.reloadLTCMarkers();
    // Two runs and 14 stamped cues read "Recovered 2 timecode block(s), stamped 14 cue(s)."
    if (saved)
        emit toast(QStringLiteral("Recovered ") + QString::number(result->segments.size())
              + QStringLiteral(" timecode block(s), stamped ") + QString::number(result->stampedLTC.size())
              + QStringLiteral(" cue(s)."));
    else
        emit toast(QStringLiteral("Decoded timecode but couldn't save it."));
    emit finished();
}

}  // namespace corvallet
