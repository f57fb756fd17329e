/*
 * Fills an editable copy of the show's settings from the application state and the project, and
 * turns that copy back into stored values. load formats numbers and dates into texts; save runs
 * those texts through the static parsing helpers and hands the results to the project's setters.
 * Texts that do not parse are handled field by field rather than stopping the save. A session type
 * chosen while a take is running takes its own path: it waits as a named child object of AppState,
 * where load finds it again and a later choice can replace it.
 */
#include "project/ProjectSettingsDraft.h"

#include "appstate/AppState.h"
#include "foundation/NumberText.h"
#include "model/SessionFilename.h"
#include "model/SessionRecord.h"
#include "model/SessionTypeNames.h"
#include "project/ProjectManager.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvallet {

namespace {

// Runs parallel to the `numbers` arrays in load and save: tech, dress, show. A change of order
// here must be made in both of them.
constexpr SessionType kNumberedTypes[] = {SessionType::techRehearsal, SessionType::dressRehearsal,
                                          SessionType::show};

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isBlankOrLine(QChar c)
{
    // Adds the Unicode line and paragraph separators, vertical tab, form feed and next-line to the
    // plain breaks. A no-break space is in neither set, so trimming leaves it in place.
    return isBlank(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028)
           || c == QChar(0x2029) || c == QChar(0x0B) || c == QChar(0x0C) || c == QChar(0x85);
}

// The second loop stops at `begin`, so a text made only of matching characters gives an empty
// string instead of a negative length.
template <typename Pred>
QString trimmedBy(QStringView text, Pred pred)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && pred(text[begin]))
        ++begin;
    while (end > begin && pred(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

// load and save both take the time for numbering from here, so numbers are shown and stored by the
// same clock.
QDateTime presentOf(const ProjectManager& project)
{
    return project.now();
}

}  // namespace

QString ProjectSettingsDraft::trimBlanks(QStringView text) { return trimmedBy(text, isBlank); }

QString ProjectSettingsDraft::trimBlanksAndLines(QStringView text) { return trimmedBy(text, isBlankOrLine); }

QString ProjectSettingsDraft::cueText(double cue)
{
    // 2^63 itself is outside the range; every double below it is a whole
    // number that fits when it has no fraction.
    constexpr double limit = 9223372036854775808.0;
    // The range test has to come before the cast, since converting a double outside the 64-bit
    // range is undefined. The lower bound is inclusive because -2^63 itself fits. 12.0 passes and
    // gives "12"; 12.5 fails the trunc test and takes the shortest form below.
    if (std::isfinite(cue) && cue == std::trunc(cue) && cue >= -limit && cue < limit)
        return QString::number(static_cast<qint64>(cue));
    return QString::number(cue, 'g', QLocale::FloatingPointShortest);
}

// The counterpart of the multiplication by 60 in parseInterval: 750 seconds give "12.5", which is
// read back as 750.
QString ProjectSettingsDraft::durationText(double seconds)
{
    // QString::number ignores the process locale: "12.5" under every locale.
    return QString::number(seconds / 60.0, 'g', 6);
}

QString ProjectSettingsDraft::showTimeText(const QDateTime& date)
{
    // A date held in another zone is converted first, so the hour and minute are those of the
    // local clock.
    return date.toLocalTime().toString(QStringLiteral("HH:mm"));
}

std::optional<double> ProjectSettingsDraft::cueFromText(const QString& text)
{
    return parseFiniteDouble(trimBlanks(text));
}

std::optional<int> ProjectSettingsDraft::consoleNumberFromText(const QString& text)
{
    const std::optional<qint64> number = parseInteger(text);
    // Checked while still 64 bits wide, since narrowing first would lose the excess: 3000000000
    // parses as an integer but gives none here.
    if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*number);
}

std::optional<ShowIntervalTiming> ProjectSettingsDraft::parseInterval(const IntervalCueRow& row)
{
    const std::optional<double> start = cueFromText(row.startText);
    const std::optional<double> end = cueFromText(row.endText);
    // Both cues are required. A row with only one of them gives no interval, and save then leaves
    // it out.
    if (!start || !end)
        return std::nullopt;
    ShowIntervalTiming interval;
    // The row's own id is not carried over, so each save gives the intervals new ids.
    interval.id = QUuid::createUuid();
    interval.startCue = start;
    interval.endCue = end;
    if (const std::optional<double> minutes = cueFromText(row.durationText)) {
        const double seconds = *minutes * 60.0;
        // A finite number of minutes can still overflow when multiplied, as 1e308 does. The
        // interval is then kept without a duration. An ordinary 15 becomes 900 seconds.
        if (std::isfinite(seconds))
            interval.durationSeconds = seconds;
    }
    return interval;
}

