// The live notes API for notes: drafts, notes, comments, drawings, stills and
// the page fonts.

#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueIntake.h"
#include "cues/CueManager.h"
#include "cues/StandingLightingCue.h"
#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/DeviceShares.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/RegularFile.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"
#include "notesserver/NotesServerSettingsKeys.h"
#include "log/AppLogManager.h"
#include "model/AnnotationShape.h"
#include "model/CueEvent.h"
#include "model/NoteCategory.h"
#include "model/NoteEvent.h"
#include "model/SidecarJson.h"
#include "foundation/Clock.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpRequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QScopeGuard>
#include <QSemaphore>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace corvallet {

namespace {
// Inter's largest face is under 1 MiB; nothing served as a font is larger.
constexpr qint64 kMaxFontBytes = qint64(16) << 20;
const QByteArray kNoteOk = QByteArrayLiteral("{\"ok\":true}");

QString trimmedLines(const QString& text)
{
    return text.trimmed();
}

std::optional<QJsonObject> jsonObjectBody(const QByteArray& body)
{
    const QByteArray trimmed = body.trimmed();
    if (!trimmed.startsWith('{'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(trimmed, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

std::optional<QString> textMember(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A member that is a number, finite or not (the caller refuses one that is
// not); none when absent or of another type.
std::optional<double> numberMember(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        return std::nullopt;
    return v.toDouble();
}

// A note's wall clock: a device's clock may be wrong by a day, and a page
// keeps the notes it could not send for a week at most.
constexpr double kWallClockPast = 7 * 86400.0;
constexpr double kWallClockAhead = 86400.0;
// A note's position: within the take that records, allowing for a page whose
// clock runs a little ahead; with none recording, no take lasts two days.
constexpr double kTakeAhead = 60.0;
constexpr double kLongestTake = 2 * 86400.0;
// A held note's take time may be this far past what the take has recorded.
constexpr double kTakeTimeSlack = 1.0;

std::optional<QUuid> uuidFrom(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text->trimmed());
    // Only the 36-character hyphenated form, either case.
    if (id.isNull() || text->trimmed().size() != 36)
        return std::nullopt;
    return id;
}

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

bool allFinite(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            if (!allFinite(v))
                return false;
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.constBegin(); it != o.constEnd(); ++it)
            if (!allFinite(it.value()))
                return false;
    }
    return true;
}

// "note_<UUID>.jpg" of an upload: the UUID only, so the file name is made
// from a parsed value, never from the request's text.
std::optional<QUuid> stillNoteId(const QString& name)
{
    if (!name.startsWith(QLatin1String("note_")) || !name.endsWith(QLatin1String(".jpg")) || name.size() != 45)
        return std::nullopt;
    return uuidFrom(name.mid(5, 36));
}

// Fixed set: the notes page's four weights, file names chosen here.
std::optional<QString> fontFile(const QString& requested)
{
    static const QHash<QString, QString> files{
        {QStringLiteral("Inter-Regular.ttf"), QStringLiteral("Inter-Regular")},
        {QStringLiteral("Inter-SemiBold.ttf"), QStringLiteral("Inter-SemiBold")},
        {QStringLiteral("Inter-Bold.ttf"), QStringLiteral("Inter-Bold")},
        {QStringLiteral("Inter-ExtraBold.ttf"), QStringLiteral("Inter-ExtraBold")},
    };
    const auto it = files.constFind(requested);
    if (it == files.constEnd())
        return std::nullopt;
    return *it;
}

// One kept "id<TAB>movie" entry of the records a deleted note was deleted
// from; none for a damaged one (no id, or no movie).
std::optional<std::pair<QUuid, QString>> deletedNoteRecordEntry(const QString& entry)
{
    const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
    if (tab <= 0)
        return std::nullopt;
    const QUuid id(entry.left(tab));
    QString movie = entry.mid(tab + 1);
    if (id.isNull() || movie.isEmpty())
        return std::nullopt;
    return std::pair{id, std::move(movie)};
}

}  // namespace

bool NotesServer::isValidSnapshotName(const QString& name)
{
    if (!name.startsWith(QLatin1String("note_")) || !name.endsWith(QLatin1String(".jpg")))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        const bool ok = (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_') || c == QLatin1Char('-')
            || c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    return true;
}

QString NotesServer::lockedTimeText(double recordingSeconds, const QString& wallClockText)
{
    const double t = std::isfinite(recordingSeconds) && recordingSeconds > 0 ? recordingSeconds : 0.0;
    const qint64 x = qint64(std::llround(std::min(t, 1e12) * 100.0));
    const qint64 minutes = x / 6000;
    const qint64 seconds = x / 100 - minutes * 60;
    const qint64 hundredths = x % 100;
    QString wall = wallClockText.trimmed();
    if (wall.isEmpty())
        wall = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("dd/MM/yyyy - HH:mm:ss"));
    return QString::asprintf("%lld:%02lld.%02lld", minutes, seconds, hundredths) + QStringLiteral(" \u00b7 ") + wall;
}

QString NotesServer::currentLockedTime() const
{
    return lockedTimeText(m_appState ? m_appState->recordingTimestamp : 0.0,
                          m_appState ? m_appState->currentWallClock() : QString());
}

std::optional<QString> NotesServer::takeIdOf(const TakeIdentity& take)
{
    if (!sidecarDateText(take.start))
        return std::nullopt;
    return take.text();
}

std::optional<QString> NotesServer::liveTakeId() const
{
    if (!m_appState || !m_appState->isRecording() || !m_cueManager)
        return std::nullopt;
    const std::optional<TakeIdentity> take = m_cueManager->liveTake();
    return take ? takeIdOf(*take) : std::nullopt;
}

QUuid NotesServer::crewNoteId(const QString& clientId)
{
    // The namespace of this application's crew notes.
    static const QUuid space = QUuid::fromString(QStringLiteral("{6c1f4e0a-93b2-4f57-9d0e-2b8a51c7e3d4}"));
    return QUuid::createUuidV5(space, clientId);
}

std::optional<QString> NotesServer::lastLightingCueLabel() const
{
    if (!m_cueManager)
        return std::nullopt;
    const CueEvent* standing = standingLightingCue(m_cueManager->cues(), std::numeric_limits<double>::infinity());
    if (!standing)
        return std::nullopt;
    return standing->displayTitle() + QLatin1Char(' ') + standing->cleanLabel();
}

void NotesServer::handleNoteDraft(const Connection& connection)
{
    if (!m_appState || !m_appState->isRecording()) {
        sendJson(connection, 409, QByteArrayLiteral("{\"ok\":false,\"reason\":\"not recording\"}"));
        return;
    }
    WebNoteDraft draft;
    draft.id = QUuid::createUuid();
    draft.ltc = m_appState->timecodeClock().currentLTC();
    draft.lockedTime = currentLockedTime();
    draft.videoTimestamp = std::isfinite(m_appState->recordingTimestamp) ? m_appState->recordingTimestamp : 0.0;
    draft.wallClock = now();
    draft.lastCueLabel = lastLightingCueLabel();
    draft.takeId = liveTakeId();
    draft.device = connection->remoteNetwork();
    // Drafts that are never submitted or cancelled would otherwise pile up
    // for the whole run: the oldest of the device holding the most makes
    // room, so a device opening draft after draft pushes out only its own.
    while (m_noteDrafts.size() >= m_options.limits.maxDrafts && !m_draftOrder.empty()) {
        const auto out = entryGivingWay(m_draftOrder.begin(), m_draftOrder.end(), draft.device,
                                        [this](const QUuid& id) {
                                            const auto it = m_noteDrafts.constFind(id);
                                            return it == m_noteDrafts.constEnd() ? QString() : it->device;
                                        });
        m_noteDrafts.remove(*out);
        m_draftOrder.erase(out);
    }
    m_noteDrafts.insert(draft.id, draft);
    m_draftOrder.push_back(draft.id);

    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), true);
    reply.insert(QStringLiteral("draftId"), draft.id.toString(QUuid::WithoutBraces).toUpper());
    reply.insert(QStringLiteral("ltc"), draft.ltc);
    reply.insert(QStringLiteral("lockedTime"), draft.lockedTime);
    reply.insert(QStringLiteral("videoTimestamp"), draft.videoTimestamp);
    reply.insert(QStringLiteral("lastCueLabel"), draft.lastCueLabel.value_or(QString()));
    if (draft.takeId)
        reply.insert(QStringLiteral("takeId"), *draft.takeId);
    sendJson(connection, 200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    runOnMain(this, [self = QPointer<NotesServer>(this), id = draft.id, device = draft.device] {
        if (self)
            emit self->noteDraftCreated(id, device);
    });
}

void NotesServer::handleNoteCancel(const Connection& connection, const QByteArray& body)
{
    std::optional<QString> draftText;
    if (const auto o = jsonObjectBody(body))
        draftText = textMember(*o, QStringLiteral("draftId"));
    if (!draftText)
        draftText = nonEmpty(http::parseQueryString(QString::fromUtf8(body.trimmed())).value(QStringLiteral("draftId")));
    const auto id = uuidFrom(draftText);
    if (!id) {
        sendJson(connection, 400, QByteArrayLiteral("{\"ok\":false,\"reason\":\"missing draftId\"}"));
        return;
    }
    if (m_noteDrafts.remove(*id))
        std::erase(m_draftOrder, *id);
    sendJson(connection, 200, kNoteOk);
}

void NotesServer::liveNoteTold(const QString& clientId, const NoteEvent& note, const std::optional<QString>& take,
                               bool saved, const QString& held)
{
    if (saved) {
        dropHeldClientId(clientId);
        return;
    }
    HeldWhy why(held);
    why.liveNote = note.id;
    why.take = take;
    why.note = note;
    holdClientId(clientId, std::move(why));
}

qint64 NotesServer::heldNoteCost(const NoteEvent& note)
{
    // Its words as this computer holds them, and the rest of its entry.
    const qsizetype chars = note.text.size() + note.lockedTime.size() + note.ltcTimecode.size()
        + note.author.value_or(QString()).size() + note.authorRole.value_or(QString()).size();
    return qint64(chars) * qint64(sizeof(QChar)) + 512;
}

void NotesServer::settleHeldRoom()
{
    const std::optional<QString> live = liveTakeId();
    if (live == m_heldRoomTake)
        return;
    m_heldRoomTake = live;
    for (auto it = m_heldNoteClientIds.begin(); it != m_heldNoteClientIds.end(); ++it) {
        if (it->past || !it->take || it->take == live)
            continue;
        giveBackHeldRoom(it->device, it->bytes);
        it->past = true;
        m_pastHeldNoteBytes += it->bytes;
    }
    // The oldest first, in the order the repeat window has them.
    for (auto seen = m_seenOrder.cbegin();
         m_pastHeldNoteBytes > m_options.limits.heldNoteBytes && seen != m_seenOrder.cend(); ++seen) {
        const auto held = m_heldNoteClientIds.constFind(seen->first);
        if (held == m_heldNoteClientIds.constEnd() || !held->past || m_seenNoteClientIds.value(seen->first) != seen->second)
            continue;
        const QString id = seen->first;
        dropHeldClientId(id);
        m_seenNoteClientIds.remove(id);
    }
}

bool NotesServer::takeHeldRoom(const QString& device, qint64 bytes, bool past)
{
    const Limits& limits = m_options.limits;
    settleHeldRoom();
    if (past) {
        if (m_pastHeldNoteBytes + bytes > limits.heldNoteBytes)
            return false;
        m_pastHeldNoteBytes += bytes;
        return true;
    }
    const qint64 mine = m_heldNoteBytesByDevice.value(device);
    if (m_heldNoteBytes + bytes > limits.heldNoteBytes || mine + bytes > limits.heldNoteBytesPerDevice)
        return false;
    m_heldNoteBytes += bytes;
    m_heldNoteBytesByDevice.insert(device, mine + bytes);
    return true;
}

void NotesServer::giveBackHeldRoom(const QString& device, qint64 bytes, bool past)
{
    if (bytes <= 0)
        return;
    if (past) {
        m_pastHeldNoteBytes = std::max<qint64>(0, m_pastHeldNoteBytes - bytes);
        return;
    }
    m_heldNoteBytes = std::max<qint64>(0, m_heldNoteBytes - bytes);
    const auto mine = m_heldNoteBytesByDevice.find(device);
    if (mine == m_heldNoteBytesByDevice.end())
        return;
    *mine -= bytes;
    if (*mine <= 0)
        m_heldNoteBytesByDevice.erase(mine);
}

bool NotesServer::holdClientId(const QString& clientId, HeldWhy why)
{
    settleHeldRoom();
    const auto was = m_heldNoteClientIds.constFind(clientId);
    // Held only while the id is in the repeat window: one told after the
    // window let it go would stay for good, outside the window's bound.
    if (!m_seenNoteClientIds.contains(clientId)) {
        if (was != m_heldNoteClientIds.constEnd())
            dropHeldClientId(clientId);
        return false;
    }
    // The room its entry holds stays its own, and so does its writer.
    if (was != m_heldNoteClientIds.constEnd()) {
        why.device = was->device;
        why.bytes = was->bytes;
        why.past = was->past;
    }
    // A note of a take that stopped since it came holds the stopped takes'
    // room from now on (its entry here is replaced or dropped below, with
    // the room `why` now holds).
    if (!why.past && why.take && why.take != m_heldRoomTake) {
        giveBackHeldRoom(why.device, why.bytes);
        m_pastHeldNoteBytes += why.bytes;
        why.past = true;
    }
    const qint64 needed = why.note ? heldNoteCost(*why.note) : 0;
    if (needed > why.bytes) {
        if (!takeHeldRoom(why.device, needed - why.bytes, why.past)) {
            // Nothing here holds it now: a resend is taken as a new note.
            // The room its entry held is the room `why` holds.
            m_heldNoteClientIds.remove(clientId);
            giveBackHeldRoom(why.device, why.bytes, why.past);
            m_seenNoteClientIds.remove(clientId);
            return false;
        }
        why.bytes = needed;
    }
    m_heldNoteClientIds.insert(clientId, std::move(why));
    return true;
}

void NotesServer::dropHeldClientId(const QString& clientId)
{
    const auto held = m_heldNoteClientIds.find(clientId);
    if (held == m_heldNoteClientIds.end())
        return;
    giveBackHeldRoom(held->device, held->bytes, held->past);
    m_heldNoteClientIds.erase(held);
}

void NotesServer::rememberDeletedNote(const QUuid& id, const std::optional<QString>& record,
                                      std::function<void(bool kept)> kept)
{
    UserDefaults* d = m_options.defaults;
    // Told once what is kept now is on disk (or that its write failed),
    // whatever this call adds. While the settings' folder hangs the waits
    // pile up in the store; beyond kMostDeletionsWaitingKept a deletion is
    // answered not kept at once rather than waiting with them.
    const auto tell = qScopeGuard([d, &kept, waiting = m_deletionsWaitingKept] {
        if (!kept)
            return;
        if (!d) {
            kept(true);
            return;
        }
        if (waiting->fetch_add(1) >= kMostDeletionsWaitingKept) {
            waiting->fetch_sub(1);
            kept(false);
            return;
        }
        d->whenKept([waiting, kept = std::move(kept)](bool written) {
            waiting->fetch_sub(1);
            kept(written);
        });
    });
    const QString from = record && !record->isEmpty() ? standardizedFilePath(*record) : QString();
    if (m_deletedNotes.contains(id)) {
        const auto records = m_deletedFrom.find(id);
        // Deleted from every record already: a later deletion narrows
        // nothing.
        if (records == m_deletedFrom.end() || records->contains(from))
            return;
        if (from.isEmpty()) {
            m_deletedFrom.erase(records);
        } else if (records->size() >= kMostDeletedNoteRecords) {
            m_deletedFrom.erase(records);
            if (m_options.log)
                m_options.log->warn(QStringLiteral("notes"),
                                    QStringLiteral("A crew note deleted from more than %1 records is deleted from "
                                                   "every record on this computer")
                                        .arg(kMostDeletedNoteRecords));
        } else {
            records->append(from);
        }
    } else {
        while (m_deletedNotes.size() >= m_options.limits.maxDeletedNoteIds && !m_deletedOrder.empty()) {
            m_deletedNotes.remove(m_deletedOrder.front());
            m_deletedFrom.remove(m_deletedOrder.front());
            m_deletedOrder.pop_front();
        }
        m_deletedNotes.insert(id);
        m_deletedOrder.push_back(id);
        if (!from.isEmpty())
            m_deletedFrom.insert(id, QStringList{from});
    }
    keepDeletedNotes();
}

void NotesServer::keepDeletedNotes()
{
    UserDefaults* d = m_options.defaults;
    // Kept across a relaunch: the store's own thread writes it, nothing
    // here waits for the disk.
    if (d) {
        QStringList ids;
        QStringList records;
        ids.reserve(qsizetype(m_deletedOrder.size()));
        for (const QUuid& kept : m_deletedOrder) {
            const QString text = kept.toString(QUuid::WithoutBraces);
            ids.append(text);
            if (const auto movies = m_deletedFrom.constFind(kept); movies != m_deletedFrom.constEnd())
                for (const QString& movie : *movies)
                    records.append(text + QLatin1Char('\t') + movie);
        }
        d->set(QString::fromLatin1(NotesServerSettingsKeys::deletedNoteRecords), records);
        d->set(QString::fromLatin1(NotesServerSettingsKeys::deletedNotes), ids);
    }
}

std::function<bool(std::chrono::milliseconds)> NotesServer::recordMoving(const QString& from, const QString& to)
{
    const QString old = standardizedFilePath(from);
    const QString now = standardizedFilePath(to);
    if (old == now)
        return {};
    bool moved = false;
    for (auto it = m_deletedFrom.begin(); it != m_deletedFrom.end();) {
        if (!it->contains(old) || it->contains(now)) {
            ++it;
            continue;
        }
        moved = true;
        // One record more than an id keeps: deleted from every record.
        if (it->size() >= kMostDeletedNoteRecords) {
            it = m_deletedFrom.erase(it);
            continue;
        }
        it->append(now);
        ++it;
    }
    UserDefaults* d = m_options.defaults;
    if (!moved || !d)
        return {};
    keepDeletedNotes();
    const auto written = std::make_shared<QSemaphore>();
    const auto kept = std::make_shared<std::atomic<bool>>(false);
    d->whenKept([written, kept](bool landed) {
        kept->store(landed);
        written->release();
    });
    return [written, kept](std::chrono::milliseconds bound) {
        return written->tryAcquire(1, int(bound.count())) && kept->load();
    };
}

QHash<QUuid, QStringList> NotesServer::keptDeletedNotes(const UserDefaults& defaults)
{
    QHash<QUuid, QStringList> deleted;
    const std::optional<QStringList> ids =
        defaults.stringArrayValue(QString::fromLatin1(NotesServerSettingsKeys::deletedNotes));
    if (!ids)
        return deleted;
    for (const QString& text : *ids) {
        const QUuid id(text);
        if (!id.isNull())
            deleted.insert(id, {});
    }
    // The records each was deleted from, as the server keeps them.
    if (const std::optional<QStringList> records =
            defaults.stringArrayValue(QString::fromLatin1(NotesServerSettingsKeys::deletedNoteRecords))) {
        for (const QString& entry : *records) {
            const auto kept = deletedNoteRecordEntry(entry);
            const auto movies = kept ? deleted.find(kept->first) : deleted.end();
            if (movies != deleted.end() && !movies->contains(kept->second)
                && movies->size() < kMostDeletedNoteRecords)
                movies->append(kept->second);
        }
    }
    return deleted;
}

void NotesServer::restoreDeletedNotes()
{
    UserDefaults* d = m_options.defaults;
    if (!d)
        return;
    const QString key = QString::fromLatin1(NotesServerSettingsKeys::deletedNotes);
    const std::optional<QStringList> ids = d->stringArrayValue(key);
    // A damaged entry is said: a resend of a note deleted before may file
    // it again.
    const auto sayDamaged = [this](const QString& what) {
        if (m_options.log)
            m_options.log->warn(QStringLiteral("notes"),
                                QStringLiteral("The crew notes deleted here before could not all be read back (%1): "
                                               "a device sending one again may have it filed again")
                                    .arg(what));
    };
    if (!ids) {
        if (d->contains(key))
            sayDamaged(QStringLiteral("the list is damaged"));
        return;
    }
    // The newest maxDeletedNoteIds, oldest first, as they were kept.
    const qsizetype from = std::max<qsizetype>(0, ids->size() - qsizetype(m_options.limits.maxDeletedNoteIds));
    qsizetype unreadable = 0;
    for (qsizetype i = from; i < ids->size(); ++i) {
        const QUuid id(ids->at(i));
        if (id.isNull()) {
            ++unreadable;
            continue;
        }
        if (m_deletedNotes.contains(id))
            continue;
        m_deletedNotes.insert(id);
        m_deletedOrder.push_back(id);
    }
    if (unreadable > 0)
        sayDamaged(QStringLiteral("%1 of %2 unreadable").arg(unreadable).arg(ids->size() - from));
    if (const std::optional<QStringList> records =
            d->stringArrayValue(QString::fromLatin1(NotesServerSettingsKeys::deletedNoteRecords))) {
        for (const QString& entry : *records) {
            const auto kept = deletedNoteRecordEntry(entry);
            if (!kept || !m_deletedNotes.contains(kept->first))
                continue;
            QStringList& movies = m_deletedFrom[kept->first];
            if (!movies.contains(kept->second) && movies.size() < kMostDeletedNoteRecords)
                movies.append(kept->second);
        }
    }
}

void NotesServer::rememberClientId(const QString& clientId)
{
    if (m_seenNoteClientIds.contains(clientId))
        return;
    // The repeat window is the newest ids: a page resends its queue within
    // minutes, not after tens of thousands of other notes.
    while (qsizetype(m_seenOrder.size()) >= m_options.limits.maxSeenClientIds && !m_seenOrder.empty()) {
        const auto& [oldest, turn] = m_seenOrder.front();
        if (const auto seen = m_seenNoteClientIds.constFind(oldest);
            seen != m_seenNoteClientIds.constEnd() && *seen == turn) {
            m_seenNoteClientIds.erase(seen);
            dropHeldClientId(oldest);
        }
        m_seenOrder.pop_front();
    }
    m_seenNoteClientIds.insert(clientId, ++m_seenTurn);
    m_seenOrder.emplace_back(clientId, m_seenTurn);
}

bool NotesServer::isPlausibleTakePosition(double seconds) const
{
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    if (m_appState && m_appState->isRecording()) {
        const double position = std::isfinite(m_appState->recordingTimestamp) ? m_appState->recordingTimestamp : 0.0;
        return seconds <= std::max(position, 0.0) + kTakeAhead;
    }
    return seconds <= kLongestTake;
}

bool NotesServer::isRecordedTakeTime(double seconds) const
{
    if (!std::isfinite(seconds) || seconds < 0 || !m_appState)
        return false;
    // What the take has recorded by now (or had when it ended), allowing for
    // a page that rounds or runs its clock a little ahead.
    const double recorded = std::isfinite(m_appState->recordingTimestamp) ? m_appState->recordingTimestamp : 0.0;
    return seconds <= recorded + kTakeTimeSlack;
}

bool NotesServer::isPlausibleWallClock(double epochSeconds) const
{
    if (!std::isfinite(epochSeconds))
        return false;
    const double current = double(now().toMSecsSinceEpoch()) / 1000.0;
    return epochSeconds >= current - kWallClockPast && epochSeconds <= current + kWallClockAhead;
}

bool NotesServer::noteExists(const QUuid& id) const
{
    if (!m_cueManager)
        return false;
    const auto has = [&id](const QList<NoteEvent>& notes) {
        return std::any_of(notes.cbegin(), notes.cend(), [&id](const NoteEvent& n) { return n.id == id; });
    };
    return has(m_cueManager->liveNotes()) || has(m_cueManager->notes());
}

void NotesServer::handleNote(const Connection& connection, const QByteArray& body)
{
    // Answered once the note is kept (or said to be held): this thread goes
    // on serving meanwhile.
    QPointer<NotesServer> self(this);
    // The post is answered once: the first answer given.
    const auto send = [self, connection, sent = std::make_shared<bool>(false)](const NoteAnswer& answer) {
        if (!self || std::exchange(*sent, true))
            return;
        if (answer.plainText)
            self->sendText(connection, answer.status, answer.body);
        else
            self->sendJson(connection, answer.status, answer.body);
    };
    if (const std::optional<NoteAnswer> now = takeNote(body, std::nullopt, connection->remoteNetwork(), send))
        send(*now);
}

NotesServer::NoteAnswer NotesServer::heldNoteAnswer(const QString& why, bool onDisk, bool here)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("ok"), false);
    // Still 202: the device keeps the note and sends it again, as it does a
    // held one; but it is not said held where nothing holds it.
    reply.insert(QStringLiteral("held"), here);
    if (!here) {
        reply.insert(QStringLiteral("reason"), QStringLiteral("not saved, kept by this device"));
        reply.insert(QStringLiteral("message"),
                     QStringLiteral("Note not saved on the recording computer (") + why
                         + QStringLiteral("). This device keeps it and sends it again."));
    } else if (onDisk) {
        reply.insert(QStringLiteral("heldOnDisk"), true);
        reply.insert(QStringLiteral("reason"), QStringLiteral("held on the recording computer's disk"));
        reply.insert(QStringLiteral("message"),
                     QStringLiteral("Note held on the recording computer's disk (") + why
                         + QStringLiteral("): it goes into its take once its take's record takes it, or among the "
                                          "show's notes without a take if that does not come soon. This device "
                                          "keeps it until then."));
    } else {
        reply.insert(QStringLiteral("reason"), QStringLiteral("held, not yet saved"));
        reply.insert(QStringLiteral("message"),
                     QStringLiteral("Note held on the recording computer, not yet saved to its disk (") + why
                         + QStringLiteral("). This device keeps it and sends it again."));
    }
    return {202, QJsonDocument(reply).toJson(QJsonDocument::Compact)};
}

