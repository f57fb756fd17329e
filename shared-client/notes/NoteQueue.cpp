#include "NoteQueue.h"

#include "NotesAPI.h"

#include "shared-client/KitLog.h"
#include "shared-client/NotesAPIError.h"

#include <foundation/AppPaths.h>
#include <foundation/MainThread.h>
#include <foundation/SerialQueue.h>
#include <foundation/Tasks.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <unistd.h>

namespace CorvalletKit {

namespace {

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The journal is compacted once it holds this many lines beyond twice the list.
constexpr int kCompactSlack = 64;
// A pass over the queue asked for again while the host kept none of the held
// notes the last one sent waits from that pass's end: first this long, twice
// as long after each such pass, at most kMostRepassGap; a pass that sees a
// held one kept goes again at once.
constexpr std::chrono::milliseconds kFirstRepassGap(250);
constexpr std::chrono::milliseconds kMostRepassGap(4000);

QByteArray noteQueueLine(const char* op, const QJsonObject& payload)
{
    QJsonObject object = payload;
    object.insert(QStringLiteral("op"), QLatin1String(op));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Appends to a private file, creating it 0600 (and narrowing an older one).
// A last line cut short (a full disk, a power cut, in this run or one
// before) is ended first, so the lines appended are read back whole.
bool noteQueueAppend(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append, kPrivate))
        return false;
    if (file.permissions() != kPrivate)
        file.setPermissions(kPrivate);
    const qint64 size = file.size();
    char last = '\n';
    const bool cutShort = size > 0 && ::pread(file.handle(), &last, 1, size - 1) == 1 && last != '\n';
    const QByteArray out = cutShort ? '\n' + bytes : bytes;
    const bool ok = file.write(out) == out.size() && file.flush();
    if (ok)
        ::fsync(file.handle());
    return ok;
}

// One atomic rewrite: a private temporary beside the file, synced, renamed.
bool noteQueueRewrite(const QString& path, const QByteArray& bytes)
{
    const QString temp = path + QStringLiteral(".tmp");
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate))
        return false;
    const bool ok = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!ok || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

struct NoteQueueLoad {
    QList<NoteSubmission> notes;
    // The notes relayed for another station, by id: that station's.
    QHash<QString, QString> relayedFor;
    int lines = 0;
    // The file is there but is no journal (the older array form, or junk):
    // the next change rewrites it whole instead of appending to it.
    bool notJournal = false;
};

// Reads the journal, or the older single-array form. Anything unreadable in
// the older form gives an empty list (one bad element spoils the array); in
// the journal a broken line (a write cut short by a crash) is skipped.
NoteQueueLoad noteQueueLoad(const QString& path)
{
    NoteQueueLoad out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    if (file.permissions() != kPrivate)
        file.setPermissions(kPrivate);
    const QByteArray bytes = file.readAll();
    const QByteArray trimmed = bytes.trimmed();
    if (!trimmed.isEmpty() && !trimmed.startsWith('{'))
        out.notJournal = true;
    if (trimmed.startsWith('[')) {
        const QJsonDocument document = QJsonDocument::fromJson(trimmed);
        if (!document.isArray())
            return out;
        for (const QJsonValue& value : document.array()) {
            auto note = NoteSubmission::fromJson(value.toObject());
            if (!value.isObject() || !note) {
                out.notes.clear();
                return out;
            }
            out.notes.append(*note);
        }
        return out;
    }
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        ++out.lines;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        const QString op = object.value(QLatin1String("op")).toString();
        if (op == QLatin1String("add")) {
            if (auto note = NoteSubmission::fromJson(object.value(QLatin1String("note")).toObject())) {
                out.notes.append(*note);
                if (const QJsonValue peer = object.value(QLatin1String("for")); peer.isString())
                    out.relayedFor.insert(note->clientId, peer.toString());
            }
        } else if (op == QLatin1String("sent") || op == QLatin1String("aside") || op == QLatin1String("back")) {
            const QString id = object.value(QLatin1String("id")).toString();
            out.relayedFor.remove(id);
            for (qsizetype i = 0; i < out.notes.size(); ++i) {
                if (out.notes[i].clientId == id) {
                    out.notes.removeAt(i);
                    break;
                }
            }
        }
    }
    return out;
}

