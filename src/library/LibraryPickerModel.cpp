/*
 * Supplies the wording, filtering and file lookup behind a library picker. The title functions
 * reduce a path or file name to its stem, ask recordingTitleFromFilename() for a title and fall
 * back to a tidied stem when there is none. Search functions compare against a query already
 * prepared by searchQuery(), and the message functions choose their text from counts and the
 * search. Results depend on the arguments alone, except for relinkIndex(), which looks into a
 * folder, and relinkIndexAsync(), which does so through FolderQueues and delivers on the main
 * thread.
 */
#include "library/LibraryPickerModel.h"

#include "library/LibraryScan.h"

#include "model/SessionFilename.h"
#include "model/TimecodeSection.h"
#include "foundation/DateByteText.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include <cmath>

namespace corvallet {

namespace {

QString pickerWithoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString pickerLastComponent(const QString& text)
{
    const qsizetype slash = text.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? text.mid(slash + 1) : text;
}

// Splits at the same dot as pickerWithoutExtension(): "a.b.mov" gives "a.b" and "mov", and a name
// whose only dot comes first has no extension.
QString pickerExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// Only the text is lowered here. The query must already be lower case, as searchQuery() returns
// it, or a capital in it would never match.
bool pickerContains(const QString& text, const QString& query)
{
    return text.toLower().contains(query);
}

}  // namespace

QString LibraryPickerModel::rawValue(Mode mode)
{
    return mode == Mode::timecode ? QStringLiteral("Timecode") : QStringLiteral("Recordings");
}

LibraryPickerModel::Mode LibraryPickerModel::modeFromRaw(const QString& raw)
{
    // An unknown or empty stored value falls back to the recordings mode.
    return raw == QLatin1String("Timecode") ? Mode::timecode : Mode::recordings;
}

QString LibraryPickerModel::modeHelp(Mode mode)
{
    return mode == Mode::timecode
               ? QStringLiteral("Sections of timecode first, with every take that covers each one under it.")
               : QStringLiteral("Every take in the library, newest first.");
}

LibrarySort LibraryPickerModel::sortFromRaw(const QString& raw)
{
    return librarySortFromRawValue(raw).value_or(LibrarySort::newestFirst);
}

QString LibraryPickerModel::sortTitle(LibrarySort sort)
{
    switch (sort) {
    case LibrarySort::newestFirst: return QStringLiteral("Newest first");
    case LibrarySort::oldestFirst: return QStringLiteral("Oldest first");
    case LibrarySort::name: return QStringLiteral("Name");
    case LibrarySort::custom: return QStringLiteral("Custom");
    }
    // Reached only by a value outside the enumeration. With no default case, the compiler can
    // still warn about an enumerator the switch misses.
    return QStringLiteral("Newest first");
}

QString LibraryPickerModel::otherSortTitle(ExtraLibraryFiles::Sort sort)
{
    switch (sort) {
    case ExtraLibraryFiles::Sort::newestFirst: return QStringLiteral("Newest first");
    case ExtraLibraryFiles::Sort::oldestFirst: return QStringLiteral("Oldest first");
    case ExtraLibraryFiles::Sort::name: return QStringLiteral("Name");
    }
    return QStringLiteral("Newest first");
}

QString LibraryPickerModel::searchQuery(const QString& typed)
{
    return typed.trimmed().toLower();
}

bool LibraryPickerModel::recordingMatches(const QString& filename, const std::optional<QString>& showName,
                                          const QString& query)
{
    if (query.isEmpty())
        return true;
    // A missing show name is searched as empty text, which cannot contain a query that is not
    // empty.
    return pickerContains(filename, query) || pickerContains(showName.value_or(QString()), query);
}

QString LibraryPickerModel::sessionDisplayName(const QString& keyOrFilename, bool severalTakes)
{
    QString name;
    // Tested on the whole argument before any path is cut off, so the rest of a generated key
    // never reaches the display.
    if (keyOrFilename.startsWith(QLatin1String("new-session-"))) {
        name = QStringLiteral("New session");
    } else {
        const QString component = pickerWithoutExtension(pickerLastComponent(keyOrFilename));
        const std::optional<RecordingTitle> title = recordingTitleFromFilename(component);
        name = title ? title->label : component;
    }
    // Applies to a title's label as well as to a plain stem. A single take keeps its underscores.
    if (severalTakes)
        name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name;
}

QString LibraryPickerModel::otherGroupTitle(const QString& key)
{
    const std::optional<RecordingTitle> title = recordingTitleFromFilename(key);
    if (title)
        return title->showName + QStringLiteral(" – ") + title->label;
    // replace() edits in place, hence the copy of the const key.
    return QString(key).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString LibraryPickerModel::timecodeEntryLabel(const QString& filename)
{
    if (filename.startsWith(QLatin1String("new-session-")))
        return QStringLiteral("New session");
    const QString bare = pickerWithoutExtension(pickerLastComponent(filename));
    const std::optional<RecordingTitle> title = recordingTitleFromFilename(bare);
    return title ? title->label : bare;
}

QString LibraryPickerModel::projectRowTitle(const QString& filename)
{
    const QString bare = pickerWithoutExtension(pickerLastComponent(filename));
    if (const auto title = recordingTitleFromFilename(bare))
        return title->label;
    QString cleaned = bare;
    cleaned.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    // Trimming follows the replacements because a separator at either end has just become a space:
    // "_warm-up_" ends as "warm up".
    return cleaned.trimmed();
}

QString LibraryPickerModel::otherFileTitle(const QString& filename, const std::optional<QDateTime>& fileDate)
{
    const QString bare = pickerWithoutExtension(pickerLastComponent(filename));
    const std::optional<RecordingTitle> title = recordingTitleFromFilename(bare);
    // A recognised title of another type than show is complete by itself, so the file date is not
    // used. Show titles and unrecognised names go on to be told apart by date and time.
    if (title && title->type != SessionType::show)
        return title->showName + QStringLiteral(" – ") + title->label;
    QString stem;
    if (title) {
        stem = title->showName;
    } else {
        stem = bare;
        stem.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
        stem = stem.trimmed();
    }
    // An invalid date formats as empty text and would leave bare dashes in the title. For
    // "warm_up.mov" a valid one gives "warm up", the day, then the time, joined by dashes.
    if (fileDate && fileDate->isValid())
        return stem + QStringLiteral(" – ") + fileDate->toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(" – ") +
               fileDate->toString(QStringLiteral("HH:mm"));
    // Without a usable date a show falls back to its label; an unrecognised name is left with its
    // stem alone.
    if (title)
        return title->showName + QStringLiteral(" – ") + title->label;
    return stem;
}

QString LibraryPickerModel::otherFileDateText(const QDateTime& date)
{
    return date.toString(QStringLiteral("dd/MM/yy")) + QStringLiteral(", ") + date.toString(QStringLiteral("HH:mm"));
}

// `now` is passed in, so the relative day does not depend on when this runs. When there is no
// relative wording, the line is the formatted date alone.
QString LibraryPickerModel::rowDateLine(const QDateTime& date, const QDateTime& now)
{
    const QString formatted = takeDateText(date);
    if (const auto relative = relativeDayText(date, now))
        return *relative + QStringLiteral(" · ") + formatted;
    return formatted;
}

QString LibraryPickerModel::projectHeaderTitle(const std::optional<QString>& projectDisplayName)
{
    return projectDisplayName ? *projectDisplayName : QStringLiteral("This Project");
}

QString LibraryPickerModel::recordingsEmptyMessage(const QString& searchText, bool hasProject)
{
    // The search is tested first, so a search without results is reported as such even when no
    // project is open.
    if (!searchText.isEmpty())
        return QStringLiteral("No recordings match “") + searchText + QStringLiteral("”.");
    if (!hasProject)
        return QStringLiteral("No project open, create or open a project from the toolbar.");
    return QStringLiteral("No recordings in this project yet. Record a session or drag files here.");
}

QList<TimecodeGroup> LibraryPickerModel::visibleSections(const QList<TimecodeGroup>& groups, const QString& search,
                                                         bool withNotesOnly)
{
    const QString query = searchQuery(search);
    QList<TimecodeGroup> shown;
    for (const TimecodeGroup& group : groups) {
        QList<TimecodeTake> takes;
        for (const TimecodeTake& take : group.takes) {
            // The note filter runs before the search, so a take without notes stays hidden even
            // when the section's name or its own label matches.
            if (!withNotesOnly || take.noteCount >= 1)
                takes.append(take);
        }
        // A match on the section's name keeps all takes left so far; otherwise each take has to
        // match by its session label or show name.
        if (!query.isEmpty() && !pickerContains(group.name, query)) {
            QList<TimecodeTake> matching;
            for (const TimecodeTake& take : takes) {
                if (pickerContains(take.sessionLabel, query) || pickerContains(take.showName, query))
                    matching.append(take);
            }
            takes = matching;
        }
        // Also drops a section that had no takes to begin with.
        if (takes.isEmpty())
            continue;
        // Only the takes are replaced in the copy. The name and times still describe the whole
        // section, and the caller's groups stay as they were.
        TimecodeGroup copy = group;
        copy.takes = takes;
        shown.append(copy);
    }
    return shown;
}

QString LibraryPickerModel::timecodeEmptyMessage(const QString& search, bool withNotesOnly)
{
    if (search.isEmpty()) {
        if (withNotesOnly)
            return QStringLiteral("No take with notes carries timecode.");
        return QStringLiteral("No recording in this library carries timecode. Record with LTC, or recover it "
                              "under Playback ▸ Recover Timecode from Audio.");
    }
    return QStringLiteral("No section or take matches “") + search + QStringLiteral("”.");
}

QString LibraryPickerModel::withoutTimecodeFootnote(int withoutTimecode)
{
    if (withoutTimecode < 1)
        return {};
    // One recording needs its own sentence because the verbs change along with the noun.
    if (withoutTimecode == 1)
        return QStringLiteral("1 recording has no timecode and is not listed here.");
    return QString::number(withoutTimecode) + QStringLiteral(" recordings have no timecode and are not listed here.");
}

QString LibraryPickerModel::takeCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 take") : QString::number(count) + QStringLiteral(" takes");
}

QString LibraryPickerModel::formatTakeDuration(double seconds)
{
    // Rounding comes before the choice of format, so 59.6 becomes 60 and prints "1:00" rather than
    // "60 s", and 3599.5 prints "1:00:00". Negative, NaN and infinite lengths print "0 s"; the
    // finite test must come first because llround() has no defined result for the others.
    const long long total = std::isfinite(seconds) ? std::llround(std::max(0.0, seconds)) : 0;
    if (total > 3599)
        return QString::asprintf("%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
    if (total > 59)
        return QString::asprintf("%lld:%02lld", total / 60, total % 60);
    return QString::number(total) + QStringLiteral(" s");
}

LibraryPickerModel::CoverageLabel LibraryPickerModel::coverageLabel(double coverage,
                                                                    std::optional<double> sectionDuration)
{
    if (sectionDuration && *sectionDuration > 0) {
        // Up to two seconds may be missing from a full take. For a section of 120 s, 118 s counts
        // as full and 117 s reads "1:57 of 2:00".
        if (coverage >= *sectionDuration - 2)
            return {true, QStringLiteral("Full section")};
        return {false, formatTakeDuration(coverage) + QStringLiteral(" of ") + formatTakeDuration(*sectionDuration)};
    }
    // Without a positive section length there is nothing to compare with, so the covered time
    // stands alone and is not marked full.
    return {false, formatTakeDuration(coverage)};
}

QString LibraryPickerModel::sectionRangeText(const TimecodeGroup& group)
{
    if (group.isNamed())
        return formatSecondsHMS(group.startSeconds) + QStringLiteral(" – ") + formatSecondsHMS(group.endSeconds);
    // A group without a name shows only where it starts.
    return QStringLiteral("from ") + formatSecondsHMS(group.startSeconds);
}

QString LibraryPickerModel::exportAllClipName(const QString& takeFileName, const QString& sectionName)
{
    QString section = sectionName;
    // A '/' in a section name would be read as a folder separator in the file name. "Ham_03.mov"
    // with section "Act 1/2" gives "Ham_03_Act 1-2.mov".
    section.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char('-'));
    return pickerWithoutExtension(takeFileName) + QLatin1Char('_') + section + QLatin1Char('.') +
           pickerExtension(takeFileName);
}

QString LibraryPickerModel::exportAllFailureLine(const QString& takeFileName, qint64 bytes)
{
    return pickerWithoutExtension(takeFileName) + QStringLiteral(": file is ") +
           QString::number(std::max<qint64>(bytes, 0) / 1024) + QStringLiteral(" KB, not a recording");
}

std::optional<LibraryPickerModel::ExportAllAlert> LibraryPickerModel::exportAllAlert(const QStringList& failures,
                                                                                    int eligible)
{
    if (failures.isEmpty())
        return std::nullopt;
    ExportAllAlert alert;
    // Two failures among five eligible clips read "2 of 5 clips failed"; five or more read "No
    // clips were written".
    alert.message = failures.size() >= eligible ? QStringLiteral("No clips were written")
                                                : QString::number(failures.size()) + QStringLiteral(" of ") +
                                                      QString::number(eligible) + QStringLiteral(" clips failed");
    // At most the first four lines are shown, while the message above still counts every failure.
    alert.details = failures.mid(0, 4);
    return alert;
}

// Three found and two missing read "Found 3 recordings. 2 still not found in that folder."; one
// found and none missing read "Found 1 recording."
QString LibraryPickerModel::findMissingNotice(int found, int stillMissing)
{
    if (found < 1)
        return QStringLiteral("No matches in that folder. Files are matched by name.");
    QString text = QStringLiteral("Found ") + QString::number(found) + QStringLiteral(" recording");
    if (found != 1)
        text += QLatin1Char('s');
    if (stillMissing >= 1)
        return text + QStringLiteral(". ") + QString::number(stillMissing) +
               QStringLiteral(" still not found in that folder.");
    return text + QLatin1Char('.');
}

// Does its work on the calling thread; relinkIndexAsync() wraps this same call.
QHash<QString, QString> LibraryPickerModel::relinkIndex(const QString& folder)
{
    return LibraryScan::nameTable(folder);
}

void LibraryPickerModel::relinkIndexAsync(const QString& folder, const QObject* context,
                                          std::function<void(QHash<QString, QString>)> done)
{
    // A weak pointer, so a pending lookup does not keep `context` alive. A null `context` means
    // `done` is never called.
    QPointer<const QObject> guard(context);
    // The folder is captured by value because the caller's string may be gone by the time the job
    // runs.
    FolderQueues::run(folder, [folder, guard, done = std::move(done)] {
        QHash<QString, QString> index = relinkIndex(folder);
        runOnMain([guard, done, index = std::move(index)] {
            // Checked on the main thread just before the call, so a context that lives there
            // cannot be destroyed between the test and `done`. If it has already gone, the result
            // is dropped.
            if (guard)
                done(index);
        });
    });
}

}  // namespace corvallet