std::optional<NotesServer::NoteAnswer> NotesServer::takePastTakeNote(const QString& takeId, NoteEvent note,
                                                                     const std::optional<QString>& clientId,
                                                                     const QString& device, NoteAnswered answer,
                                                                     bool resent)
{
    // A resent note the filer gives back stays its take's: the next resend
    // is filed again, from the note as its take held it.
    HeldWhy giveBack;
    giveBack.device = device;
    if (resent) {
        giveBack.take = takeId;
        giveBack.note = note;
    }
    if (clientId) {
        rememberClientId(*clientId);
        HeldWhy looking(QStringLiteral("its take is being looked for"));
        looking.device = device;
        holdClientId(*clientId, std::move(looking));
    }
    QPointer<NotesServer> self(this);
    runOnMain(this, [self] {
        if (!self)
            return;
        self->m_lastNoteReceivedAt = self->now();
        emit self->lastNoteReceivedAtChanged();
    });
    if (!m_takeNoteFiler) {
        if (clientId) {
            HeldWhy why = giveBack;
            why.why = QStringLiteral("its take is not the one recording");
            holdClientId(*clientId, std::move(why));
        }
        return heldNoteAnswer(QStringLiteral("its take is not the one recording"), false, false);
    }
    // Answered at most twice: at once or at the bound (held), then once more
    // when a held note is filed after all.
    struct Telling {
        bool answered = false;
        bool settled = false;
    };
    const auto telling = std::make_shared<Telling>();
    // `settles`: the filer's own word, after which the note is its device's
    // again (held: sent again, it is looked for again); the bound's held
    // only says the filing is still under way.
    const auto tell = [self, clientId, answer, telling, giveBack](const TakeNoteFiling& filing, bool settles) {
        if (!self || telling->settled)
            return;
        telling->settled = settles;
        QJsonObject reply;
        NoteAnswer out;
        switch (filing.kind) {
        case TakeNoteFiling::Kind::filed:
        case TakeNoteFiling::Kind::keptInShow:
            if (clientId)
                self->dropHeldClientId(*clientId);
            reply.insert(QStringLiteral("ok"), true);
            reply.insert(QStringLiteral("filed"), filing.kind == TakeNoteFiling::Kind::filed ? QStringLiteral("take")
                                                                                          : QStringLiteral("show"));
            if (!filing.message.isEmpty())
                reply.insert(QStringLiteral("message"), filing.message);
            out = {200, QJsonDocument(reply).toJson(QJsonDocument::Compact)};
            break;
        case TakeNoteFiling::Kind::held:
            if (clientId && settles && giveBack.note) {
                HeldWhy why = giveBack;
                why.why = filing.message;
                self->holdClientId(*clientId, std::move(why));
            } else if (clientId && settles) {
                self->dropHeldClientId(*clientId);
                self->m_seenNoteClientIds.remove(*clientId);
            } else if (clientId) {
                self->holdClientId(*clientId, HeldWhy(filing.message, filing.onDisk));
            }
            // The filer's own word that it is not on the disk: nothing
            // here holds it (no room, or nothing to file it in yet).
            out = heldNoteAnswer(filing.message, filing.onDisk, !settles || filing.onDisk);
            break;
        case TakeNoteFiling::Kind::refused:
            if (clientId) {
                self->dropHeldClientId(*clientId);
                self->m_seenNoteClientIds.remove(*clientId);
            }
            reply.insert(QStringLiteral("ok"), false);
            reply.insert(QStringLiteral("reason"), QStringLiteral("not filed"));
            reply.insert(QStringLiteral("message"), filing.message);
            out = {409, QJsonDocument(reply).toJson(QJsonDocument::Compact)};
            break;
        }
        // Once at once or at the bound, and once more when a note answered
        // as held is kept after all.
        const bool first = !std::exchange(telling->answered, true);
        if (answer && (first || out.status == 200))
            answer(out);
    };
    (void)m_options.mainScheduler->schedule(m_options.limits.noteSaveWait, [tell, telling] {
        if (!telling->answered)
            tell({TakeNoteFiling::Kind::held, QStringLiteral("its take's record has not taken it yet")}, false);
    });
    // Held on this computer's disk, the note is filed later without its
    // device: the filer's word then is told once more.
    m_takeNoteFiler(takeId, note, device, [tell](const TakeNoteFiling& filing) {
        tell(filing, filing.kind != TakeNoteFiling::Kind::held || !filing.onDisk);
    });
    return std::nullopt;
}

