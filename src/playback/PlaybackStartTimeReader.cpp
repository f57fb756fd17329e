/*
 * Looks for a missing start time in a recording's picture and passes a found date to the save
 * hook. The check on the main thread queues a reading by the file's folder, and the result comes
 * back to the main thread, where the loaded file and its date are tested again because either may
 * have changed meanwhile. A reading ends with `finished` whether or not it found a date; a check
 * that asks nothing emits no signal.
 */
#include "playback/PlaybackStartTimeReader.h"

#include "foundation/FolderQueues.h"
#include "foundation/FutureOnMain.h"

#include <QFuture>
#include <QLocale>

namespace corvallet {

PlaybackStartTimeReader::PlaybackStartTimeReader(Hooks hooks, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks))
{
}

void PlaybackStartTimeReader::checkLoadedRecording()
{
    const std::optional<QUrl> url = m_hooks.loadedURL ? m_hooks.loadedURL() : std::nullopt;
    // Only the last file asked is remembered: undated files A, B, then A again are asked three
    // times.
    if (!url || (m_hooks.recordingDate && m_hooks.recordingDate()) || m_checkedURL == url)
        return;
    m_checkedURL = url;
    readStartTimeFromPicture(*url);
}

void PlaybackStartTimeReader::readStartTimeFromPicture(const QUrl& url)
{
    if (!m_hooks.readClockStartTime) {
        emit finished();
        return;
    }
    const QString path = url.toLocalFile();
    auto reading = FolderQueues::future(FolderQueues::folderOf(path),
                                        [reader = m_hooks.readClockStartTime, path] { return reader(path); });
    thenOnMain(std::move(reading), this, [this, url](const std::optional<QDateTime>& date) { apply(url, date); });
}

void PlaybackStartTimeReader::apply(const QUrl& url, const std::optional<QDateTime>& date)
{
    const std::optional<QUrl> loaded = m_hooks.loadedURL ? m_hooks.loadedURL() : std::nullopt;
    const bool stillKnownUnknown = !(m_hooks.recordingDate && m_hooks.recordingDate());
    // The save stands last in the chain, so it runs only once the other tests hold, and the toast
    // follows only a save that reports success.
    if (date && loaded == url && stillKnownUnknown && m_hooks.setRecordingStartDate
        && m_hooks.setRecordingStartDate(*date, url))
        emit infoToast(foundText(*date));
    emit finished();
}

QString PlaybackStartTimeReader::foundText(const QDateTime& date)
{
    const QLocale locale = QLocale::system();
    return QStringLiteral("Start time read from the clock in the picture: ")
           + locale.toString(date.date(), QStringLiteral("d MMM yyyy")) + QStringLiteral(", ")
           + locale.toString(date.time(), QStringLiteral("HH:mm:ss")) + QStringLiteral(".");
}

}  // namespace corvallet