// A refusal no resend can turn into success.
bool noteQueueRefusedForGood(const corvallet::Error& error)
{
    const auto failure = NotesAPIError::from(error);
    if (!failure)
        return false;
    return failure->kind == NotesAPIError::Kind::notRecording
           || (failure->kind == NotesAPIError::Kind::http && (failure->status == 400 || failure->status == 409));
}

bool noteQueueHeld(const corvallet::Error& error)
{
    const auto failure = NotesAPIError::from(error);
    return failure && failure->kind == NotesAPIError::Kind::held;
}

}  // namespace

struct NoteQueue::PendingLines {
    QMutex mutex;
    QByteArray bytes;
    bool writeQueued = false;
    // Moved by every rewrite: a write queued before it leaves the lines
    // gathered after it to the write queued behind the rewrite.
    quint64 epoch = 0;
};

NoteQueue::NoteQueue(QString filePath, QObject* parent)
    : QObject(parent), m_lines(std::make_shared<PendingLines>()), m_filePath(std::move(filePath)),
      m_disk(std::make_unique<corvallet::SerialQueue>(QStringLiteral("corvallet.crew.notequeue")))
{
    std::weak_ptr<bool> alive = m_alive;
    const QString path = m_filePath;
    m_disk->async([this, alive, path] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        NoteQueueLoad load = noteQueueLoad(path);
        corvallet::runOnMain([this, alive, load = std::move(load)]() mutable {
            if (alive.expired())
                return;
            m_relayedFor.insert(load.relayedFor);
            applyLoaded(std::move(load.notes), load.lines, load.notJournal);
        });
    });
}

NoteQueue::~NoteQueue()
{
    m_alive.reset();
    m_disk.reset();  // lets every write already submitted finish
}

QString NoteQueue::standardFilePath()
{
    return QDir(corvallet::AppPaths::applicationSupport()).filePath(QStringLiteral("Corvallet/pending-notes.json"));
}

void NoteQueue::applyLoaded(QList<NoteSubmission> notes, int journalLines, bool notJournal)
{
    // Notes enqueued before the file was read are newer than those in it.
    const bool changedBeforeLoad = m_journalLines > 0;
    m_pending = notes + m_pending;
    m_journalLines += journalLines;
    m_loaded = true;
    m_rewriteNext = notJournal;
    if (m_rewriteNext && changedBeforeLoad)
        rewrite();
    emit loaded();
    emit countChanged(count());
}

void NoteQueue::appendLine(QByteArray line)
{
    if (m_rewriteNext) {
        rewrite();
        return;
    }
    ++m_journalLines;
    quint64 epoch = 0;
    {
        QMutexLocker lock(&m_lines->mutex);
        m_lines->bytes += line;
        if (m_lines->writeQueued)
            return;
        m_lines->writeQueued = true;
        epoch = m_lines->epoch;
    }
    const QString path = m_filePath;
    m_disk->async([path, lines = m_lines, epoch] {
        QByteArray bytes;
        {
            QMutexLocker lock(&lines->mutex);
            if (lines->epoch != epoch)
                return;
            bytes.swap(lines->bytes);
            lines->writeQueued = false;
        }
        if (!bytes.isEmpty() && !noteQueueAppend(path, bytes))
            KitLog::warning(QStringLiteral("notes"), QStringLiteral("The note queue file could not be written; notes stay in memory."));
    });
}

void NoteQueue::compactIfLong()
{
    if (!m_loaded || m_journalLines <= 2 * count() + kCompactSlack)
        return;
    rewrite();
}

