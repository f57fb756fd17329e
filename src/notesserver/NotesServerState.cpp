// The live notes state document and its event streams.

#include "notesserver/NotesServer.h"

#include "appstate/AppState.h"
#include "cues/CueManager.h"
#include "foundation/MainThread.h"
#include "foundation/Timer.h"
#include "model/CrewLabels.h"
#include "model/CueEvent.h"
#include "model/CueKinds.h"
#include "model/LXCue.h"
#include "model/NoteCategory.h"
#include "model/NoteEvent.h"
#include "model/SessionFilename.h"
#include "platform/net/ByteStreamServer.h"
#include "platform/net/HttpReply.h"
#include "platform/net/HttpServing.h"
#include "platform/net/ServerSentEvents.h"

#include <QJsonDocument>

#include <algorithm>

namespace corvallet {

namespace {
// Notes beyond the newest 400 are neither sent nor compared. noteJSON output, the key's comment
// counts and NotesKey's comparison all have to use this same bound, or the kept payload would be
// judged by notes other than those it holds.
constexpr int kMaxNotes = 400;
constexpr int kMaxCueFires = 60;


// Whole milliseconds become fractional seconds, so 1500 ms is 1.5. An invalid date gives 0, which
// a reader of the document has to take as "no time".
double epochSeconds(const QDateTime& date)
{
    return date.isValid() ? double(date.toMSecsSinceEpoch()) / 1000.0 : 0.0;
}

QString gNumber(double value)
{
    // %g keeps six significant digits and drops trailing zeros: 12.50 is written "12.5", 7.0 is
    // "7" and 1234.567 is "1234.57".
    return QString::asprintf("%g", value);
}

// "LX 12.5 - Blackout", "LX 7", or an en dash for cue 0 without a label.
QString lightingCueText(const LXCue& cue)
{
    // A label of spaces alone counts as none. Cue 0 gets the dash only without a label; with the
    // label "Preset" it reads "LX 0 - Preset".
    const QString label = cue.label.trimmed();
    if (!label.isEmpty())
        return QStringLiteral("LX ") + gNumber(cue.cueNumber) + QStringLiteral(" - ") + label;
    return cue.cueNumber == 0 ? QStringLiteral("\u2013") : QStringLiteral("LX ") + gNumber(cue.cueNumber);
}

}  // namespace

QString NotesServer::pageBuildHash(const QByteArray& pageText)
{
    // Each byte is mixed in by XOR and then multiplied, with unsigned overflow wrapping at 64
    // bits, so the order of the bytes matters as well as their values. Equal text gives an equal
    // stamp in any run.
    quint64 h = 0xcbf29ce484222325ULL;
    for (const char c : pageText) {
        // The cast to uchar keeps bytes from 0x80 up, as in UTF-8 text, within the low eight bits.
        // A signed char would be sign-extended and flip the upper bits too, giving another hash
        // where char is signed.
        h ^= quint64(uchar(c));
        h *= 0x100000001b3ULL;
    }
    return QString::number(h, 36);
}

QString NotesServer::clientBuildStamp()
{
    // Hashed once and kept, since the stamp goes into each state document built and each page
    // served. The hashed text includes the role options and the icon table, so a change in those
    // also gives a new stamp in a later run.
    if (!m_cachedClientStamp)
        m_cachedClientStamp = pageBuildHash(notesPageHTML().toUtf8());
    return *m_cachedClientStamp;
}

QString NotesServer::showNumberLabel() const
{
    if (!m_appState)
        return {};
    const auto info = m_appState->currentRecordingInfo();
    // A base number of 0 or less counts as no number, and the label is then empty, as it is
    // without an app state or recording info.
    if (!info || info->baseNumber <= 0)
        return {};
    return QString::number(info->baseNumber) + (info->letterIndex ? SessionFilename::letterSuffix(*info->letterIndex) : QString());
}

QString NotesServer::nextShowNumber() const
{
    // While a recording runs the answer is empty; otherwise it is the number SessionFilename::next
    // gives for the current show and session type.
    if (!m_appState || m_appState->isRecording())
        return {};
    const SessionFilename next =
        SessionFilename::next(m_appState->showName(), m_appState->sessionType(), m_appState->defaults());
    return QString::number(next.baseNumber) + (next.letterIndex ? SessionFilename::letterSuffix(*next.letterIndex) : QString());
}

QString NotesServer::mediaCueText() const
{
    if (m_appState) {
        if (const auto cue = m_appState->mediaCue()) {
            // A cue whose display text is empty does not end the search: the fallback provider is
            // asked next, and its text is taken even when empty.
            const QString text = cue->qDisplayText();
            if (!text.isEmpty())
                return text;
        }
    }
    if (m_mediaCueFallbackProvider)
        if (const auto text = m_mediaCueFallbackProvider())
            return *text;
    return {};
}

QJsonArray NotesServer::presenceNames() const
{
    // One reading of the clock judges all entries, so they are measured against the same moment.
    // Stale names are passed over here and stay in m_presence until prunePresence removes them.
    const QDateTime at = now();
    QList<QPair<QDateTime, QString>> fresh;
    for (auto it = m_presence.constBegin(); it != m_presence.constEnd(); ++it)
        if (double(it.value().msecsTo(at)) / 1000.0 < kPresenceWindow)
            fresh.append({it.value(), it.key()});
    // Most recently seen first. Names with equal times have no fixed order between them.
    std::sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QJsonArray names;
    for (const auto& [when, name] : fresh)
        names.append(name);
    return names;
}

bool NotesServer::NotesKey::operator==(const NotesKey& other) const
{
    if (folder != other.folder || comments != other.comments)
        return false;
    // The key holds its own reference to the list's shared data, so a later change to the cue list
    // has to detach to another address first. The same address and size therefore mean the same
    // notes, without comparing any field.
    if (notes.constData() == other.notes.constData() && notes.size() == other.notes.size())
        return true;
    // Lists of 450 and 451 notes both keep 400, and the last 400 of each are compared. Lists of
    // 399 and 400 differ at once by their kept counts, which also keeps the iterators below within
    // both lists.
    const qsizetype kept = std::min<qsizetype>(notes.size(), kMaxNotes);
    if (std::min<qsizetype>(other.notes.size(), kMaxNotes) != kept)
        return false;
    return std::equal(notes.cend() - kept, notes.cend(), other.notes.cend() - kept);
}

NotesServer::NotesKey NotesServer::notesKey(const QList<NoteEvent>& live) const
{
    NotesKey key;
    key.notes = live;
    // No provider and a provider without a folder both count as an empty name.
    key.folder = m_activeSnapshotFolder ? m_activeSnapshotFolder().value_or(QString()) : QString();
    // With 450 notes this starts at index 50; with 400 or fewer it starts at 0. The comments live
    // outside NoteEvent, so their count for each kept note is put in the key: adding one changes
    // the key although the note itself is equal.
    const qsizetype from = std::max<qsizetype>(0, live.size() - kMaxNotes);
    key.comments.reserve(live.size() - from);
    for (qsizetype i = from; i < live.size(); ++i)
        key.comments.append(m_noteComments.value(live[i].id).size());
    return key;
}

QJsonObject NotesServer::noteJSON(const NoteEvent& note)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), note.id.toString(QUuid::WithoutBraces).toUpper());
    o.insert(QStringLiteral("wallClockEpoch"), epochSeconds(note.wallClock));
    o.insert(QStringLiteral("recordTimeSeconds"), note.videoTimestamp);
    o.insert(QStringLiteral("lightingCue"), note.lastLXCueLabel.value_or(QString()));
    // JSON has no infinity or NaN, so such a value is sent as null, just like a missing one. A
    // plain 0 would instead say that the note came right on the cue.
    o.insert(QStringLiteral("timeSinceLightingCue"),
             note.timeSinceLastLXCue && std::isfinite(*note.timeSinceLastLXCue) ? QJsonValue(*note.timeSinceLastLXCue)
                                                                               : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("department"), rawValue(note.category));
    QJsonArray departments;
    for (const NoteCategory c : note.allCategories())
        departments.append(rawValue(c));
    o.insert(QStringLiteral("departments"), departments);
    o.insert(QStringLiteral("author"), note.author ? authorDisplayName(note.author, {}) : QString());
    o.insert(QStringLiteral("authorRole"), note.authorRole.value_or(QString()));
    o.insert(QStringLiteral("text"), note.text);
    QString snapshot;
    // A still is named only while m_knownStills holds it; otherwise the page gets an empty string
    // rather than a name the server does not know.
    if (note.snapshotFilename && m_knownStills.contains(*note.snapshotFilename))
        snapshot = *note.snapshotFilename;
    o.insert(QStringLiteral("snapshot"), snapshot);
    QJsonArray comments;
    // value() gives an empty list for a note without comments and adds no entry to the map, so
    // "comments" is then an empty array.
    for (const NoteComment& comment : m_noteComments.value(note.id)) {
        QJsonObject c;
        c.insert(QStringLiteral("id"), comment.id.toString(QUuid::WithoutBraces).toUpper());
        c.insert(QStringLiteral("text"), comment.text);
        c.insert(QStringLiteral("author"), comment.author ? authorDisplayName(comment.author, {}) : QString());
        c.insert(QStringLiteral("wallClockEpoch"), epochSeconds(comment.wallClock));
        comments.append(c);
    }
    o.insert(QStringLiteral("comments"), comments);
    o.insert(QStringLiteral("annotation"), annotationDictionaries(note.annotation));
    return o;
}

