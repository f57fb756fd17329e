#pragma once

#include "model/NoteEvent.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace corvallet {

struct NotesCloudSession;

// Note stills both ways: the missing stills of notes downloaded into the
// show's cloud snapshot folder (folders and files on the pool), and stills
// taken on this computer offered to the cloud while the session shares
// them. NotesCloudClient owns it and forwards to it.
class NotesCloudStills : public QObject {
    Q_OBJECT

public:
    explicit NotesCloudStills(const NotesCloudSession& session, QObject* parent = nullptr);

    // Raised by one after a download run that stored at least one still.
    int snapshotCacheRevision() const { return m_snapshotCacheRevision; }
    QCoro::Task<void> downloadNoteSnapshots(QList<NoteEvent> notes, QString code);
    void uploadNoteSnapshot(const QUuid& id, const QByteArray& jpeg);

signals:
    void snapshotCacheRevisionChanged();

private:
    static bool alive(const QPointer<NotesCloudStills>& self);

    const NotesCloudSession& m_session;
    int m_snapshotCacheRevision = 0;
};

}  // namespace corvallet