void NoteQueue::rewrite()
{
    m_rewriteNext = false;
    {
        // The rewrite holds every change; lines not yet written are in it.
        QMutexLocker lock(&m_lines->mutex);
        m_lines->bytes.clear();
        m_lines->writeQueued = false;
        ++m_lines->epoch;
    }
    QByteArray bytes;
    for (const NoteSubmission& note : m_pending)
        bytes += addLine(note);
    m_journalLines = count();
    const QString path = m_filePath;
    m_disk->async([path, bytes = std::move(bytes)] {
        if (!noteQueueRewrite(path, bytes))
            KitLog::warning(QStringLiteral("notes"), QStringLiteral("The note queue file could not be compacted."));
    });
}

QByteArray NoteQueue::addLine(const NoteSubmission& note) const
{
    QJsonObject line{{QStringLiteral("note"), note.toJson()}};
    if (const auto peer = m_relayedFor.constFind(note.clientId); peer != m_relayedFor.cend())
        line.insert(QStringLiteral("for"), *peer);
    return noteQueueLine("add", line);
}

void NoteQueue::enqueue(const NoteSubmission& note, const QString& relayedFor)
{
    m_pending.append(note);
    if (!relayedFor.isEmpty())
        m_relayedFor.insert(note.clientId, relayedFor);
    appendLine(addLine(note));
    // A flush waiting to send the held notes again sends this one now.
    m_noteCame.cancel();
    emit countChanged(count());
}

QCoro::Task<int> NoteQueue::flush(std::shared_ptr<const NotesAPI> api)
{
    if (!api)
        co_return 0;
    if (m_flushing) {
        // Asked for while it runs (a host's new state, a new transport): the
        // running flush goes over the queue once more when it gets through,
        // so a held note it passed already is sent again.
        m_flushAgain = std::move(api);
        co_return 0;
    }
    // The owner flushes again on loaded(); sending before the file is read
    // would send newer notes ahead of older ones.
    if (!m_loaded)
        co_return 0;
    m_flushing = true;
    int sent = 0;
    std::weak_ptr<bool> alive = m_alive;
    // The notes before `at` are held on the host. While a send is awaited
    // notes are only appended, or given back behind the one being sent (a
    // flush alone removes the others), so `at` stays on the note being sent.
    qsizetype at = 0;
    QString stoppedBy;
    m_flushAgain.reset();
    // A pass that only sends the notes the host does not hold (one came
    // while the held ones wait for their next pass).
    bool unheldOnly = false;
    // Whether this pass saw the host keep or refuse a note it held before.
    bool settledHeld = false;
    // When the pass asked for again is due (from the end of this one).
    std::optional<std::chrono::steady_clock::time_point> passDue;
    for (;;) {
        while (at < m_pending.size()) {
            const NoteSubmission note = m_pending[at];
            if (unheldOnly && m_held.contains(note.clientId)) {
                ++at;
                continue;
            }
            m_sendingAt = at;
            const corvallet::Expected<void> result = co_await api->submit(note);
            if (alive.expired())
                co_return sent;
            const bool wasHeld = m_held.contains(note.clientId);
            if (!result) {
                if (noteQueueHeld(result.error())) {
                    // On the host but not yet saved there: kept, and sent again.
                    setHeld(note.clientId, true);
                    ++at;
                    continue;
                }
                if (!noteQueueRefusedForGood(result.error())) {
                    stoppedBy = result.error().message.isEmpty() ? QStringLiteral("no answer") : result.error().message;
                    break;
                }
                const auto failure = NotesAPIError::from(result.error());
                KitLog::warning(QStringLiteral("notes"),
                                QStringLiteral("The host refused note %1 for good (HTTP %2); it is set aside.")
                                    .arg(note.clientId)
                                    .arg(failure ? failure->status : 0));
                m_pending.removeAt(at);
                m_relayedFor.remove(note.clientId);
                setHeld(note.clientId, false);
                m_setAside.append(note);
                appendLine(noteQueueLine("aside", QJsonObject{{QStringLiteral("id"), note.clientId}}));
                const QString asidePath = m_filePath + QStringLiteral(".set-aside");
                QByteArray asideLine = QJsonDocument(note.toJson()).toJson(QJsonDocument::Compact) + '\n';
                m_disk->async([asidePath, asideLine] { noteQueueAppend(asidePath, asideLine); });
                settledHeld = settledHeld || wasHeld;
                emit countChanged(count());
                continue;
            }
            settledHeld = settledHeld || wasHeld;
            m_pending.removeAt(at);
            m_relayedFor.remove(note.clientId);
            setHeld(note.clientId, false);
            if (m_keptByRelay.remove(note.clientId))
                emit keptByRelayCountChanged(keptByRelayCount());
            appendLine(noteQueueLine("sent", QJsonObject{{QStringLiteral("id"), note.clientId}}));
            ++sent;
            emit countChanged(count());
        }
        if (!stoppedBy.isEmpty() || !m_flushAgain)
            break;
        // Asked for again (a host's state pushed per note sent, say) while
        // the host kept none of the held notes this pass sent: they go again
        // only once the next pass is due, a note enqueued meanwhile at once.
        if (!settledHeld) {
            if (!passDue)
                passDue = std::chrono::steady_clock::now() + m_repassGap;
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*passDue - std::chrono::steady_clock::now());
            if (left.count() > 0) {
                // Nothing is sent while it waits, and the next pass starts
                // from the first note: any waiting note may be given back.
                m_sendingAt = -1;
                m_noteCame = corvallet::CancelToken();
                const bool noteCame = co_await corvallet::sleepFor(m_noteCame, left);
                if (alive.expired())
                    co_return sent;
                if (noteCame) {
                    unheldOnly = true;
                    at = 0;
                    continue;
                }
            }
            m_repassGap = std::min(2 * m_repassGap, kMostRepassGap);
        } else {
            m_repassGap = kFirstRepassGap;
        }
        api = std::exchange(m_flushAgain, nullptr);
        at = 0;
        unheldOnly = false;
        settledHeld = false;
        passDue.reset();
    }
    if (settledHeld)
        m_repassGap = kFirstRepassGap;
    m_flushAgain.reset();
    compactIfLong();
    m_sendingAt = -1;
    m_flushing = false;
    m_stoppedBy = stoppedBy;
    co_return sent;
}

