#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace corvallet {

struct NotesCloudSession;

// Draft notes: a crew member starting a note in the cloud gets the picture
// this computer records at that moment. Polls the show's drafts (fast while
// drafts were seen lately), asks the recorder for one picture for all the
// new ones and uploads it to each. NotesCloudClient owns it and forwards to it.
class NotesCloudDrafts : public QObject {
    Q_OBJECT

public:
    // Asks the recorder for its next written picture as JPEG bytes; no
    // bytes when none will come for this ask.
    using CameraFrameRequest = std::function<void(std::function<void(QByteArray)>)>;

    // `requestCameraFrame` is the client's hook (it may be empty).
    NotesCloudDrafts(const NotesCloudSession& session, const CameraFrameRequest* requestCameraFrame,
                     QObject* parent = nullptr);

    double pollInterval() const;
    QCoro::Task<void> pollDrafts();
    void frameCaptured(const QByteArray& image);
    QCoro::Task<void> uploadDraftSnapshot(QString draftID, QByteArray image);
    // Polls while a take records; each take starts with no draft seen.
    bool pollActive() const { return m_pollActive; }
    void startTake();
    void stopTake() { m_pollActive = false; }
    bool pollInFlight() const { return m_pollInFlight; }
    const QSet<QString>& seenDraftIDs() const { return m_seenDraftIDs; }
    void onRealtimeDraft();

private:
    static bool alive(const QPointer<NotesCloudDrafts>& self);

    const NotesCloudSession& m_session;
    const CameraFrameRequest* m_requestCameraFrame;
    bool m_pollActive = false;
    bool m_pollInFlight = false;
    std::optional<double> m_lastDraftSeenAt;
    QSet<QString> m_seenDraftIDs;
    // Drafts waiting for the next picture the recorder writes.
    QStringList m_draftsAwaitingFrame;
    // A picture is asked for them and not yet answered.
    bool m_frameAsked = false;
};

}  // namespace corvallet