QJsonArray NotesServer::notesPayload(const QList<NoteEvent>& live)
{
    // Compared as the cue list holds them rather than as the kept part of
    // them: a copy of the newest 400 of a longer list, made for each build,
    // would be compared field by field each time.
    NotesKey key = notesKey(live);
    // An equal key returns the kept payload and leaves m_lastNotesBytes as it is, so no note is
    // built or serialised again.
    if (m_lastNotesSignature && *m_lastNotesSignature == key && m_lastNotesPayload)
        return *m_lastNotesPayload;
    QJsonArray payload;
    for (qsizetype i = std::max<qsizetype>(0, live.size() - kMaxNotes); i < live.size(); ++i)
        payload.append(noteJSON(live[i]));
    // The key, the payload and its bytes are replaced together. stateDocumentParts sends the bytes
    // on the strength of the key alone, so updating one without the others would pair a new key
    // with old notes.
    m_lastNotesSignature = std::move(key);
    m_lastNotesPayload = payload;
    m_lastNotesBytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    return payload;
}

QList<NoteEvent> NotesServer::takeNotes() const
{
    // Outside live mode the list is empty, even if the cue manager still holds notes.
    if (m_appState && m_appState->modeState() == AppMode::live && m_cueManager)
        return m_cueManager->notes();
    return {};
}