int NotesServer::takeRelayedNote(const QJsonObject& note, const QString& peer, std::function<void(int status)> later)
{
    touchActivity();
    const QJsonValue value = note.value(QStringLiteral("pin"));
    const QString offered = value.isString() ? value.toString() : QString();
    const bool pinSet = !m_pin->isUnreadable() && !m_pin->pin().isEmpty();
    if (pinSet && !peer.isEmpty() && m_relayPeerSessions.contains(peer)) {
        // In session: the guard is not asked, and a slip is not a guess.
        if (!NotesPinGuard::sameText(offered, m_pin->pin()))
            return 401;
    } else {
        std::optional<int> wait;
        if (const int refusal = checkPin(peer, offered, QString(), wait))
            return refusal;
        if (pinSet && !peer.isEmpty()) {
            if (m_relayPeerSessions.size() >= maxRelayPeerSessions)
                m_relayPeerSessions.erase(m_relayPeerSessions.begin());
            m_relayPeerSessions.insert(peer);
        }
    }
    QJsonObject rest = note;
    rest.remove(QStringLiteral("pin"));
    // No larger than a post may be.
    if (std::size_t(QJsonDocument(rest).toJson(QJsonDocument::Compact).size()) > http::kRequestBufferLimit)
        return 413;
    // Nothing waits here for the journal: a note that is not kept by the time
    // it is taken is answered as held, and so is a repeat until it is kept.
    struct Relay {
        bool returned = false;
        std::optional<int> status;
    };
    const auto relay = std::make_shared<Relay>();
    // The relaying station is the device (a station with no name, the mesh).
    const QString device = QStringLiteral("station ") + peer;
    const std::optional<NoteAnswer> now = takeNote(QByteArray(), rest, device, [relay, later](const NoteAnswer& answer) {
        relay->status = answer.status;
        if (relay->returned && later)
            later(answer.status);
    });
    relay->returned = true;
    if (now)
        return now->status;
    if (!relay->status || *relay->status == 202)
        return 202;
    return *relay->status;
}

