#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace corvallet {

// The start time of a recording that came without one, read from a clock
// burnt into its picture: asked once per loaded file, the reading done away
// from the main thread by the clock reader, and saved only while the same
// file is still loaded and its date still unknown.
//
// Main thread. The clock reader and the date's save are seams the
// application fills (the picture clock reader belongs to diagnostics).
class PlaybackStartTimeReader : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Off the main thread: the clock reading of a file, or none.
        std::function<std::optional<QDateTime>(const QString& path)> readClockStartTime;
        std::function<std::optional<QUrl>()> loadedURL;
        std::function<std::optional<QDateTime>()> recordingDate;
        // Stores the date with the recording; whether it was saved.
        std::function<bool(const QDateTime& date, const QUrl& url)> setRecordingStartDate;
    };

    explicit PlaybackStartTimeReader(Hooks hooks, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    // After a load: asks the clock when the file is loaded, its date unknown
    // and this file was not asked yet.
    void checkLoadedRecording();
    void readStartTimeFromPicture(const QUrl& url);

    // "Start time read from the clock in the picture: <date and time>."
    static QString foundText(const QDateTime& date);

signals:
    void infoToast(const QString& text);
    void finished();

private:
    void apply(const QUrl& url, const std::optional<QDateTime>& date);

    Hooks m_hooks;
    std::optional<QUrl> m_checkedURL;
};

}  // namespace corvallet