bool NoteQueue::isWaiting(const QString& clientId) const
{
    return std::any_of(m_pending.cbegin(), m_pending.cend(),
                       [&](const NoteSubmission& note) { return note.clientId == clientId; });
}

bool NoteQueue::giveBack(const QString& clientId)
{
    // This station's own notes are never given back.
    if (!m_relayedFor.contains(clientId))
        return false;
    const auto it = std::find_if(m_pending.cbegin(), m_pending.cend(),
                                 [&](const NoteSubmission& note) { return note.clientId == clientId; });
    if (it == m_pending.cend())
        return false;
    const qsizetype index = it - m_pending.cbegin();
    // A running flush keeps its place: the notes before it are held there.
    if (m_flushing && index <= m_sendingAt)
        return false;
    m_pending.removeAt(index);
    m_relayedFor.remove(clientId);
    setHeld(clientId, false);
    if (m_keptByRelay.remove(clientId))
        emit keptByRelayCountChanged(keptByRelayCount());
    appendLine(noteQueueLine("back", QJsonObject{{QStringLiteral("id"), clientId}}));
    emit countChanged(count());
    return true;
}

void NoteQueue::relayAnswered(const QString& clientId, bool kept)
{
    if (!isWaiting(clientId))
        return;
    if (!kept) {
        if (!m_keptByRelay.contains(clientId))
            setHeld(clientId, true);
        return;
    }
    setHeld(clientId, false);
    if (!m_keptByRelay.contains(clientId)) {
        m_keptByRelay.insert(clientId);
        emit keptByRelayCountChanged(keptByRelayCount());
    }
}

void NoteQueue::setHeld(const QString& clientId, bool held)
{
    if (m_held.contains(clientId) == held)
        return;
    if (held)
        m_held.insert(clientId);
    else
        m_held.remove(clientId);
    emit heldCountChanged(heldCount());
}

void NoteQueue::waitForDisk()
{
    m_disk->sync([] {});
}

}  // namespace CorvalletKit