std::optional<NotesServer::NoteAnswer> NotesServer::takeNote(const QByteArray& body, std::optional<QJsonObject> object,
                                                             const QString& device, NoteAnswered answer)
{
    std::optional<QString> text, draftText, category, author, authorRole, clientId, ltc, takeIdText;
    std::optional<double> clientEpoch, videoTimestamp, takeTime;
    QList<NoteCategory> extras;
    if (!object)
        object = jsonObjectBody(body);
    if (const std::optional<QJsonObject>& o = object) {
        text = textMember(*o, QStringLiteral("text"));
        draftText = textMember(*o, QStringLiteral("draftId"));
        category = textMember(*o, QStringLiteral("category"));
        author = textMember(*o, QStringLiteral("author"));
        authorRole = textMember(*o, QStringLiteral("authorRole"));
        clientId = textMember(*o, QStringLiteral("clientId"));
        ltc = textMember(*o, QStringLiteral("ltc"));
        takeIdText = textMember(*o, QStringLiteral("takeId"));
        clientEpoch = numberMember(*o, QStringLiteral("clientEpoch"));
        videoTimestamp = numberMember(*o, QStringLiteral("videoTimestamp"));
        takeTime = numberMember(*o, QStringLiteral("takeTime"));
        const QJsonValue list = o->value(QStringLiteral("extraCategories"));
        if (list.isArray()) {
            bool allText = true;
            for (const QJsonValue& v : list.toArray())
                allText = allText && v.isString();
            if (allText)
                for (const QJsonValue& v : list.toArray())
                    if (const auto c = noteCategoryFromRawValue(v.toString()))
                        extras.append(*c);
        }
    } else {
        const auto form = http::parseQueryString(QString::fromUtf8(body.trimmed()));
        auto field = [&](const char* key) -> std::optional<QString> {
            const auto it = form.constFind(QString::fromLatin1(key));
            return it == form.constEnd() ? std::nullopt : std::optional<QString>(*it);
        };
        text = field("text");
        draftText = field("draftId");
        category = field("category");
        author = field("author");
        authorRole = field("authorRole");
        clientId = field("clientId");
        takeIdText = field("takeId");
        if (const auto list = field("extraCategories"))
            for (const QString& piece : list->split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (const auto c = noteCategoryFromRawValue(piece))
                    extras.append(*c);
    }
    if (!text || trimmedLines(*text).isEmpty())
        return NoteAnswer{400, QByteArrayLiteral("Missing text"), true};
    const QString trimmedText = trimmedLines(*text);
    clientId = nonEmpty(clientId);
    author = nonEmpty(author);
    authorRole = nonEmpty(authorRole);
    // A crew note deleted here is not brought back by its device's resend
    // (it never heard the note kept): it is answered kept, so the device
    // lets it go.
    if (clientId && m_deletedNotes.contains(crewNoteId(*clientId))) {
        dropHeldClientId(*clientId);
        return NoteAnswer{200, QByteArrayLiteral("{\"ok\":true,\"deleted\":true,\"message\":\"This note was deleted "
                                                 "on the recording computer.\"}")};
    }
    if (clientId && m_seenNoteClientIds.contains(*clientId)) {
        if (const auto held = m_heldNoteClientIds.constFind(*clientId); held != m_heldNoteClientIds.constEnd()) {
            // Held in a take that no longer records (stopped, another begun
            // since), its journal closed: answered from what that finished
            // take holds, kept once its record holds the note (the Stop's
            // save, or filed there now as any late note of that take).
            if (held->take && held->note && held->take != liveTakeId()) {
                const QString take = *held->take;
                NoteEvent made = *held->note;
                // Filed as its writer's, whoever sends it again.
                const QString writer = held->device.isEmpty() ? device : held->device;
                return takePastTakeNote(take, std::move(made), clientId, writer, std::move(answer), true);
            }
            // Its write to the take's journal failed: written again now
            // (held until it lands), not left held for ever.
            const auto told = [self = QPointer<NotesServer>(this), sent = *clientId, made = held->note.value_or(NoteEvent{}),
                               take = held->take](const CueManager::NoteSaving& saving) {
                if (self)
                    self->liveNoteTold(sent, made, take, saving.saved, saving.held);
            };
            if (held->liveNote && m_cueManager && m_cueManager->writeFailedNoteAgain(*held->liveNote, told))
                return heldNoteAnswer(QStringLiteral("its write to the take's journal failed and is tried again"));
            return heldNoteAnswer(held->why, held->onDisk);
        }
        return NoteAnswer{200, QByteArrayLiteral("{\"ok\":true,\"deduped\":true}")};
    }
    const auto draftId = uuidFrom(draftText);
    const auto drafted = draftId ? m_noteDrafts.constFind(*draftId) : m_noteDrafts.constEnd();
    // The moment a page sends with a note is its own view of what its
    // draft, while this computer still has it, says surer: the draft's is
    // kept then, and the page's is not looked at.
    const bool drafting = drafted != m_noteDrafts.constEnd();
    // A number no take or clock could give (also one that is not finite)
    // would be stored as a nonsense time: the note is refused instead.
    if (clientEpoch && !drafting && !isPlausibleWallClock(*clientEpoch))
        return NoteAnswer{400, QByteArrayLiteral("{\"ok\":false,\"reason\":\"clientEpoch out of range\"}")};
    // The take the note was begun in: the one it names, else its draft's.
    // A note of a take that no longer records goes into that take, never
    // into the one recording now.
    const std::optional<QString> noteTake = nonEmpty(takeIdText) ? nonEmpty(takeIdText)
        : drafted != m_noteDrafts.constEnd()                      ? drafted->takeId
                                                                  : std::nullopt;
    const std::optional<QString> liveTake = liveTakeId();
    const bool pastTake = noteTake && noteTake != liveTake;
    if (!pastTake && videoTimestamp && !isPlausibleTakePosition(*videoTimestamp))
        return NoteAnswer{400, QByteArrayLiteral("{\"ok\":false,\"reason\":\"videoTimestamp out of range\"}")};
    // A note of the live take may be held for its resends (its journal not
    // taking it): the room its body takes there is taken first, or it is
    // not taken in at all and its device keeps it (its draft kept too).
    NoteEvent words;
    words.text = trimmedText;
    words.author = author ? std::optional<QString>(author->trimmed()) : std::nullopt;
    words.authorRole = authorRole ? std::optional<QString>(authorRole->trimmed()) : std::nullopt;
    words.ltcTimecode = ltc.value_or(QString());
    // Its moment's text is this computer's own, a few dozen characters.
    words.lockedTime = QString(64, QLatin1Char(' '));
    const qint64 heldCost = heldNoteCost(words);
    const bool holdsRoom = !pastTake && clientId && m_cueManager;
    if (holdsRoom && !takeHeldRoom(device, heldCost))
        return heldNoteAnswer(QStringLiteral("the notes held here until their take's journal takes them fill the "
                                             "room kept for them"),
                              false, false);
    std::optional<WebNoteDraft> draft;
    if (drafted != m_noteDrafts.constEnd()) {
        draft = m_noteDrafts.take(*draftId);
        std::erase(m_draftOrder, *draftId);
    }
    // What a note says and who wrote it, whichever take it goes to.
    const auto fillWords = [&](NoteEvent& note) {
        note.wallClock = draft         ? draft->wallClock
                       : clientEpoch ? QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*clientEpoch * 1000.0)), Qt::UTC)
                                     : now();
        note.text = trimmedText;
        note.category = category ? noteCategoryFromRawValue(*category).value_or(NoteCategory::general) : NoteCategory::general;
        for (const NoteCategory c : extras)
            if (c != note.category)
                note.extraCategories.append(c);
        if (author && !author->trimmed().isEmpty())
            note.author = author->trimmed();
        if (authorRole && !authorRole->trimmed().isEmpty())
            note.authorRole = authorRole->trimmed();
    };
    if (pastTake) {
        // Its moment: the one chosen on the page, else the one it was begun
        // at, as the page or its draft has it.
        const std::optional<double> moment = videoTimestamp ? videoTimestamp
            : draft                                         ? std::optional<double>(draft->videoTimestamp)
                                                            : takeTime;
        if (!moment || !std::isfinite(*moment) || *moment < 0 || *moment > kLongestTake)
            return NoteAnswer{400, QByteArrayLiteral("{\"ok\":false,\"reason\":\"take time out of range\"}")};
        NoteEvent note;
        note.id = clientId ? crewNoteId(*clientId) : QUuid::createUuid();
        note.ltcTimecode = draft ? draft->ltc : ltc ? *ltc : QStringLiteral("--:--:--:--");
        const QString wall = draft ? QLocale().toString(draft->wallClock.toLocalTime(), QStringLiteral("dd/MM/yyyy - HH:mm:ss"))
            : clientEpoch
            ? QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*clientEpoch * 1000.0))),
                                 QStringLiteral("dd/MM/yyyy - HH:mm:ss"))
            : QString();
        note.lockedTime = draft && !videoTimestamp ? draft->lockedTime.trimmed() : lockedTimeText(*moment, wall);
        note.videoTimestamp = *moment;
        fillWords(note);
        return takePastTakeNote(*noteTake, std::move(note), clientId, device, std::move(answer));
    }

    // A note a page had to keep comes with the take time it showed when the
    // note was begun. Its draft, when the server still has it, says the
    // same from this side; otherwise the page's time is kept only when the
    // take has recorded that far, else the note is stamped on arrival.
    std::optional<double> writtenAt;
    if (takeTime && !draft) {
        if (isRecordedTakeTime(*takeTime))
            writtenAt = *takeTime;
        else if (m_options.log)
            m_options.log->warn(QStringLiteral("notes"),
                                QStringLiteral("A crew note's take time lies outside what the take has recorded: "
                                               "it is stamped with the moment it arrived"));
    }

    NoteEvent note;
    note.id = clientId ? crewNoteId(*clientId) : QUuid::createUuid();
    const QString liveLTC = m_appState ? m_appState->timecodeClock().currentLTC() : QStringLiteral("--:--:--:--");
    note.ltcTimecode = draft ? draft->ltc : ltc ? *ltc : liveLTC;
    if (draft)
        note.lockedTime = draft->lockedTime.trimmed();
    else if (writtenAt)
        note.lockedTime = lockedTimeText(
            *writtenAt, clientEpoch ? QLocale().toString(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*clientEpoch * 1000.0))),
                                                         QStringLiteral("dd/MM/yyyy - HH:mm:ss"))
                                    : QString());
    else
        note.lockedTime = currentLockedTime().trimmed();
    if (note.lockedTime.isEmpty())
        note.lockedTime = note.ltcTimecode;
    const double liveTime = m_appState && std::isfinite(m_appState->recordingTimestamp) ? m_appState->recordingTimestamp : 0.0;
    note.videoTimestamp = videoTimestamp ? *videoTimestamp : draft ? draft->videoTimestamp : writtenAt ? *writtenAt : liveTime;
    if (clientId)
        rememberClientId(*clientId);
    fillWords(note);

    bool stored = false;
    QPointer<NotesServer> self(this);
    if (m_cueManager) {
        placeAfterStandingLightingCue(note, m_cueManager->liveCues());
        if (clientId) {
            dropHeldClientId(*clientId);
            HeldWhy underWay(QStringLiteral("its write is under way"));
            underWay.device = device;
            underWay.bytes = heldCost;
            m_heldNoteClientIds.insert(*clientId, std::move(underWay));
        }
        // Told at most twice: at once or at the bound, then once more if a
        // held note is saved after all.
        const auto told = [self, clientId, answer, note, liveTake, answered = std::make_shared<bool>(false)](
                              const CueManager::NoteSaving& saving) {
            if (!self)
                return;
            if (clientId)
                self->liveNoteTold(*clientId, note, liveTake, saving.saved, saving.held);
            // Once more only for a held note saved after all (a relay's
            // station hears it; a page's post was answered already).
            if (!answer || (std::exchange(*answered, true) && !saving.saved))
                return;
            answer(saving.saved ? NoteAnswer{200, kNoteOk} : heldNoteAnswer(saving.held));
        };
        // A note of a past moment takes no next frame as its still.
        NoteIntake how;
        how.announce = !writtenAt;
        how.device = device;
        m_cueManager->addNote(note, how, m_options.limits.noteSaveWait, told);
        stored = true;
    }
    if (writtenAt && stored)
        runOnMain(this, [self, id = note.id, at = *writtenAt, device] {
            if (self)
                emit self->noteTakenAtMoment(id, at, device);
        });
    if (draftId && stored)
        runOnMain(this, [self, draft = *draftId, id = note.id, device] {
            if (self)
                emit self->noteTakenFromDraft(draft, id, device);
        });
    runOnMain(this, [self] {
        if (!self)
            return;
        self->m_lastNoteReceivedAt = self->now();
        emit self->lastNoteReceivedAtChanged();
    });
    scheduleSSEBroadcast();
    if (!stored)
        return NoteAnswer{200, kNoteOk};
    return std::nullopt;
}

