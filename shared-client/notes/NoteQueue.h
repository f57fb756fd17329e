#pragma once

#include "NoteSubmission.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <foundation/Tasks.h>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace corvallet {
class SerialQueue;
}

namespace CorvalletKit {

class NotesAPI;

// The crew station's outbox: every note is first kept here and on disk, then
// sent oldest first through the current transport, so a note written while the
// host is away survives until a send succeeds, across restarts too.
//
// The file is private to the user (0600) and is a journal: each change appends
// one line ("add" with the note and the station it was relayed for, if any;
// "sent", "aside" or "back" with its id) instead of rewriting the whole list; when the journal has grown well past
// the list it is compacted by one atomic rewrite; a last line cut short is
// ended before the next is appended. An older file holding one JSON array of
// notes is still read. A note the host refuses for good (400, 409) is logged
// and set aside in "<file>.set-aside" instead of blocking the notes behind it
// forever. A note the host holds in memory, not yet saved (held, 202) is not
// sent: it stays where it is, counted as held, the flush goes on with the
// notes behind it, and each flush sends it again until the host says it is
// saved. Any other failure stops the flush with the note kept first.
//
// Main thread; the file is read and written on the queue's own serial queue.
class NoteQueue : public QObject {
    Q_OBJECT

public:
    // `filePath` is the journal; its folder is made when missing.
    explicit NoteQueue(QString filePath, QObject* parent = nullptr);
    ~NoteQueue() override;

    // "<Application Support>/Corvallet/pending-notes.json".
    static QString standardFilePath();

    // Every note not yet sent, held ones included.
    int count() const { return int(m_pending.size()); }
    // The waiting notes the host last answered as held.
    int heldCount() const { return int(m_held.size()); }
    bool isHeld(const QString& clientId) const { return m_held.contains(clientId); }
    // A note another station relayed to the host (over the chat mesh) and
    // the host answered there: held (202) or kept (200). It stays waiting
    // here all the same until the host answers this station's own send: the
    // relay's answer only shows how it stands.
    void relayAnswered(const QString& clientId, bool kept);
    bool isKeptByRelay(const QString& clientId) const { return m_keptByRelay.contains(clientId); }
    int keptByRelayCount() const { return int(m_keptByRelay.size()); }
    const QList<NoteSubmission>& pending() const { return m_pending; }
    const QList<NoteSubmission>& setAside() const { return m_setAside; }
    bool isLoaded() const { return m_loaded; }
    const QString& filePath() const { return m_filePath; }

    // `relayedFor` names the station that relayed the note here (kept with
    // it on disk, so a relaunch knows it too); empty for this station's own.
    void enqueue(const NoteSubmission& note, const QString& relayedFor = QString());
    // Whether note `clientId` waits in the queue (this station's own or one
    // relayed here).
    bool isWaiting(const QString& clientId) const;
    // The waiting notes relayed for other stations, by id: each one's station.
    const QHash<QString, QString>& relayedFor() const { return m_relayedFor; }
    // Lets a waiting note go unsent (one another station relayed here, its
    // own station keeping it): false when it is not waiting or a running
    // flush has reached it.
    bool giveBack(const QString& clientId);
    // Sends the waiting notes in order; gives how many this call sent (a held
    // note is not one of them). A flush already running makes this one return
    // 0 at once, and the running one goes over the queue once more when it
    // gets through (held notes sent again): when the host kept none of the
    // held notes that pass sent, no sooner than a quarter second after it
    // ended, twice as long after each such pass, at most four seconds. Notes
    // enqueued while it runs are sent by it, after the earlier ones, and at
    // once while it waits.
    QCoro::Task<int> flush(std::shared_ptr<const NotesAPI> api);
    bool isFlushing() const { return m_flushing; }
    // What stopped the last flush that ran before the end of the queue (a
    // failure other than held or refused for good); empty when it went through.
    const QString& stoppedBy() const { return m_stoppedBy; }

    // Waits until every file change made so far is on disk (tests, quit).
    void waitForDisk();
    // Journal lines since the last compaction (tests).
    int journalLines() const { return m_journalLines; }

signals:
    void loaded();
    void countChanged(int count);
    void heldCountChanged(int count);
    void keptByRelayCountChanged(int count);

private:
    QByteArray addLine(const NoteSubmission& note) const;
    void applyLoaded(QList<NoteSubmission> notes, int journalLines, bool notJournal);
    void rewrite();
    void appendLine(QByteArray line);
    void compactIfLong();
    void setHeld(const QString& clientId, bool held);

    // Lines waiting for the disk: appends made in one turn go out with one
    // write and one sync. Shared with the disk queue under its lock.
    struct PendingLines;
    std::shared_ptr<PendingLines> m_lines;

    QString m_filePath;
    std::unique_ptr<corvallet::SerialQueue> m_disk;
    QList<NoteSubmission> m_pending;
    QList<NoteSubmission> m_setAside;
    QSet<QString> m_held;
    QHash<QString, QString> m_relayedFor;
    QSet<QString> m_keptByRelay;
    bool m_loaded = false;
    bool m_flushing = false;
    // The transport of a flush asked for while one ran.
    std::shared_ptr<const NotesAPI> m_flushAgain;
    // How long a pass asked for again after one the host kept nothing of
    // waits from that one's end (the first gap in the source); a note
    // enqueued meanwhile is sent at once.
    std::chrono::milliseconds m_repassGap{250};
    corvallet::CancelToken m_noteCame;
    QString m_stoppedBy;
    // The note a running flush sends (or sent last; -1 while it waits for
    // its next pass): the notes up to it are not given back.
    qsizetype m_sendingAt = -1;
    bool m_rewriteNext = false;
    int m_journalLines = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace CorvalletKit
