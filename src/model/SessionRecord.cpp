/*
 * Keeps the last take's number, letters and end time in the user defaults and works out from them
 * what the next take is called. A load function finds the record, decideNext turns it into a
 * number and letters, and commit or saveCustom writes the new state when the take is done. Shows
 * have a key of their own, other types one each, and a shared key serves as fallback for both;
 * custom labels stand apart. A session is closed by setting its end time to the distant past,
 * which lies beyond either gap.
 */
#include "model/SessionRecord.h"

#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "model/ModelSettingsKeys.h"
#include "model/SessionFilename.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace corvallet {

namespace {

// A record that can't be decoded counts as absent, so load and loadShow go on to the shared record
// and numbering otherwise starts afresh.
std::optional<SessionRecord> loadKey(const UserDefaults& defaults, const QString& key)
{
    const auto data = defaults.dataValue(key);
    if (!data)
        return std::nullopt;
    return SessionRecord::decode(*data);
}

// Stays at the largest value, since overflow of a signed integer is undefined.
qint64 plusOne(qint64 value)
{
    return value == std::numeric_limits<qint64>::max() ? value : value + 1;
}

void storeRecord(UserDefaults& defaults, const QString& key, const SessionRecord& record)
{
    defaults.set(key, record.encoded());
}

}  // namespace