void NotesServer::handleNoteComment(const Connection& connection, const QByteArray& body)
{
    std::optional<QUuid> noteId;
    std::optional<QString> text, author;
    if (const auto o = jsonObjectBody(body)) {
        noteId = uuidFrom(textMember(*o, QStringLiteral("noteId")));
        text = textMember(*o, QStringLiteral("text"));
        author = nonEmpty(textMember(*o, QStringLiteral("author")));
    }
    if (!noteId || !text || text->trimmed().isEmpty()) {
        sendJson(connection, 400, QByteArrayLiteral("{\"ok\":false,\"reason\":\"missing noteId or text\"}"));
        return;
    }
    const bool known = m_cueManager && std::any_of(m_cueManager->notes().cbegin(), m_cueManager->notes().cend(),
                                                   [&](const NoteEvent& n) { return n.id == *noteId; });
    if (!known) {
        sendJson(connection, 404, QByteArrayLiteral("{\"ok\":false,\"reason\":\"note not found\"}"));
        return;
    }
    QList<NoteComment>& list = m_noteComments[*noteId];
    if (list.size() >= m_options.limits.maxCommentsPerNote
        || (list.isEmpty() && m_noteComments.size() > m_options.limits.maxCommentedNotes)) {
        if (list.isEmpty())
            m_noteComments.remove(*noteId);
        sendJson(connection, 429, QByteArrayLiteral("{\"ok\":false,\"reason\":\"too many comments\"}"));
        return;
    }
    NoteComment comment;
    comment.id = QUuid::createUuid();
    comment.noteId = *noteId;
    // Bounded like a chat message.
    comment.text = text->trimmed().left(2000);
    comment.author = author ? std::optional<QString>(author->left(60)) : std::nullopt;
    comment.wallClock = now();
    list.append(comment);
    sendJson(connection, 200, kNoteOk);
    scheduleSSEBroadcast();
}