QStringList ProjectSettingsDraft::recipientsFromText(const QString& text)
{
    QStringList recipients;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        for (const QString& piece : line.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Trimming line characters as well removes the carriage return that a CR LF line end
            // leaves behind after the split at the line feed. Order and duplicates are kept as
            // typed.
            const QString address = trimBlanksAndLines(piece);
            if (address.contains(QLatin1Char('@')))
                recipients.append(address);
        }
    }
    return recipients;
}

QStringList ProjectSettingsDraft::quickNotesFromText(const QString& text)
{
    QStringList notes;
    for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString note = trimBlanksAndLines(piece);
        // SkipEmptyParts drops only pieces with no characters at all. In "late, ,loud" the middle
        // piece is one space and becomes empty only after trimming, so it needs this second test.
        if (!note.isEmpty())
            notes.append(note);
    }
    return notes;
}

void ProjectSettingsDraft::load(const Places& places)
{
    AppState& app = places.appState;
    ProjectManager& project = places.project;

    showName = app.showName();
    // A choice made during the running take is the one the sheet shows.
    sessionType = sessionTypeAfterTake(app).value_or(app.sessionType());
    typeNameDrafts = SessionTypeNames::shared().names();

    // Without a read hook the console fields keep what they held, which in a new draft is
    // detection switched on and empty numbers.
    if (project.consoleOutput.read) {
        const ConsoleOutputSettings console = project.consoleOutput.read();
        ma3UseDetected = console.ma3UseDetectedSequence;
        // The number field stays empty while detection is on. save does not parse it in that
        // state, so the stored number survives.
        ma3Seq = ma3UseDetected ? QString() : QString::number(console.ma3SequenceNumber);
        eosUseDetected = console.eosUseDetectedCueList;
        eosCueList = eosUseDetected ? QString() : QString::number(console.eosDefaultCueList);
    }

    mainLXTrackKey = project.mainLXTrackKey();
    oscActions = project.oscEventActions();
    ignoredCueLists = project.ignoredCueLists();

    const QDateTime now = presentOf(project);
    QString* numbers[] = {&nextTechNumber, &nextDressNumber, &nextShowNumber};
    // All three numbers are worked out for the show name loaded above and for the same `now`, so
    // they agree on the moment they belong to.
    for (int i = 0; i < 3; ++i)
        *numbers[i] = QString::number(SessionFilename::next(showName, kNumberedTypes[i], project.defaults(), now).baseNumber);

    if (const auto start = project.showStartCue())
        showStartText = cueText(*start);
    intervalRows.clear();
    hasIntervals = !project.timingIntervals().isEmpty();
    for (const ShowIntervalTiming& interval : project.timingIntervals()) {
        IntervalCueRow row;
        row.startText = interval.startCue ? cueText(*interval.startCue) : QString();
        row.endText = interval.endCue ? cueText(*interval.endCue) : QString();
        row.durationText = interval.durationSeconds ? durationText(*interval.durationSeconds) : QString();
        intervalRows.append(row);
    }
    if (const auto end = project.showEndCue())
        showEndText = cueText(*end);

    showStateAutoAdvance = project.showStateAutoAdvance();
    showStateRequireDress = project.showStateRequireDress();

    // Show times that do not parse are left out. The rest are sorted as dates before they become
    // rows, each with a new id.
    QList<QDateTime> dates;
    for (const QString& text : project.showTimes())
        if (const auto date = project.parseShowTime(text))
            dates.append(*date);
    std::sort(dates.begin(), dates.end());
    showTimes.clear();
    for (const QDateTime& date : dates)
        showTimes.append(ShowTimeRow{QUuid::createUuid(), date});

    deptColors.clear();
    for (auto it = project.departmentColors().begin(); it != project.departmentColors().end(); ++it) {
        // An entry whose colour text gives none is missing from the draft. Because save replaces
        // the whole table, it then disappears from the project as well.
        const std::optional<QString> text = places.colorText ? places.colorText(it.value()) : it.value();
        if (text)
            deptColors.insert(it.key(), *text);
    }
    quickNotesEdit.clear();
    // The space after each comma is only for reading; quickNotesFromText trims it off again.
    for (auto it = project.quickNotes().begin(); it != project.quickNotes().end(); ++it)
        quickNotesEdit.insert(it.key(), it.value().join(QStringLiteral(", ")));
    deptLabelsEdit = project.departmentLabels();
    deptIconsEdit = project.departmentIcons();
    recipientsText = project.sessionReportRecipients().join(QLatin1Char('\n'));
}

