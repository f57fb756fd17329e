#pragma once

#include "model/SessionType.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace corvallet {

class UserDefaults;
struct SessionFilename;

// The numbering record of the last take of a session type (or custom label),
// kept in the user defaults as JSON data. A take within the gap after the
// previous one ended continues its session with the next letter.
struct SessionRecord {
    SessionType sessionType = SessionType::techRehearsal;
    qint64 baseNumber = 0;
    std::optional<qint64> letterIndex;
    QString showDate;
    QDateTime endTime;  // the distant past marks a closed session
    QString showName;

    bool operator==(const SessionRecord&) const = default;

    static constexpr double kSessionGapSeconds = 2100;
    static constexpr double kShowGapSeconds = 3540;

    // 1 January of year 1 (seconds since 2001: -63,114,076,800).
    static QDateTime distantPast();

    // Dates as seconds since 2001; an absent letter index leaves its key out.
    QByteArray encoded() const;
    static std::optional<SessionRecord> decode(const QByteArray& data);

    // "corvallet.lastSessionRecord_v3.<built-in file word>".
    static QString typeKey(SessionType type);
    // "corvallet.lastSessionRecord_custom.<label word>".
    static QString customKey(const QString& label);

    struct Decision {
        qint64 number = 1;
        std::optional<qint64> letterIndex;
        bool rolledOver = false;
    };
    static Decision decideNext(const SessionRecord& record, const QDateTime& now, double gapSeconds);

    static std::optional<SessionRecord> load(SessionType type, const UserDefaults& defaults);
    static std::optional<SessionRecord> loadShow(const UserDefaults& defaults);
    static std::optional<SessionRecord> loadShared(const UserDefaults& defaults);
    static std::optional<SessionRecord> loadCustom(const QString& label, const UserDefaults& defaults);

    // The next session of that type starts at `number` (1 below 2).
    static void saveLast(const QString& showName, SessionType type, qint64 number, UserDefaults& defaults,
                         const QDateTime& now = QDateTime::currentDateTime());
    // Closes the open session of that show and type.
    static void endSession(const QString& showName, SessionType type, UserDefaults& defaults);
    // Removes every built-in record naming the show, so its numbers start at 1.
    static void clearShow(const QString& showName, UserDefaults& defaults);
    static void saveCustom(const QString& showName, const QString& label, const SessionFilename& take,
                           UserDefaults& defaults, const QDateTime& now = QDateTime::currentDateTime());
    // The record written once a built-in take is finalised.
    static void commit(const QString& showName, SessionType type, const SessionFilename& take,
                       UserDefaults& defaults, const QDateTime& now = QDateTime::currentDateTime());
};

}  // namespace corvallet