void NotesServer::handleNoteAnnotation(const Connection& connection, const QByteArray& body)
{
    const auto o = jsonObjectBody(body);
    const auto noteId = o ? uuidFrom(textMember(*o, QStringLiteral("noteId"))) : std::nullopt;
    if (!noteId) {
        sendJson(connection, 400, QByteArrayLiteral("{\"ok\":false,\"reason\":\"missing noteId\"}"));
        return;
    }
    const bool known = m_cueManager && std::any_of(m_cueManager->notes().cbegin(), m_cueManager->notes().cend(),
                                                   [&](const NoteEvent& n) { return n.id == *noteId; });
    if (!known) {
        sendJson(connection, 404, QByteArrayLiteral("{\"ok\":false,\"reason\":\"note not found\"}"));
        return;
    }
    std::optional<QJsonArray> list;
    const QJsonValue value = o->value(QStringLiteral("annotation"));
    if (value.isArray()) {
        QJsonArray objects;
        // A drawing is a few strokes; a body is at most 32 KiB anyway.
        // A shape holding a number that is not finite is skipped like one
        // that does not decode: it must not reach the stored notes.
        for (const QJsonValue& v : value.toArray())
            if (v.isObject() && allFinite(v))
                objects.append(v);
        list = objects;
    }
    const auto shapes = annotationShapesFromDictionaries(list);
    if (m_cueManager)
        m_cueManager->setNoteAnnotation(shapes, *noteId);
    sendJson(connection, 200, kNoteOk);
    scheduleSSEBroadcast();
}