namespace {

// The object name of the waiting choice (a child of the state).
constexpr char kSessionTypeAfterTake[] = "sessionTypeAfterTake";

// Finalizing counts as part of the take, so a waiting type is held back until both flags are off.
bool takeRunning(const AppState& app)
{
    return app.isRecording() || app.isFinalizingRecording();
}

}  // namespace

void ProjectSettingsDraft::setSessionTypeBetweenTakes(AppState& app, SessionType type)
{
    // A later choice replaces one still waiting.
    for (QObject* waiting : app.findChildren<QObject*>(QLatin1String(kSessionTypeAfterTake), Qt::FindDirectChildrenOnly)) {
        // deleteLater leaves the object alive until the event loop runs. Clearing the name at once
        // keeps sessionTypeAfterTake from finding the replaced choice in the meantime, and makes a
        // call already queued for it return early.
        waiting->setObjectName(QString());
        QObject::disconnect(&app, nullptr, waiting, nullptr);
        waiting->deleteLater();
    }
    // Earlier choices are gone by now, so picking the running take's own type cancels a waiting
    // one: during a dress rehearsal, choosing show and then dress rehearsal leaves nothing
    // waiting.
    if (!takeRunning(app) || type == app.sessionType()) {
        app.setSessionType(type);
        return;
    }
    // The running take keeps the session it was named and numbered under,
    // in its overlay as in its file, record and reports: the choice is the
    // next take's, applied once this one is finished.
    auto* waiter = new QObject(&app);
    // The name marks the object as the waiting choice, and the property carries the type for
    // sessionTypeAfterTake. AppState is the parent, so it owns the object and the direct-child
    // searches find it.
    waiter->setObjectName(QLatin1String(kSessionTypeAfterTake));
    waiter->setProperty("type", int(type));
    const auto apply = [&app, waiter, type] {
        // A call already on its way when the choice was replaced does nothing.
        if (takeRunning(app) || waiter->objectName() != QLatin1String(kSessionTypeAfterTake))
            return;
        // Cleared before the type is set, so code reacting to the change no longer sees a waiting
        // choice, and a second queued call stops at the name test.
        waiter->setObjectName(QString());
        QObject::disconnect(&app, nullptr, waiter, nullptr);
        waiter->deleteLater();
        app.setSessionType(type);
    };
    // Either flag may be the last to drop, so both signals are watched. Queued delivery runs
    // `apply` after the emitting code has returned; a direct call could arrive with recording
    // already off and finalizing not yet on, and change the type in the middle of a take.
    QObject::connect(&app, &AppState::isRecordingChanged, waiter, apply, Qt::QueuedConnection);
    QObject::connect(&app, &AppState::isFinalizingRecordingChanged, waiter, apply, Qt::QueuedConnection);
}

std::optional<SessionType> ProjectSettingsDraft::sessionTypeAfterTake(const AppState& app)
{
    const QObject* waiting = app.findChild<QObject*>(QLatin1String(kSessionTypeAfterTake), Qt::FindDirectChildrenOnly);
    if (!waiting || !waiting->property("type").isValid())
        return std::nullopt;
    return SessionType(waiting->property("type").toInt());
}

