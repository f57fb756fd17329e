#pragma once

#include "cloudnotes/NotesCloudNoteCodec.h"
#include "model/ShowBibleEntry.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvallet {

class NotesCloudPlaybackNotes;
class ProjectManager;
class Timer;
struct NotesCloudSession;

// The open notes across a show's recordings, their done states and the show
// bible on the cloud side; the bible is sent once it has been quiet for
// kBibleQuietSeconds. NotesCloudClient owns it and forwards to it.
class NotesCloudOutstanding : public QObject {
    Q_OBJECT

public:
    static constexpr double kBibleQuietSeconds = 2.0;

    NotesCloudOutstanding(NotesCloudSession& session, NotesCloudPlaybackNotes& playbackNotes,
                          QObject* parent = nullptr);
    ~NotesCloudOutstanding() override;

    QCoro::Task<std::optional<QList<OutstandingBibleNote>>> fetchOutstandingNotes(QString code);
    void sendNoteCompletion(const QUuid& id, bool done, const std::optional<QString>& by);
    void publishShowBible(const QList<ShowBibleEntry>& entries);
    // Sends the project's bible after each change, once quiet; none: stops.
    void subscribeToShowBible(ProjectManager* projectManager);
    // Drops a send still waiting for quiet.
    void cancelPendingBible();

private:
    static bool alive(const QPointer<NotesCloudOutstanding>& self);

    NotesCloudSession& m_session;
    NotesCloudPlaybackNotes& m_playbackNotes;
    std::unique_ptr<Timer> m_bibleDebounce;
    QMetaObject::Connection m_bibleSubscription;
};

}  // namespace corvallet
