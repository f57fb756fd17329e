/*
 * Turns the show state, notes and chat into the strings, colours and lists of the monitor. Nothing
 * is kept between calls: times are in seconds and the phase functions take `now` from the caller,
 * so the clock and its overrun flag agree when both get the same value. A missing or unusable
 * value gives a dash, a plainer text or an empty optional. For mentions, the draft goes through
 * mentionQuery, the query through mentionSuggestions, and the chosen entry through applyMention
 * back into a draft.
 */
#include "ui/crew/MonitorTexts.h"

#include "foundation/TextTrim.h"
#include "shared-client/HexColor.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace corvallet::monitor {

QString clockText(double seconds)
{
    // Tested before the cast, because converting NaN or infinity to an integer is undefined. These
    // and negative times read 0:00; fractions are dropped, so 59.9 reads 0:59 and 3600 reads
    // 1:00:00.
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? qint64(seconds) : 0;
    if (s < 3600)
        return QString::asprintf("%lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

QString latencyText(double seconds)
{
    // Tenths rounded half up, so 0.95 s (0.9499… in binary) reads 1.0 s.
    if (seconds >= 0.95)
        return QString::asprintf("%.1f s", std::round(seconds * 10.0) / 10.0);
    return QString::asprintf("%.0f ms", seconds * 1000.0);
}

QString sinceCueText(double changedAt, double now)
{
    const double elapsed = now - changedAt;
    // A cue time ahead of `now`, as when two clocks differ, reads +0:00. There is no hour part:
    // 3725 s reads +62:05.
    const qint64 s = std::isfinite(elapsed) && elapsed > 0 ? qint64(elapsed) : 0;
    return QString::asprintf("+%lld:%02lld", s / 60, s % 60);
}

QString cueNumber(const QString& lightingCue)
{
    const QString number = CorvalletKit::lightingCueParts(lightingCue).number;
    return number.isEmpty() ? QStringLiteral("\u2014") : number;
}

QString cueLabel(const QString& lightingCue)
{
    return CorvalletKit::lightingCueParts(lightingCue).name;
}

QString sessionBadge(const CorvalletKit::ServerState& state)
{
    const bool hasDigit = std::any_of(state.sessionName.begin(), state.sessionName.end(),
                                      [](QChar c) { return c >= u'0' && c <= u'9'; });
    // The next show number is used only when not recording and when the name holds no digit, which
    // could already be a number. "Evening" with next number "12" gives "Evening 12", while
    // "Evening 11" stays as it is.
    if (!state.isRecording && !hasDigit) {
        if (state.nextShowNumber.isEmpty())
            return state.sessionName;
        if (state.sessionName.isEmpty())
            return QStringLiteral("Next: ") + state.nextShowNumber;
        return state.sessionName + QLatin1Char(' ') + state.nextShowNumber;
    }
    return state.sessionName.isEmpty() ? state.showNumberLabel : state.sessionName;
}

QString busyHostText(const CorvalletKit::ServerState& state)
{
    if (!state.stale)
        return QString();
    // The host stamps each document with its wall time when it makes it.
    const std::optional<double> made = state.ltcSampledAtEpoch;
    // Without a usable time the notice still appears, only without the clock. The bounds also keep
    // the milliseconds below well inside qint64.
    if (!made || !std::isfinite(*made) || *made <= 1'000'000'000 || *made >= 253'402'300'800)
        return QStringLiteral("Showing the recording computer's last state: it is busy");
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(qint64(*made * 1000.0)).toLocalTime();
    return QStringLiteral("Showing the recording computer's state as of %1: it is busy")
        .arg(at.toString(QStringLiteral("HH:mm:ss")));
}

QString phaseClock(const CorvalletKit::ServerState& state, double now)
{
    const QString& phase = state.showStatePhase;
    if (phase == QLatin1String("preshow")) {
        if (state.showStateCurtainAt <= 0)
            return QStringLiteral("\u2014");
        // The curtain time lies ahead, so this phase counts down; at zero the text changes instead
        // of going negative.
        const double remaining = state.showStateCurtainAt - now;
        if (remaining <= 0)
            return QStringLiteral("Top of show due");
        return QStringLiteral("Top of show in ") + clockText(remaining);
    }
    if (phase == QLatin1String("act")) {
        if (state.showStateStartedAt <= 0)
            return QStringLiteral("\u2014");
        return clockText(std::max(now - state.showStateStartedAt, 0.0));
    }
    if (phase == QLatin1String("interval")) {
        if (state.showStateStartedAt <= 0)
            return QStringLiteral("\u2014");
        // A start time later than `now` counts as no time elapsed, so the countdown never exceeds
        // the planned length.
        const double elapsed = std::max(now - state.showStateStartedAt, 0.0);
        const double planned = state.showStatePlannedDuration;
        if (planned <= 0)
            return QStringLiteral("\u2191 ") + clockText(elapsed);
        // With 900 s planned, 600 s elapsed reads 5:00 left and 960 s reads -1:00. Exactly on time
        // still reads 0:00 without the minus. With no planned length the clock counts up behind an
        // arrow.
        if (elapsed <= planned)
            return clockText(planned - elapsed);
        return QStringLiteral("-") + clockText(elapsed - planned);
    }
    if (phase == QLatin1String("finished")) {
        if (state.showStateFrozenSeconds <= 0)
            return QStringLiteral("Finished");
        return QStringLiteral("Ran ") + clockText(state.showStateFrozenSeconds);
    }
    return QStringLiteral("\u2014");
}

bool intervalOverrun(const CorvalletKit::ServerState& state, double now)
{
    // The strict comparison matches phaseClock, so this turns true just as the clock gains its
    // minus sign. Without a planned length or a start time there is no overrun.
    return state.showStatePhase == QLatin1String("interval") && state.showStatePlannedDuration > 0
        && state.showStateStartedAt > 0 && state.showStatePlannedDuration < now - state.showStateStartedAt;
}

bool phaseHasClock(const QString& phase)
{
    return phase == QLatin1String("preshow") || phase == QLatin1String("act") || phase == QLatin1String("interval")
        || phase == QLatin1String("finished");
}

std::optional<QColor> hostColor(const QString& text)
{
    // Spaces and tabs around, one "#", then exactly six hex digits.
    QString body = trimSpacesAndTabs(text);
    // Only one "#" is removed, so "##aabbcc" fails the length test below, as does a three-digit
    // colour.
    if (body.startsWith(QLatin1Char('#')))
        body.remove(0, 1);
    if (body.size() != 6)
        return std::nullopt;
    for (QChar c : body)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    return CorvalletKit::colorFromHex(body);
}

QString departmentTitle(const QString& key, const QHash<QString, QString>& labels)
{
    // The host's label is looked up by the key exactly as given, before any change of case.
    const auto found = labels.constFind(key);
    if (found != labels.constEnd())
        return *found;
    QString title = key.toLower();
    bool start = true;
    for (QChar& c : title) {
        if (start && c.isLetter())
            c = c.toUpper();
        // The next character starts a word after a space, underscore or hyphen. "stage_left"
        // becomes "Stage Left", and "front-desk" keeps its hyphen as "Front-Desk".
        start = c == u' ' || c == u'_' || c == u'-';
    }
    return title.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QStringList notesDepartments(const QList<CorvalletKit::RemoteNote>& notes)
{
    QStringList keys;
    for (const CorvalletKit::RemoteNote& note : notes)
        if (!note.department.isEmpty() && !keys.contains(note.department))
            keys.append(note.department);
    return keys;
}

QStringList chatDepartments(const QList<CorvalletKit::ChatMessage>& messages)
{
    QStringList keys;
    for (const CorvalletKit::ChatMessage& message : messages)
        if (!message.department.isEmpty() && !keys.contains(message.department))
            keys.append(message.department);
    return keys;
}

QStringList composerDepartments(const CorvalletKit::ServerState& state)
{
    QStringList keys = state.deptColors.keys();
    // The result is never empty, so there is at least one department to choose.
    if (keys.isEmpty())
        return {QStringLiteral("general")};
    std::sort(keys.begin(), keys.end());
    return keys;
}

QList<CorvalletKit::RemoteNote> filteredNotes(const QList<CorvalletKit::RemoteNote>& notes,
                                              const std::optional<QString>& filter)
{
    // No filter and an empty filter differ: an empty string is still compared, and matches notes
    // without a main department.
    if (!filter)
        return notes;
    QList<CorvalletKit::RemoteNote> shown;
    for (const CorvalletKit::RemoteNote& note : notes)
        if (note.department == *filter || note.departments.contains(*filter))
            shown.append(note);
    return shown;
}

std::optional<QString> mentionQuery(const QString& draft)
{
    const qsizetype at = draft.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return std::nullopt;
    const QString query = draft.mid(at + 1);
    // A space ends the mention: "Hi @an" gives "an", "Hi @an ok" gives none. A bare "@" gives an
    // empty query, which is not none and lets every suggestion match.
    if (query.contains(QLatin1Char(' ')))
        return std::nullopt;
    return query;
}

QStringList mentionSuggestions(const QString& query, const CorvalletKit::ServerState& state,
                               const QList<CorvalletKit::ChatMessage>& messages, const QString& myName)
{
    QStringList names;
    for (const CorvalletKit::PresenceEntry& entry : state.presence)
        if (!names.contains(entry.name))
            names.append(entry.name);
    for (const CorvalletKit::ChatMessage& message : messages)
        if (!message.authorName.isEmpty() && !names.contains(message.authorName))
            names.append(message.authorName);
    // Removed only after both sources are merged, so the user's name cannot come back through an
    // earlier message.
    names.removeIf([&myName](const QString& name) { return name.compare(myName, Qt::CaseInsensitive) == 0; });
    QStringList departments = state.deptColors.keys();
    std::sort(departments.begin(), departments.end());
    for (const QString& key : departments)
        names.append(QStringLiteral("#") + key);
    const QString lowered = query.toLower();
    QStringList kept;
    for (const QString& entry : names) {
        const QString text = entry.toLower();
        // The added "#" lets "li" find "#lighting" without the sign being typed; "#li" finds it
        // through the plain prefix test.
        if (lowered.isEmpty() || text.startsWith(lowered) || text.startsWith(QStringLiteral("#") + lowered))
            kept.append(entry);
        // The list is cut in the order it was built, so six matching people leave no room for
        // departments.
        if (kept.size() == 6)
            break;
    }
    return kept;
}

QString applyMention(const QString& draft, const QString& suggestion)
{
    const qsizetype at = draft.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        return draft;
    QString text = suggestion.startsWith(QLatin1Char('#')) ? suggestion.mid(1) : suggestion;
    const QStringList pieces = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? QString() : pieces.first();
    // Everything from the last "@" is replaced: "Hi @an" with "Anna Lee" becomes "Hi @Anna ", and
    // "#lighting" goes in without its sign. The closing space makes mentionQuery return none,
    // which ends the mention.
    return draft.left(at) + QLatin1Char('@') + first + QLatin1Char(' ');
}

}  // namespace corvallet::monitor
