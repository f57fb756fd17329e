#pragma once

#include "cloudnotes/IncomingNoteToast.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace CorvalletKit {
class RealtimeHub;
}

namespace corvallet {

class AppState;
class CueManager;
class UserDefaults;

// Connects the show this computer records to the cloud notes service. So far
// it holds what the live screen uses: the toasts for crew notes that arrived
// from the cloud, the start of the cloud session's last recording and the
// show's realtime channel. One instance, built by AppManagers; main thread.
class NotesCloudClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<corvallet::IncomingNoteToast> incomingNoteToasts READ incomingNoteToasts NOTIFY incomingNoteToastsChanged)

public:
    using IncomingNoteToast = corvallet::IncomingNoteToast;

    // A note the sync-back found new in the cloud, as far as its toast needs.
    struct ArrivedNote {
        QUuid id;
        std::optional<QString> author;
        std::optional<QString> role;
        NoteCategory category = NoteCategory::general;
        double videoTimestamp = 0;
        QString text;
        // When it was written, seconds since 1970.
        double wallClockEpoch = 0;
        bool isMarker = false;
    };

    // The newest toasts kept; older ones leave from the front.
    static constexpr int kMaxIncomingNoteToasts = 6;
    static constexpr const char* kAuthorNameKey = "notes.authorName";

    explicit NotesCloudClient(UserDefaults& defaults, QObject* parent = nullptr);
    ~NotesCloudClient() override;

    // The links to the managers the client reads (held weakly).
    void configure(AppState* appState, CueManager* cueManager);
    // The signed-in account's user name and e-mail (each none when missing);
    // installed by the account's wiring.
    std::function<std::pair<std::optional<QString>, std::optional<QString>>()> accountNames;

    // ---- Incoming note toasts ----
    const QList<IncomingNoteToast>& incomingNoteToasts() const { return m_incomingNoteToasts; }
    // Appends the toast unless its note was toasted before during this run;
    // keeps the newest six. True when it was appended.
    bool enqueueIncomingNoteToast(const IncomingNoteToast& toast);
    // Drops the waiting toasts (a mode change does); a note toasted once is
    // still never toasted again.
    void clearIncomingNoteToasts();
    // Whether a note that arrived should be toasted: never a marker or a note
    // written on this computer, nor one whose author is one of this
    // operator's names (compared trimmed and in lower case).
    bool shouldToastIncomingNote(const QUuid& noteID, bool isMarker, const QString& author) const;
    // The sync-back's offer for a newly arrived note: toasted only in live
    // mode, for a note written less than 120 s before or after `now`, when
    // shouldToastIncomingNote agrees. True when a toast was queued.
    bool offerIncomingNoteToast(const ArrivedNote& note, const QDateTime& now);

    // ---- Recording ----
    std::optional<double> recordingStartedAtEpoch() const { return m_recordingStartedAtEpoch; }
    // The start of the last take (seconds since 1970); kept after it stops.
    std::optional<double> lastRecordingStartedAtEpoch() const { return m_lastRecordingStartedAtEpoch; }
    void recordingStarted(const QDateTime& start);
    void recordingStopped();

    // ---- Realtime channel ----
    CorvalletKit::RealtimeHub& realtimeHub() const { return *m_realtimeHub; }

signals:
    void incomingNoteToastsChanged();

private:
    UserDefaults& m_defaults;
    QPointer<AppState> m_appState;
    QPointer<CueManager> m_cueManager;
    QList<IncomingNoteToast> m_incomingNoteToasts;
    QSet<QUuid> m_toastedNoteIDs;
    std::optional<double> m_recordingStartedAtEpoch;
    std::optional<double> m_lastRecordingStartedAtEpoch;
    std::unique_ptr<CorvalletKit::RealtimeHub> m_realtimeHub;
};

}  // namespace corvallet
