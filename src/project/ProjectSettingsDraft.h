#pragma once

#include "model/ProjectOSCAction.h"
#include "model/SessionType.h"
#include "model/ShowIntervalTiming.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

class AppState;
class ProjectManager;

// The project settings sheet's staged copy of the show's settings: loaded
// from the application state, the session numbering records, the console
// output defaults and the open project when the sheet appears, written back
// only by save. Texts hold what was typed; the read rules apply on save.
// Numbers are read and written without the process locale. Main thread.
struct ProjectSettingsDraft {
    struct IntervalCueRow {
        QUuid id = QUuid::createUuid();
        QString startText;
        QString endText;
        QString durationText;  // minutes
        bool operator==(const IntervalCueRow&) const = default;
    };
    struct ShowTimeRow {
        QUuid id = QUuid::createUuid();
        QDateTime date;  // its hour and minute are the curtain time
        bool operator==(const ShowTimeRow&) const = default;
    };

    QMap<QString, QString> typeNameDrafts;  // by the session type's raw value
    QString showName;
    SessionType sessionType = SessionType::techRehearsal;
    QString ma3Seq;
    bool ma3UseDetected = true;
    QString eosCueList;
    bool eosUseDetected = true;
    std::optional<QString> mainLXTrackKey;
    QString nextTechNumber = QStringLiteral("1");
    QString nextDressNumber = QStringLiteral("1");
    QString nextShowNumber = QStringLiteral("1");
    QString showStartText;
    QString showEndText;
    bool hasIntervals = false;
    QList<IntervalCueRow> intervalRows;
    bool showStateAutoAdvance = true;
    bool showStateRequireDress = false;
    QList<ShowTimeRow> showTimes;
    QMap<QString, QString> deptColors;  // "#rrggbb" by department raw value
    QMap<QString, QString> quickNotesEdit;  // one comma-separated text each
    QMap<QString, QString> deptLabelsEdit;
    QMap<QString, QString> deptIconsEdit;
    QString recipientsText;  // one address a line
    QList<ProjectOSCAction> oscActions;
    QString ignoredCueLists;

    // Where the settings live. The console output defaults are reached
    // through the project's console output hooks (the OSC manager's values).
    struct Places {
        AppState& appState;
        ProjectManager& project;
        // Makes a stored colour text the one the views show ("#rrggbb", grey
        // for a text that does not read); none drops the entry. Identity
        // when unset.
        std::function<std::optional<QString>(const QString&)> colorText = {};
    };

    void load(const Places& places);
    void save(const Places& places) const;

    // Sets the session type at once between takes; while a take records
    // or is finished it keeps its own, and `type` is applied once it is
    // over (for the next take only, never half of this one).
    static void setSessionTypeBetweenTakes(AppState& app, SessionType type);
    // The type chosen during the running take and waiting for its end.
    static std::optional<SessionType> sessionTypeAfterTake(const AppState& app);

    // Whole numbers within 64 bits as integers ("12"), else the shortest
    // text that reads back as the same value ("12.5").
    static QString cueText(double cue);
    // Seconds as minutes, at most six significant digits ("15", "12.5").
    static QString durationText(double seconds);
    // "HH:mm" in the local time zone.
    static QString showTimeText(const QDateTime& date);
    // A row with start and end cue numbers gives an interval with a fresh id;
    // a duration that does not read leaves the planned length out.
    static std::optional<ShowIntervalTiming> parseInterval(const IntervalCueRow& row);

    // Spaces and tabs off both ends.
    static QString trimBlanks(QStringView text);
    // Spaces, tabs and line breaks off both ends.
    static QString trimBlanksAndLines(QStringView text);
    // Split at line feeds and commas, trimmed, only pieces with "@".
    static QStringList recipientsFromText(const QString& text);
    // Split at commas, trimmed, empty pieces dropped.
    static QStringList quickNotesFromText(const QString& text);
    // A cue number typed into a field, trimmed of blanks; none when it does not read.
    static std::optional<double> cueFromText(const QString& text);
    // A console number as typed, without trimming, within the int range.
    static std::optional<int> consoleNumberFromText(const QString& text);
};

}  // namespace corvallet