QStringList NotesServer::stillFolders() const
{
    QStringList folders;
    if (m_activeSnapshotFolder)
        if (const auto folder = m_activeSnapshotFolder())
            folders.append(*folder);
    if (m_cloudCodeProvider && m_cloudSnapshotFolder)
        if (const auto code = m_cloudCodeProvider(); code && !code->isEmpty())
            if (const auto folder = m_cloudSnapshotFolder(*code))
                folders.append(*folder);
    return folders;
}

void NotesServer::rescanStills(bool force)
{
    const auto mono = m_options.mainScheduler->clock().now();
    if (!force && m_stillScanAt.count() >= 0 && mono - m_stillScanAt < std::chrono::seconds(2))
        return;
    m_stillScanAt = mono;
    const QStringList folders = stillFolders();
    for (auto it = m_stillScans.begin(); it != m_stillScans.end();)
        it = !folders.contains(it->first) && !it->second.running ? m_stillScans.erase(it) : std::next(it);
    for (const QString& folder : folders) {
        StillScan& scan = m_stillScans[folder];
        if (scan.running)
            scan.again = scan.again || force;
        else
            scanStillFolder(folder);
    }
    updateKnownStills();
}

void NotesServer::scanStillFolder(const QString& folder)
{
    m_stillScans[folder].running = true;
    QPointer<NotesServer> self(this);
    FolderQueues::run(folder, [self, folder] {
        QSet<QString> names;
        for (const QString& name : QDir(folder).entryList({QStringLiteral("note_*.jpg")}, QDir::Files))
            names.insert(name);
        runOnMain([self, folder, names] {
            if (!self)
                return;
            const auto it = self->m_stillScans.find(folder);
            if (it == self->m_stillScans.end())
                return;
            it->second.running = false;
            it->second.names = names;
            if (std::exchange(it->second.again, false) && self->stillFolders().contains(folder))
                self->scanStillFolder(folder);
            self->updateKnownStills();
        });
    });
}

void NotesServer::updateKnownStills()
{
    QSet<QString> names;
    for (const QString& folder : stillFolders())
        if (const auto it = m_stillScans.find(folder); it != m_stillScans.end())
            names.unite(it->second.names);
    if (names == m_knownStills)
        return;
    m_knownStills = names;
    m_lastNotesSignature.reset();
    scheduleSSEBroadcast();
}