QJsonObject NotesServer::currentStateDocument()
{
    // The rescan comes before the notes are built, because noteJSON checks each snapshot name
    // against m_knownStills.
    rescanStills();
    return makeStateDocument(notesPayload(takeNotes()));
}

NotesServer::DocumentParts NotesServer::stateDocumentParts()
{
    rescanStills();
    // Called for what it leaves in m_lastNotesBytes; the returned array is not needed here.
    notesPayload(takeNotes());
    // The notes are by far the largest part and change rarely: their bytes
    // are kept with their signature and put in place of a marker, so a
    // request or push serialises only the small rest of the document. A
    // marker inside any text value would be written with escaped quotes, so
    // only the document's own "notes" member matches.
    static const QString marker = QStringLiteral("\u0001notes\u0001");
    // Serialising a one-member object gives the member exactly as QJsonDocument writes it, control
    // characters escaped. Cutting the first and last byte removes the braces, and what is left can
    // be searched for in the full document.
    static const QByteArray written = [] {
        QJsonObject probe;
        probe.insert(QStringLiteral("notes"), marker);
        const QByteArray json = QJsonDocument(probe).toJson(QJsonDocument::Compact);
        return json.mid(1, json.size() - 2);  // "notes":"..."
    }();
    // The empty array passed in is replaced by the marker on the next line, as insert overwrites a
    // member of the same name.
    QJsonObject document = makeStateDocument(QJsonArray());
    document.insert(QStringLiteral("notes"), marker);
    const QByteArray rest = QJsonDocument(document).toJson(QJsonDocument::Compact);
    const qsizetype at = rest.indexOf(written);
    DocumentParts parts;
    // Without a match the whole document goes into the first part and the other two stay empty.
    // Joining the three parts in order still gives a complete document.
    if (at < 0) {
        parts.before = QJsonDocument(currentStateDocument()).toJson(QJsonDocument::Compact);
        return parts;
    }
    // The member name is written again because the search text covered it along with the marker.
    // The first part ends at the colon, the kept array follows, and the last part starts right
    // behind the marker.
    parts.before = rest.left(at) + QByteArrayLiteral("\"notes\":");
    parts.notes = m_lastNotesBytes;
    parts.after = rest.mid(at + written.size());
    return parts;
}

