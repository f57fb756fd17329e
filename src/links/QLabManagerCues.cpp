// The QLab link's running cues: cue start and stop events, the running-cues
// reply, late names and numbers, and timing with the finish rules.
#include "links/QLabManager.h"
#include "links/QLabReplyJson.h"

#include "foundation/JsonInteger.h"
#include "osc/OSCMessageView.h"
#include "osc/OSCMessageBuilders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace corvallet {

namespace {
// Turns QLab's cue events and replies into the list of running cues and tells the delegate about
// starts, stops and late names. A cue enters through a start event or the running-cues reply; its
// duration and elapsed time are then requested by number, and the answers are matched back to a
// listed cue by that number. Late names and numbers are matched by unique ID instead. A cue leaves
// on a stop event, when its elapsed time or fraction falls back to zero, or a short delay after
// its timing reaches the end.
constexpr std::chrono::milliseconds kQLabDelayedFinish{800};
// No show runs this many cues at once; the bound keeps a confused or hostile
// sender on the reply port from growing the list (and each poll) without end.
constexpr int kQLabMaxRunningCues = 512;

// The strings of a cue event that are not empty once trimmed, trimmed.
QStringList qlabEventStrings(const OSCMessageView& event)
{
    QStringList strings;
    for (const OSCArgumentView& argument : event.arguments()) {
        if (argument.kind() != OSCArgument::Kind::string)
            continue;
        const QString trimmed = argument.stringText().trimmed();
        if (!trimmed.isEmpty())
            strings << trimmed;
    }
    return strings;
}

QString qlabJsonString(const QJsonObject& object, const char* key)
{
    // A missing key and a value of another type both read as empty, so callers treat a number sent
    // as JSON 12 like no number at all.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

double qlabJsonNumber(const QJsonObject& object, const char* key)
{
    // Zero stands for missing or not numeric; the timing code treats a duration of 0 as unknown.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? value.toDouble() : 0.0;
}

// The pieces after the first `marker` piece of an address: (key, property).
std::optional<std::pair<QString, QString>> qlabAddressPieces(const QString& address, const QString& marker)
{
    // Empty pieces are skipped, so a leading slash does not shift the positions. With marker
    // "cue", "/reply/cue/12/duration" gives ("12", "duration"), while "/cue/12" has no property
    // and gives nothing. The marker must equal a whole piece, so "cue" does not match "cue_id".
    const QStringList pieces = address.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const qsizetype at = pieces.indexOf(marker);
    if (at < 0 || at + 2 >= pieces.size())
        return std::nullopt;
    return std::make_pair(pieces[at + 1], pieces[at + 2]);
}
}  // namespace

// An empty result means that no real name is known yet. Callers request the name on it, and a
// later reply may still fill it in, so an ID must not pass as a name here.
QString QLabManager::cleanCueName(const QString& name, const QString& uniqueID)
{
    // Anchored at both ends: a name that merely contains a UUID is kept.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(uniqueID, Qt::CaseInsensitive) == 0 || uuid.match(trimmed).hasMatch())
        return QString();
    return trimmed;
}

std::optional<double> QLabManager::numericReplyValue(const OSCMessageView& reply)
{
    // Only the first argument decides, as each branch returns; the loop just covers a reply
    // without arguments, which falls through to no value.
    for (const OSCArgumentView& first : reply.arguments()) {
        switch (first.kind()) {
        case OSCArgument::Kind::string: {
            // A string argument is taken as the JSON reply: {"data": 12.5} gives 12.5, but
            // {"data": "12.5"} gives no value, since the number is quoted.
            const auto object = qlabReplyObject(reply);
            if (!object)
                return std::nullopt;
            const QJsonValue data = object->value(QStringLiteral("data"));
            if (data.isDouble())
                return data.toDouble();
            return std::nullopt;
        }
        case OSCArgument::Kind::int32:
            return static_cast<double>(first.intValue());
        case OSCArgument::Kind::float32:
            return static_cast<double>(first.floatValue());
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void QLabManager::sendTimingRequests(const QString& number)
{
    // A cue without a plain number cannot be asked about by number.
    if (!isSafeOSCAddressPart(number))
        return;
    // The two answers may arrive in either order or not at all; handleCueTimeReply copes with each
    // one alone.
    const QString base = prefix() + QStringLiteral("/cue/") + number;
    sendAddress(base + QStringLiteral("/duration"));
    sendAddress(base + QStringLiteral("/actionElapsed"));
}

void QLabManager::handleCueStartEvent(const OSCMessageView& reply)
{
    const QStringList strings = qlabEventStrings(reply);
    // One string is a bare unique ID; three or more are number, name, ID and perhaps type. Two fit
    // neither form: with a blank number, ("", "Rain", ID) shrinks to two strings and is ignored
    // here.
    if (strings.size() == 0 || strings.size() == 2)
        return;
    QString number;
    QString name;
    QString uniqueID;
    QString type;
    if (strings.size() == 1) {
        uniqueID = strings[0];
    } else {
        number = strings[0];
        name = strings[1];
        uniqueID = strings[2];
        if (strings.size() > 3)
            type = strings[3];
    }
    if (uniqueID.isEmpty() || uniqueID.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return;
    const QString cleaned = cleanCueName(name, uniqueID);
    const int known = indexOfRunningCue(uniqueID);
    // A repeated start keeps the cue's start time and timing and does not reach the delegate
    // again. It is handled before the size check, so listed cues still update when the list is
    // full.
    if (known >= 0) {
        m_runningCues[known].number = number;
        m_runningCues[known].name = cleaned;
        changedState();
        return;
    }
    if (m_runningCues.size() >= kQLabMaxRunningCues)
        return;
    QLabRunningCue cue;
    cue.id = uniqueID;
    cue.number = number;
    cue.name = cleaned;
    cue.type = type;
    cue.startedAt = wallNow();
    cue.lastUpdatedAt = monoNow();
    cue.source = CueSource::qlab;
    if (m_parent)
        cue.instanceID = m_instanceID;
    cue.instanceLabel = trimmedLabel();
    logLine(QStringLiteral("INFO"), QStringLiteral("Cue start ") + (number.isEmpty() ? uniqueID : number)
                                        + (cleaned.isEmpty() ? QString() : QLatin1Char(' ') + cleaned));
    // The answer is handled on the main thread after this method returns, when the cue is already
    // in the list for handleCueIDReply to find.
    if (cleaned.isEmpty())
        requestCueName(uniqueID);
    // New cues go to the front, so the searches by number below find the most recently added cue
    // first.
    m_runningCues.prepend(cue);
    changedState();
    sendTimingRequests(number);
    // Told last, so the handler already finds the cue in runningCues().
    if (const auto handler = delegate())
        handler->qlabCueStarted(cue);
}

void QLabManager::handleCueStopEvent(const OSCMessageView& reply)
{
    const QStringList strings = qlabEventStrings(reply);
    if (strings.size() == 0 || strings.size() == 2)
        return;
    // In the one-string form the same string is tried as an ID first and then, further down, as a
    // number.
    const QString uniqueID = strings.size() >= 3 ? strings[2] : strings[0];
    const int index = indexOfRunningCue(uniqueID);
    if (index >= 0) {
        // This refers into the list and is invalid after the removal, so the log line comes first
        // and the delegate gets the event's own ID.
        const QLabRunningCue& cue = m_runningCues[index];
        logLine(QStringLiteral("INFO"), QStringLiteral("Cue stop ") + (cue.number.isEmpty() ? cue.id : cue.number));
        removeRunningCueAt(index);
        if (const auto handler = delegate())
            handler->qlabCueStopped(uniqueID);
        return;
    }
    // No cue has that ID, so match by number: a lone "12" stops the frontmost cue numbered 12, and
    // only that one.
    const QString& number = strings[0];
    for (int i = 0; i < m_runningCues.size(); ++i) {
        if (m_runningCues[i].number == number) {
            // Copied because the removal destroys the entry it comes from.
            const QString id = m_runningCues[i].id;
            removeRunningCueAt(i);
            if (const auto handler = delegate())
                handler->qlabCueStopped(id);
            return;
        }
    }
}

// Only adds cues. A listed cue that is absent from the reply stays, and one that is present keeps
// its current values.
void QLabManager::handleRunningCuesReply(const OSCMessageView& reply)
{
    const auto object = qlabReplyObject(reply);
    if (!object)
        return;
    const QJsonValue data = object->value(QStringLiteral("data"));
    if (!data.isArray())
        return;
    const QJsonArray entries = data.toArray();
    // One entry that is not an object rejects the whole reply, before anything is added.
    if (!std::all_of(entries.begin(), entries.end(), [](const QJsonValue& entry) { return entry.isObject(); }))
        return;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString uniqueID = qlabJsonString(entry, "uniqueID");
        // Checked afresh for each entry because the list grows in this loop; an ID given twice in
        // one reply is added once.
        if (uniqueID.isEmpty() || indexOfRunningCue(uniqueID) >= 0 || m_runningCues.size() >= kQLabMaxRunningCues)
            continue;
        const QString number = qlabJsonString(entry, "number");
        const double duration = qlabJsonNumber(entry, "duration");
        const double leftover = qlabJsonNumber(entry, "leftover");
        QLabRunningCue cue;
        cue.id = uniqueID;
        cue.number = number;
        cue.name = cleanCueName(qlabJsonString(entry, "name"), uniqueID);
        cue.type = qlabJsonString(entry, "type");
        cue.duration = duration;
        // A duration of 30 with 12 left over gives 18 elapsed and a start time 18 seconds ago. A
        // leftover above the duration gives 0, not a negative time.
        cue.elapsed = std::max(duration - leftover, 0.0);
        cue.startedAt = wallNow().addMSecs(-millisecondsOf(cue.elapsed).value_or(0));
        // Left false at zero, because once it is set, a later elapsed time of zero counts as the
        // end of the cue.
        cue.hasReceivedTimeData = cue.elapsed > 0;
        cue.lastUpdatedAt = monoNow();
        cue.source = CueSource::qlab;
        if (m_parent)
            cue.instanceID = m_instanceID;
        cue.instanceLabel = trimmedLabel();
        m_runningCues.prepend(cue);
        changedState();
        if (!number.isEmpty())
            sendTimingRequests(number);
        logLine(QStringLiteral("INFO"), QStringLiteral("Picked up running cue ") + (number.isEmpty() ? uniqueID : number)
                                            + (cue.name.isEmpty() ? QStringLiteral(" (no name in reply)")
                                                                  : QStringLiteral(" \"") + cue.name + QLatin1Char('"')));
        if (const auto handler = delegate())
            handler->qlabCueStarted(cue);
        if (number.isEmpty() || cue.name.isEmpty())
            requestCueName(uniqueID);
    }
}

void QLabManager::handleCueIDReply(const OSCMessageView& reply, const QString& address)
{
    const auto pieces = qlabAddressPieces(address, QStringLiteral("cue_id"));
    if (!pieces)
        return;
    const QString& uniqueID = pieces->first;
    // Lower-cased so that "displayName" matches the comparisons below.
    const QString property = pieces->second.toLower();
    const int index = indexOfRunningCue(uniqueID);
    // The cue may have stopped while its reply was on the way.
    if (index < 0)
        return;
    const auto object = qlabReplyObject(reply);
    if (!object || qlabJsonString(*object, "status").compare(QLatin1String("ok"), Qt::CaseInsensitive) != 0)
        return;
    const QJsonValue data = object->value(QStringLiteral("data"));
    if (!data.isString() || data.toString().trimmed().isEmpty())
        return;
    const QString value = data.toString().trimmed();
    QLabRunningCue& cue = m_runningCues[index];
    if (property == QLatin1String("displayname") || property == QLatin1String("name")) {
        const QString cleaned = cleanCueName(value, uniqueID);
        // The first usable name wins; a later reply never replaces it.
        if (cleaned.isEmpty() || !cue.name.isEmpty())
            return;
        cue.name = cleaned;
        // Copied before the signal, since a slot may change the list and leave the reference
        // dangling.
        const QLabRunningCue copy = cue;
        changedState();
        logLine(QStringLiteral("INFO"), QStringLiteral("Cue name resolved ") + (copy.number.isEmpty() ? copy.id : copy.number)
                                            + QStringLiteral(" \"") + copy.name + QLatin1Char('"'));
        if (const auto handler = delegate())
            handler->qlabCueNameResolved(uniqueID, copy.name, copy.number);
    } else if (property == QLatin1String("number")) {
        if (!cue.number.isEmpty())
            return;
        cue.number = value;
        const QLabRunningCue copy = cue;
        changedState();
        // A late number is reported through the same call, so the name passed may still be empty.
        if (const auto handler = delegate())
            handler->qlabCueNameResolved(uniqueID, copy.name, copy.number);
    }
}

void QLabManager::handleCueTimeReply(const OSCMessageView& reply, const QString& address)
{
    const auto pieces = qlabAddressPieces(address, QStringLiteral("cue"));
    if (!pieces)
        return;
    const QString& number = pieces->first;
    const QString property = pieces->second.toLower();
    int index = -1;
    for (int i = 0; i < m_runningCues.size(); ++i) {
        if (m_runningCues[i].number == number) {
            index = i;
            break;
        }
    }
    // The value may be missing even for a listed cue, as when the reply carries no number; nothing
    // changes then.
    const std::optional<double> value = numericReplyValue(reply);
    if (index < 0 || !value)
        return;
    const double v = *value;
    QLabRunningCue& cue = m_runningCues[index];
    // Copied because finishNow removes the entry that cue refers to; callers of finishNow must
    // return without touching cue again.
    const QString uniqueID = cue.id;
    auto finishNow = [&] {
        // Runs backwards so that a removal does not shift entries still to be visited.
        for (int i = m_runningCues.size() - 1; i >= 0; --i) {
            if (m_runningCues[i].id == uniqueID)
                m_runningCues.removeAt(i);
        }
        changedState();
        if (const auto handler = delegate())
            handler->qlabCueStopped(uniqueID);
    };
    if (property == QLatin1String("actionelapsed")) {
        const double elapsed = std::max(v, 0.0);
        // Zero means ended only after a positive time was seen: 4.2 and then 0 finishes the cue,
        // while a first 0 leaves it listed.
        if (elapsed == 0 && cue.hasReceivedTimeData) {
            finishNow();
            return;
        }
        if (elapsed > 0) {
            cue.lastUpdatedAt = monoNow();
            cue.elapsed = elapsed;
            cue.startedAt = wallNow().addMSecs(-millisecondsOf(elapsed).value_or(0));
            cue.hasReceivedTimeData = true;
        }
        // An unknown duration (0) never counts as finished. It is worked out before the signal,
        // after which cue may no longer be valid.
        const bool finished = cue.duration > 0 && cue.duration <= elapsed;
        changedState();
        if (finished)
            scheduleDelayedFinish(uniqueID);
    } else if (property == QLatin1String("percentactionelapsed")) {
        // The value is a fraction, not a percentage: 0.25 is a quarter, and anything above 1
        // counts as the end.
        const double p = std::clamp(v, 0.0, 1.0);
        // Stricter than the elapsed check: a fall to 0 from 0.03 keeps the cue, a fall from 0.5
        // finishes it.
        if (p == 0 && cue.hasReceivedTimeData && cue.percentElapsed > 0.05) {
            finishNow();
            return;
        }
        if (p > 0) {
            cue.lastUpdatedAt = monoNow();
            cue.percentElapsed = p;
            cue.hasReceivedTimeData = true;
            // Estimates the elapsed time only while none is known: 0.25 of a 40 second cue gives
            // 10.
            if (cue.elapsed <= 0 && cue.duration > 0) {
                cue.elapsed = cue.duration * p;
                cue.startedAt = wallNow().addMSecs(-millisecondsOf(cue.elapsed).value_or(0));
            }
        }
        changedState();
        if (p == 1)
            scheduleDelayedFinish(uniqueID);
    } else if (property == QLatin1String("duration")) {
        if (v > 0) {
            cue.duration = v;
            // Covers a fraction that came before the duration: a stored 0.5 and a new duration of
            // 40 give 20 elapsed.
            if (cue.elapsed <= 0 && cue.percentElapsed > 0) {
                cue.elapsed = cue.percentElapsed * v;
                cue.startedAt = wallNow().addMSecs(-millisecondsOf(cue.elapsed).value_or(0));
            }
            changedState();
        }
    }
}

void QLabManager::scheduleDelayedFinish(const QString& uniqueID)
{
    // The link may be deleted before the delay ends; the guarded pointer then reads null.
    QPointer<QLabManager> weak(this);
    m_scheduler.schedule(kQLabDelayedFinish, [weak, uniqueID] {
        if (!weak)
            return;
        // Looked up again because a stop event may have removed the cue meanwhile. Several replies
        // past the end each schedule a finish, but only the first to find the cue tells the
        // delegate.
        const int index = weak->indexOfRunningCue(uniqueID);
        if (index < 0)
            return;
        weak->removeRunningCueAt(index);
        if (const auto handler = weak->delegate())
            handler->qlabCueStopped(uniqueID);
    });
}

}  // namespace corvallet