void ProjectSettingsDraft::save(const Places& places) const
{
    AppState& app = places.appState;
    ProjectManager& project = places.project;

    SessionTypeNames::shared().set(typeNameDrafts);

    // A blank name field leaves the current show name alone.
    const QString name = trimBlanks(showName);
    if (!name.isEmpty())
        app.setShowName(name);  // stores it in the defaults too
    // Read back after the possible rename, so the session numbers at the end are stored under the
    // name now in force, also when the field was blank.
    const QString numberingName = app.showName();
    setSessionTypeBetweenTakes(app, sessionType);

    if (project.consoleOutput.read && project.consoleOutput.write) {
        // Starts from the current values and changes only what the draft covers. A typed number
        // that does not parse, or one skipped because detection is on, leaves the stored number as
        // it was.
        ConsoleOutputSettings console = project.consoleOutput.read();
        console.ma3UseDetectedSequence = ma3UseDetected;
        if (!ma3UseDetected)
            if (const auto number = consoleNumberFromText(ma3Seq))
                console.ma3SequenceNumber = *number;
        console.eosUseDetectedCueList = eosUseDetected;
        if (!eosUseDetected)
            if (const auto number = consoleNumberFromText(eosCueList))
                console.eosDefaultCueList = *number;
        project.consoleOutput.write(console);
    }

    project.setMainLXTrackKey(mainLXTrackKey);
    if (oscActions != project.oscEventActions()) {
        project.setOscEventActions(oscActions);
        project.setIsDirty(true);
    }
    const QString ignored = trimBlanksAndLines(ignoredCueLists);
    if (ignored != project.ignoredCueLists()) {
        project.setIgnoredCueLists(ignored);
        project.setIsDirty(true);
    }

    // An empty or unreadable cue text gives none, and that is handed on as the new value instead
    // of keeping the old cue.
    project.setShowStartCue(cueFromText(showStartText));
    QList<ShowIntervalTiming> intervals;
    // With intervals switched off an empty list is stored, even if the draft still holds rows.
    if (hasIntervals)
        for (const IntervalCueRow& row : intervalRows)
            if (auto interval = parseInterval(row))
                intervals.append(*interval);
    project.setTimingIntervals(intervals);
    project.setShowEndCue(cueFromText(showEndText));

    project.setShowStateAutoAdvance(showStateAutoAdvance);
    project.setShowStateRequireDress(showStateRequireDress);

    QStringList times;
    for (const ShowTimeRow& row : showTimes) {
        // Only hour and minute are stored, so rows on different dates with the same time collapse
        // into one entry.
        const QString text = showTimeText(row.date);
        if (!times.contains(text))
            times.append(text);
    }
    // Sorting as text gives clock order because "HH:mm" has a fixed width: "09:30" comes before
    // "14:00".
    std::sort(times.begin(), times.end());
    project.setShowTimes(times);

    QMap<QString, QString> colors;
    for (auto it = deptColors.begin(); it != deptColors.end(); ++it) {
        const std::optional<QString> text = places.colorText ? places.colorText(it.value()) : it.value();
        if (text)
            colors.insert(it.key(), *text);
    }
    project.setDepartmentColors(colors);  // also the table the note views read

    QMap<QString, QStringList> quick;
    for (auto it = quickNotesEdit.begin(); it != quickNotesEdit.end(); ++it) {
        // A department whose text holds no notes is left out of the table instead of being stored
        // with an empty list.
        const QStringList notes = quickNotesFromText(it.value());
        if (!notes.isEmpty())
            quick.insert(it.key(), notes);
    }
    project.setQuickNotes(quick);

    // Clearing a label or icon in the sheet removes its entry, since blank texts are not copied
    // into the new table.
    const auto nonBlank = [](const QMap<QString, QString>& table) {
        QMap<QString, QString> kept;
        for (auto it = table.begin(); it != table.end(); ++it) {
            const QString text = trimBlanksAndLines(it.value());
            if (!text.isEmpty())
                kept.insert(it.key(), text);
        }
        return kept;
    };
    project.setDepartmentLabels(nonBlank(deptLabelsEdit));
    project.setDepartmentIcons(nonBlank(deptIconsEdit));
    project.setSessionReportRecipients(recipientsFromText(recipientsText));

    const QString* numbers[] = {&nextTechNumber, &nextDressNumber, &nextShowNumber};
    const QDateTime now = presentOf(project);
    // Each number stands alone: one that does not parse is not written, and the other types are
    // still stored.
    for (int i = 0; i < 3; ++i)
        if (const auto number = parseInteger(trimBlanks(*numbers[i])))
            SessionRecord::saveLast(numberingName, kNumberedTypes[i], *number, project.defaults(), now);

    // Set on each save, whether or not a value differs from before.
    project.setIsDirty(true);
}

}  // namespace corvallet