namespace {

using StillConnection = std::shared_ptr<ByteStreamConnection>;

// Serves `name` from the first of `folders` (from `index` on) that holds it,
// each read on its folder's own queue.
void serveStillFrom(const StillConnection& connection, const QString& name, qint64 cap, const QStringList& folders,
                    qsizetype index)
{
    if (index >= folders.size()) {
        connection->writeAndClose(http::textReply(404, QByteArrayLiteral("Not Found")));
        return;
    }
    FolderQueues::run(folders[index], [connection, name, cap, folders, index] {
        const QDir dir(folders[index]);
        const QStringList entries = dir.entryList(QDir::Files);
        if (!entries.contains(name)) {
            serveStillFrom(connection, name, cap, folders, index + 1);
            return;
        }
        const QString entry = entries.at(entries.indexOf(name));
        const QFileInfo stillFolder(QDir::cleanPath(dir.absolutePath()));
        const Expected<QByteArray> bytes =
            readRegularFileBelow(stillFolder.absolutePath(), {stillFolder.fileName(), entry}, cap, "still");
        if (!bytes) {
            connection->writeAndClose(http::textReply(404, QByteArrayLiteral("Not Found")));
            return;
        }
        connection->writeAndClose(http::reply(200,
                                              {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/jpeg")},
                                               {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=300")}},
                                              *bytes));
    });
}

}  // namespace

void NotesServer::serveSnapshot(const Connection& connection, const QString& rawName)
{
    const QString name = http::percentDecoded(rawName).value_or(rawName);
    if (!isValidSnapshotName(name)) {
        sendText(connection, 404, QByteArrayLiteral("Not Found"));
        return;
    }
    // The file is found by listing the folders: the request's text is only
    // compared with the names there, never joined to a path.
    // A still is never larger than an upload may be. Served from below the
    // folder that holds the still folder (where the take is, or the project's
    // snapshots folder, or the cloud show's): a still folder that is a link,
    // or a name in it that is a link (to anything: recording folders are
    // often shared drives), a device or a pipe is not served. The folders
    // whose last scan found it are asked first: one that hangs holds only
    // the stills that are its own.
    QStringList folders = stillFolders();
    std::stable_partition(folders.begin(), folders.end(), [&](const QString& folder) {
        const auto it = m_stillScans.find(folder);
        return it != m_stillScans.end() && it->second.names.contains(name);
    });
    serveStillFrom(connection, name, qint64(m_options.limits.uploadBodyLimit), folders, 0);
}

void NotesServer::handleSnapshotUpload(const Connection& connection, const QString& rawName, const QByteArray& body)
{
    const QString name = http::percentDecoded(rawName).value_or(rawName);
    const auto noteId = isValidSnapshotName(name) ? stillNoteId(name) : std::nullopt;
    const std::optional<QString> folder = m_activeSnapshotFolder ? m_activeSnapshotFolder() : std::nullopt;
    if (!noteId || !folder) {
        sendText(connection, 400, QByteArrayLiteral("Bad Request"));
        return;
    }
    // A still belongs to a note: none for an id no note has.
    if (!noteExists(*noteId)) {
        sendJson(connection, 404, QByteArrayLiteral("{\"ok\":false,\"reason\":\"note not found\"}"));
        return;
    }
    const QString fileName = QStringLiteral("note_") + noteId->toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".jpg");
    QPointer<NotesServer> self(this);
    const NotesServer::Limits& limits = m_options.limits;
    FolderQueues::run(*folder, [self, connection, body, folder = *folder, fileName, maxStills = limits.maxStills,
                    maxStillBytes = limits.maxStillBytes, minFree = limits.minFreeAfterStill] {
        const auto o = jsonObjectBody(body);
        const auto image = o ? textMember(*o, QStringLiteral("imageBase64")) : std::nullopt;
        if (!image) {
            connection->writeAndClose(http::textReply(400, QByteArrayLiteral("Bad Request")));
            return;
        }
        QString base64 = *image;
        if (base64.startsWith(QLatin1String("data:")) && base64.contains(QLatin1Char(',')))
            base64 = base64.mid(base64.indexOf(QLatin1Char(',')) + 1);
        const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.isEmpty() || !decoded.decoded.startsWith("\xFF\xD8\xFF")) {
            connection->writeAndClose(http::textReply(400, QByteArrayLiteral("Bad image")));
            return;
        }
        QDir dir(folder);
        // What the folder holds already (this computer's own stills too)
        // counts against the bound, and the take's disk keeps its room.
        const qint64 size = decoded.decoded.size();
        qint64 held = 0;
        const QFileInfoList stills = dir.entryInfoList({QStringLiteral("note_*.jpg")}, QDir::Files);
        for (const QFileInfo& still : stills)
            held += still.size();
        const std::optional<qint64> free = AppPaths::freeSpaceForImportantUsage(folder);
        QByteArray full;
        if (stills.size() >= maxStills || held + size > maxStillBytes)
            full = QByteArrayLiteral("{\"ok\":false,\"reason\":\"too many stills for this take\"}");
        else if (!free || *free - size < minFree)
            full = QByteArrayLiteral("{\"ok\":false,\"reason\":\"recording disk nearly full\"}");
        if (!full.isEmpty()) {
            connection->writeAndClose(
                http::reply(507, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, full));
            return;
        }
        dir.mkpath(QStringLiteral("."));
        const QString target = dir.filePath(fileName);
        const QString temp = dir.filePath(QStringLiteral(".upload-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        int status = 500;
        QByteArray reply = QByteArrayLiteral("Write failed");
        QFile file(temp);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(decoded.decoded) == decoded.decoded.size() && file.flush()) {
            file.close();
            // Moved to its name only when nothing is there: a still already
            // there, from this computer or an earlier upload, is never
            // replaced. The move needs no hard links, which FAT and exFAT
            // drives do not have.
            const Expected<bool> moved = moveWithoutReplacing(temp, target);
            if (moved && *moved) {
                status = 200;
                reply = kNoteOk;
            } else if (moved) {
                status = 409;
                reply = QByteArrayLiteral("{\"ok\":false,\"reason\":\"still exists\"}");
            }
        }
        file.close();
        if (status != 200)
            QFile::remove(temp);
        connection->writeAndClose(http::reply(
            status,
            {{QByteArrayLiteral("Content-Type"),
              status == 500 ? QByteArrayLiteral("text/plain") : QByteArrayLiteral("application/json")}},
            reply));
        if (status == 200)
            runOnMain([self] {
                if (self)
                    self->rescanStills(true);
            });
    });
}

void NotesServer::serveFont(const Connection& connection, const QString& requested)
{
    const auto base = fontFile(requested);
    if (!base) {
        sendText(connection, 404, QByteArrayLiteral("Not found"));
        return;
    }
    QStringList candidates;
    if (!m_options.fontFolder.isEmpty())
        candidates << QDir(m_options.fontFolder).filePath(*base + QStringLiteral(".ttf"))
                   << QDir(m_options.fontFolder).filePath(*base + QStringLiteral(".otf"));
    candidates << QStringLiteral("/usr/share/fonts/truetype/inter/") + *base + QStringLiteral(".ttf")
               << QStringLiteral("/usr/share/fonts/opentype/inter/") + *base + QStringLiteral(".otf");
    // The application's and the system's font folders, never a show's: a
    // link there is the packaging's (followed, to a regular file only).
    m_queue->async([connection, candidates] {
        for (const QString& path : candidates) {
            const Expected<QByteArray> bytes = readRegularFile(path, kMaxFontBytes, "font");
            if (!bytes)
                continue;
            connection->writeAndClose(http::reply(200,
                                                  {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("font/ttf")},
                                                   {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("public, max-age=86400")}},
                                                  *bytes));
            return;
        }
        connection->writeAndClose(http::textReply(404, QByteArrayLiteral("Not found")));
    });
}

}  // namespace corvallet