QJsonObject NotesServer::makeStateDocument(const QJsonArray& notes)
{
    AppState* app = m_appState.data();
    QJsonObject d;
    d.insert(QStringLiteral("showName"), app ? app->showName() : QString());
    d.insert(QStringLiteral("sessionName"), app ? app->sessionTypeLabel() : QString());
    d.insert(QStringLiteral("showNumberLabel"), showNumberLabel());
    d.insert(QStringLiteral("ltc"), app ? app->timecodeClock().currentLTC() : QStringLiteral("--:--:--:--"));
    d.insert(QStringLiteral("ltcStatus"), app ? ltcStatusText(app->ltcStatus()) : QStringLiteral("NO LTC"));
    // A rate that is missing or not finite is sent as 25.
    const double fps = app && app->detectedFps() && std::isfinite(*app->detectedFps()) ? *app->detectedFps() : 25.0;
    d.insert(QStringLiteral("fps"), fps);
    // Taken just after the timecode is read. The document may be sent again until it reaches its
    // age limit, and this time tells a page how old the reading is.
    d.insert(QStringLiteral("ltcSampledAtEpoch"), epochSeconds(now()));
    d.insert(QStringLiteral("lightingCue"), app && app->lightingCue() ? lightingCueText(*app->lightingCue()) : QString());
    d.insert(QStringLiteral("mediaCue"), mediaCueText());
    if (app && app->lightingCueUpdatedAt())
        d.insert(QStringLiteral("lightingCueChangedAt"), epochSeconds(*app->lightingCueUpdatedAt()));
    else
        d.insert(QStringLiteral("lightingCueChangedAt"), 0);
    d.insert(QStringLiteral("isRecording"), app ? app->isRecording() : false);
    const double recordTime = app && std::isfinite(app->recordingTimestamp) ? app->recordingTimestamp : 0.0;
    if (app)
        d.insert(QStringLiteral("recordTimeSeconds"), recordTime);
    else
        d.insert(QStringLiteral("recordTimeSeconds"), 0);
    // The take recording, which a note begun now belongs to.
    if (const std::optional<QString> take = liveTakeId())
        d.insert(QStringLiteral("takeId"), *take);
    d.insert(QStringLiteral("isFinalizing"), app ? app->isFinalizingRecording() : false);
    d.insert(QStringLiteral("allowRecord"), m_allowRecord);
    d.insert(QStringLiteral("clientBuild"), clientBuildStamp());

    QJsonArray fires;
    if (app && app->modeState() == AppMode::live && m_cueManager) {
        QList<QJsonObject> all;
        for (const CueEvent& cue : m_cueManager->liveCues()) {
            // Filtered before the cut to the newest 60, so cues from other sources do not use up
            // places. With 75 lighting cues, those at index 15 to 74 are sent.
            if (!isLightingSource(cue.source))
                continue;
            QJsonObject fire;
            fire.insert(QStringLiteral("cue"), QStringLiteral("LX ") + gNumber(cue.cueNumber));
            fire.insert(QStringLiteral("t"), cue.videoTimestamp);
            fire.insert(QStringLiteral("epoch"), epochSeconds(cue.wallClockTime));
            all.append(fire);
        }
        for (qsizetype i = std::max<qsizetype>(0, all.size() - kMaxCueFires); i < all.size(); ++i)
            fires.append(all[i]);
    }
    d.insert(QStringLiteral("cueFires"), fires);

    const auto colors = DepartmentTables::colors();
    const auto labels = DepartmentTables::labels();
    const auto icons = DepartmentTables::icons();
    QJsonObject deptColors, deptLabels, deptIcons;
    for (const NoteCategory c : allNoteCategories()) {
        const QString id = rawValue(c);
        // A stored colour is taken as it stands, even if blank, while a blank label or icon falls
        // back to the built-in one. A label that is kept is sent untrimmed.
        deptColors.insert(id, colors.contains(id) ? colors.value(id) : defaultDepartmentHexColor(c));
        const QString label = labels.value(id);
        deptLabels.insert(id, label.trimmed().isEmpty() ? builtInName(c) : label);
        const QString icon = icons.value(id);
        deptIcons.insert(id, icon.trimmed().isEmpty() ? defaultWebIconName(c) : icon);
    }
    d.insert(QStringLiteral("deptColors"), deptColors);
    d.insert(QStringLiteral("deptLabels"), deptLabels);
    d.insert(QStringLiteral("deptIcons"), deptIcons);
    QJsonObject quick;
    const auto effective = effectiveQuickNotes(DepartmentTables::quickNotes());
    for (auto it = effective.constBegin(); it != effective.constEnd(); ++it)
        quick.insert(it.key(), QJsonArray::fromStringList(it.value()));
    d.insert(QStringLiteral("quickNotes"), quick);
    d.insert(QStringLiteral("presence"), presenceNames());
    d.insert(QStringLiteral("notes"), notes);
    const NotesChat chat = m_chatProvider ? m_chatProvider() : NotesChat{};
    d.insert(QStringLiteral("chatEnabled"), chat.enabled);
    d.insert(QStringLiteral("chatSeq"), chat.seq);
    d.insert(QStringLiteral("showCode"), m_cloudCodeProvider ? m_cloudCodeProvider().value_or(QString()) : QString());
    d.insert(QStringLiteral("stagePort"), m_stagePortProvider ? m_stagePortProvider() : 8080);
    d.insert(QStringLiteral("nextShowNumber"), nextShowNumber());

    // Extra members can add to the document but not replace what was set above. "currentSection"
    // is set afterwards without that check, so it does replace an extra member of that name.
    if (m_showStateProvider) {
        const QVariantMap extra = m_showStateProvider();
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            if (!d.contains(it.key()))
                d.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    if (app && m_timecodeSectionsProvider) {
        // The section is sent only if the timecode can be parsed, a section contains it and that
        // section has a name.
        if (const auto seconds = parseTimecodeComponents(app->timecodeClock().currentLTC()))
            if (const auto section = TimecodeSection::sectionContaining(m_timecodeSectionsProvider(), *seconds);
                section && !section->name.isEmpty())
                d.insert(QStringLiteral("currentSection"), section->name);
    }
    return d;
}

void NotesServer::invalidateState()
{
    // The parts, the joined reply and the lane's published copy hold the same document, so they
    // are dropped together. Nothing is built here; that waits for the next call to
    // currentStateParts.
    m_stateParts.reset();
    m_stateReply.clear();
    m_stateLane->invalidate();
}

const NotesServer::DocumentParts& NotesServer::currentStateParts()
{
    const auto mono = m_options.mainScheduler->clock().now();
    // Age is measured on the scheduler's clock. The returned reference points into m_stateParts
    // and holds only until the next invalidation or rebuild, so a caller uses it at once or copies
    // from it.
    if (m_stateParts && mono - m_statePartsAt < m_options.limits.stateMaxAge)
        return *m_stateParts;
    m_stateParts = stateDocumentParts();
    // The time was read before the build began, so the time spent building counts towards the
    // document's age.
    m_statePartsAt = mono;
    ++m_stateBuildCount;
    // Fifty pages polling cost one build per change: the answer's bytes are
    // kept with the document and shared by every request until it changes,
    // here and on the sockets' queue.
    const DocumentParts& parts = *m_stateParts;
    // The head is given the size of the body, so exactly the three parts may follow it.
    QByteArray reply = http::replyHead(200,
                                       {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
                                        {QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")}},
                                       parts.size());
    reply.reserve(reply.size() + parts.size());
    reply += parts.before;
    reply += parts.notes;
    reply += parts.after;
    // Copying a QByteArray shares its data, so the reply kept here and the one moved to the lane
    // are one buffer rather than two.
    m_stateReply = reply;
    m_stateLane->publishState(std::move(reply), mono);
    return parts;
}

void NotesServer::refreshStateForQueue()
{
    m_stateLane->takeQuestion();
    if (m_stateLane->publishedIsFresh())
        return;
    // Past half its age: built now, before a request finds it too old.
    m_stateParts.reset();
    // Without the reset, this call would return the kept parts while they are younger than
    // stateMaxAge and publish nothing new.
    currentStateParts();
}

void NotesServer::serveState(const Connection& connection)
{
    // Brings m_stateReply up to date; the parts it returns are not needed.
    currentStateParts();
    connection->writeAndClose(withGrantedSession(connection, m_stateReply));
}

QByteArray NotesServer::stateEventBytes()
{
    const DocumentParts& parts = currentStateParts();
    QByteArray event;
    // The 8 bytes are the six of "data: " and the two line feeds that end the event. Compact JSON
    // escapes line feeds inside strings, so the document stays on one data line and cannot end the
    // event early.
    event.reserve(parts.size() + 8);
    event += "data: ";
    event += parts.before;
    event += parts.notes;
    event += parts.after;
    event += "\n\n";
    return event;
}

void NotesServer::openEventStream(const Connection& connection)
{
    // Counted now, not once the head is out: streams opened together never
    // pass the caps (in all, per address and per network). With a PIN set,
    // only a device that gave it gets here: its stream takes the room kept
    // for sessions.
    const auto claim = m_pin->pin().isEmpty() ? ByteStreamConnection::StreamClaim::open
                                              : ByteStreamConnection::StreamClaim::session;
    // A refused claim is answered and closed before the deadline is lifted, so the reply is still
    // bound by it.
    if (!connection->claimStreamSlot(claim)) {
        connection->writeAndClose(fullReply());
        return;
    }
    // A stream is answered as it goes: the reader deadline no longer
    // applies, and what it may hold queued is bounded instead.
    connection->clearDeadline();
    connection->setQueueLimit(m_options.limits.streamQueueLimit);
    QPointer<NotesServer> self(this);
    // The completion hops to the main thread before it looks at the server, which may be gone by
    // then. The PIN era is captured now, so a PIN changed while the head is being written shows up
    // as a difference in addStreamClient.
    connection->write(withGrantedSession(connection, sse::streamHead()), [self, connection, era = m_pinEra](bool) {
        runOnMain([self, connection, era] {
            if (self)
                self->addStreamClient(connection, era);
        });
    });
}

QByteArray NotesServer::fullReply()
{
    return httpFullReply(QByteArrayLiteral("Live Notes is full: too many devices are connected. Trying again."));
}

void NotesServer::addStreamClient(const Connection& connection, quint64 pinEra)
{
    // Also covers a head that could not be written, as the callback passes no result on.
    if (!connection->isOpen())
        return;
    // The PIN changed while its head was on the way.
    if (pinEra != m_pinEra) {
        connection->cancel();
        return;
    }
    // Stored before the first send, because sendToStream marks the write in flight on the entry in
    // the list. The full state follows at once, so a new page does not wait for the next change.
    m_sseClients.push_back(StreamClient{connection});
    setConnectedClients(distinctClientHostCount());
    sendToStream(m_sseClients.back(), stateEventBytes());
    startStreamKeepAlive();
}

void NotesServer::sendToStream(StreamClient& client, const QByteArray& bytes)
{
    // One write is under way at a time and at most one event waits behind it. Each state event is
    // a whole document, so a newer one replaces the waiting one: if B and then C arrive while A is
    // being written, the stream gets A and C.
    if (client.inFlight) {
        client.waiting = bytes;
        return;
    }
    client.inFlight = true;
    QPointer<NotesServer> self(this);
    // The completion carries the connection rather than the client reference, since the entry may
    // be moved or removed before the write ends.
    const Connection connection = client.connection;
    connection->write(bytes, [self, connection](bool written) {
        runOnMain([self, connection, written] {
            if (self)
                self->streamSendCompleted(connection, written);
        });
    });
}

void NotesServer::streamSendCompleted(const Connection& connection, bool written)
{
    if (!written) {
        dropConnection(connection);
        return;
    }
    for (StreamClient& client : m_sseClients) {
        if (client.connection != connection)
            continue;
        client.inFlight = false;
        // exchange empties the waiting slot as it hands the bytes on; left filled, the same event
        // would be sent again after this write. If the connection has already left the list, the
        // loop ends without doing anything.
        if (!client.waiting.isEmpty())
            sendToStream(client, std::exchange(client.waiting, QByteArray()));
        return;
    }
}

void NotesServer::startStreamKeepAlive()
{
    // One timer serves all streams; it is started with the first and found running by later ones.
    if (m_sseHeartbeatTimer)
        return;
    m_sseHeartbeatTimer = std::make_unique<Timer>(*m_options.mainScheduler);
    m_sseHeartbeatTimer->scheduleRepeating(std::chrono::seconds(10), [self = QPointer<NotesServer>(this)] {
        if (self)
            self->streamKeepAliveTick();
    });
}

void NotesServer::broadcastState()
{
    // Cleared before the check for streams, so the flag does not stay set when there is nobody to
    // send to.
    m_ssePendingBroadcast = false;
    if (m_sseClients.empty())
        return;
    // Built and serialised once per push; every stream sends the same bytes.
    const QByteArray event = stateEventBytes();
    for (StreamClient& client : m_sseClients)
        sendToStream(client, event);
}

void NotesServer::streamKeepAliveTick()
{
    const auto mono = m_options.mainScheduler->clock().now();
    std::vector<Connection> stalled;
    for (StreamClient& client : m_sseClients) {
        // An idle stream gets a keep-alive, which puts a write in flight and lets later ticks see
        // whether it gets through. A busy stream gets none, so a keep-alive never takes the place
        // of a waiting state.
        if (!client.inFlight) {
            client.waitingForReader.reset();
            sendToStream(client, sse::keepAlive());
            continue;
        }
        if (!client.connection->waitsForPeer()) {
            client.waitingForReader.reset();
            continue;
        }
        const std::uint64_t sent = client.connection->bytesSent();
        // The mark starts again whenever the byte count has moved, so a slow reader that still
        // takes data is kept. With 5000 bytes sent at one tick and 5200 at the next, the wait
        // counts from the second; an unchanged count has to last for the stalledStream limit.
        if (!client.waitingForReader || client.waitingForReader->bytesSent != sent)
            client.waitingForReader = StreamClient::WaitMark{sent, mono};
        else if (mono - client.waitingForReader->since >= m_options.limits.stalledStream)
            stalled.push_back(client.connection);
    }
    // Dropped after the loop, so that the list of streams is not changed while it is being walked.
    for (const Connection& connection : stalled)
        dropConnection(connection);
    prunePresence();
    refreshActiveViewers();
}

void NotesServer::prunePresence()
{
    const QDateTime at = now();
    for (auto it = m_presence.begin(); it != m_presence.end();) {
        // The exact opposite of the test in presenceNames, so an entry whose age equals the window
        // is both hidden and removed. erase returns the next entry, which is why the loop itself
        // does not step on.
        if (double(it.value().msecsTo(at)) / 1000.0 >= kPresenceWindow)
            it = m_presence.erase(it);
        else
            ++it;
    }
}

void NotesServer::refreshActiveViewers()
{
    QStringList names;
    for (const QJsonValue& v : presenceNames())
        names.append(v.toString());
    // The order counts as well: the same names seen in another order are a change and are
    // signalled.
    if (names == m_activeViewerNames)
        return;
    // Stored before the signal, so a slot that reads the names gets the new ones.
    m_activeViewerNames = names;
    emit activeViewerNamesChanged();
}

}  // namespace corvallet