QDateTime SessionRecord::distantPast()
{
    // The value other stations write for "distant past" (1 January of year 1 in
    // the Julian calendar), so a closed record reads back equal everywhere.
    static const QDateTime date = *dateFromSecondsSince2001(-63'114'076'800.0);
    return date;
}

QByteArray SessionRecord::encoded() const
{
    QJsonObject object{
        {QStringLiteral("sessionType"), rawValue(sessionType)},
        {QStringLiteral("baseNumber"), baseNumber},
        {QStringLiteral("showDate"), showDate},
        {QStringLiteral("endTime"), secondsSince2001(endTime)},
        {QStringLiteral("showName"), showName},
    };
    if (letterIndex)
        object.insert(QStringLiteral("letterIndex"), *letterIndex);
    return jsonCompact(object);
}

// Gives a whole record or none: a missing key, an unknown session type or a failed read discards
// everything.
std::optional<SessionRecord> SessionRecord::decode(const QByteArray& data)
{
    auto object = parseJsonObject(data);
    if (!object)
        return std::nullopt;
    const JsonReader r(*object);
    // letterIndex is not demanded here, because encoded() leaves it out for the first take of a
    // session.
    for (const char* key : {"sessionType", "baseNumber", "showDate", "endTime", "showName"}) {
        if (!r.contains(QString::fromLatin1(key)))
            return std::nullopt;
    }
    SessionRecord record;
    const auto type = sessionTypeFromRawValue(r.string(u"sessionType"));
    if (!type)
        return std::nullopt;
    record.sessionType = *type;
    record.baseNumber = r.integer64(u"baseNumber");
    record.letterIndex = r.optionalInt64(u"letterIndex");
    record.showDate = r.string(u"showDate");
    record.endTime = r.date2001(u"endTime");
    record.showName = r.string(u"showName");
    if (!r.ok())
        return std::nullopt;
    return record;
}

// Uses the built-in word, not fileWord(), so giving a type a custom name changes its file names
// but not where its numbering is found.
QString SessionRecord::typeKey(SessionType type)
{
    return QString::fromLatin1(ModelSettingsKeys::lastSessionRecordV3Prefix) + builtInFileWord(type);
}

// Labels that reduce to the same word share one record, and a label without letters or numbers
// falls under "Session".
QString SessionRecord::customKey(const QString& label)
{
    return QString::fromLatin1(ModelSettingsKeys::lastSessionRecordCustomPrefix) + SessionFilename::customLabelWord(label);
}

// Within the gap the number stays and the letters move on; after it the number goes up and the
// letters are dropped. With a gap of 2100 seconds, 3B that ended 1200 seconds ago is followed by
// 3C, and one that ended 2400 seconds ago by 4. Exactly the gap still continues the session.
SessionRecord::Decision SessionRecord::decideNext(const SessionRecord& record, const QDateTime& now,
                                                  double gapSeconds)
{
    const double elapsed = static_cast<double>(record.endTime.msecsTo(now)) / 1000.0;
    Decision decision;
    // msecsTo returns 0 when either date is invalid, so without the validity checks a record with
    // no usable end time would look as if it had just ended.
    if (record.endTime.isValid() && now.isValid() && std::isfinite(elapsed) && elapsed <= gapSeconds) {
        const qint64 index = record.letterIndex ? plusOne(*record.letterIndex) : 0;
        // 18,277 is the index of ZZZ. The take after 3ZZZ becomes 4 without letters, and
        // rolledOver tells this apart from an ordinary new session.
        if (index < 18'278) {
            decision.number = record.baseNumber;
            decision.letterIndex = index;
            return decision;
        }
        decision.number = plusOne(record.baseNumber);
        decision.rolledOver = true;
        return decision;
    }
    decision.number = plusOne(record.baseNumber);
    return decision;
}

std::optional<SessionRecord> SessionRecord::load(SessionType type, const UserDefaults& defaults)
{
    if (auto record = loadKey(defaults, typeKey(type)))
        return record;
    // The shared record belongs to whichever type was saved last, so it counts only if that is the
    // type asked for.
    auto shared = loadShared(defaults);
    if (shared && shared->sessionType == type)
        return shared;
    return std::nullopt;
}

// Reads the show's own key rather than typeKey(show), then falls back like load. Rehearsals never
// write that key, so one held between two shows leaves the show numbering alone.
std::optional<SessionRecord> SessionRecord::loadShow(const UserDefaults& defaults)
{
    if (auto record = loadKey(defaults, QString::fromLatin1(ModelSettingsKeys::lastShowSessionRecordV1)))
        return record;
    auto shared = loadShared(defaults);
    if (shared && shared->sessionType == SessionType::show)
        return shared;
    return std::nullopt;
}

std::optional<SessionRecord> SessionRecord::loadShared(const UserDefaults& defaults)
{
    return loadKey(defaults, QString::fromLatin1(ModelSettingsKeys::lastSessionRecordV2));
}

std::optional<SessionRecord> SessionRecord::loadCustom(const QString& label, const UserDefaults& defaults)
{
    return loadKey(defaults, customKey(label));
}

// Stores the number before the chosen one as a closed session, so that decideNext arrives at the
// choice: for 5 it stores 4 and the next take is 5. With a recent end time instead, the next take
// would be 4A.
void SessionRecord::saveLast(const QString& showName, SessionType type, qint64 number, UserDefaults& defaults,
                             const QDateTime& now)
{
    SessionRecord record;
    record.sessionType = type;
    record.baseNumber = number < 2 ? 0 : number - 1;
    record.showDate = SessionFilename::showDateText(now);
    record.endTime = distantPast();
    record.showName = showName;
    // One write is enough for a show, as loadShow looks at this key first.
    if (type == SessionType::show) {
        storeRecord(defaults, QString::fromLatin1(ModelSettingsKeys::lastShowSessionRecordV1), record);
    } else {
        storeRecord(defaults, typeKey(type), record);
        storeRecord(defaults, QString::fromLatin1(ModelSettingsKeys::lastSessionRecordV2), record);
    }
}

void SessionRecord::endSession(const QString& showName, SessionType type, UserDefaults& defaults)
{
    auto record = type == SessionType::show ? loadShow(defaults) : load(type, defaults);
    if (!record || record->showName != showName)
        return;
    // The number and letters stay, so a session closed at 3B is followed by 4. If the record came
    // from the shared key, it is written to the type's own key, which is read first and so
    // overrides the shared copy that is still open.
    record->endTime = distantPast();
    storeRecord(defaults, type == SessionType::show ? QString::fromLatin1(ModelSettingsKeys::lastShowSessionRecordV1) : typeKey(type), *record);
}

// The shared key has to go too, or load and loadShow would fall back to it and carry on the old
// numbers. Each record is checked by itself, since the keys may name different shows; records of
// custom labels are kept.
void SessionRecord::clearShow(const QString& showName, UserDefaults& defaults)
{
    QStringList keys;
    for (SessionType type : allSessionTypes())
        keys.append(typeKey(type));
    keys.append(QString::fromLatin1(ModelSettingsKeys::lastSessionRecordV2));
    keys.append(QString::fromLatin1(ModelSettingsKeys::lastShowSessionRecordV1));
    for (const QString& key : keys) {
        const auto record = loadKey(defaults, key);
        if (record && record->showName == showName)
            defaults.removeObject(key);
    }
}

void SessionRecord::saveCustom(const QString& showName, const QString& label, const SessionFilename& take,
                               UserDefaults& defaults, const QDateTime& now)
{
    SessionRecord record;
    // A fixed value to fill the required field; nextCustom checks only the show name of a custom
    // record.
    record.sessionType = SessionType::techRehearsal;
    record.baseNumber = take.baseNumber;
    record.letterIndex = take.letterIndex;
    record.showDate = SessionFilename::showDateText(now);
    record.endTime = now.toUTC();
    record.showName = showName;
    storeRecord(defaults, customKey(label), record);
}

// `now` stands for the end of the take, from which the next gap is measured. Number and letters
// come from `take`, so if resolveCollision moved 3 to 3B, the next take in the session is 3C.
void SessionRecord::commit(const QString& showName, SessionType type, const SessionFilename& take,
                           UserDefaults& defaults, const QDateTime& now)
{
    SessionRecord record;
    record.sessionType = type;
    record.baseNumber = take.baseNumber;
    record.letterIndex = take.letterIndex;
    record.showDate = take.showDate;
    record.endTime = now.toUTC();
    record.showName = showName;
    storeRecord(defaults, typeKey(type), record);
    storeRecord(defaults, QString::fromLatin1(ModelSettingsKeys::lastSessionRecordV2), record);
    if (type == SessionType::show)
        storeRecord(defaults, QString::fromLatin1(ModelSettingsKeys::lastShowSessionRecordV1), record);
}

}  // namespace corvallet
