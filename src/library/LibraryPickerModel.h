#pragma once

#include "library/ExtraLibraryFiles.h"
#include "library/LibrarySort.h"
#include "library/TimecodeIndex.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace corvallet {

// The rules of the playback screen's recordings list that need no widget:
// modes, sort titles, session and entry names, the search, empty states,
// the timecode tab's filter and texts, the "Export all" names and failure
// lines, the Find Missing notice and its folder walk.
class LibraryPickerModel {
public:
    LibraryPickerModel() = delete;

    enum class Mode { recordings, timecode };
    static QString rawValue(Mode mode);
    // Exact raw values only; anything else is the recordings mode.
    static Mode modeFromRaw(const QString& raw);
    static QString modeHelp(Mode mode);

    // A stored sort that is none of the four reads as newest first.
    static LibrarySort sortFromRaw(const QString& raw);
    static QString sortTitle(LibrarySort sort);
    // The other files' sort as its menu names it.
    static QString otherSortTitle(ExtraLibraryFiles::Sort sort);

    // The search as matched: white space trimmed, lower-cased.
    static QString searchQuery(const QString& typed);
    // A project take passes when its name, else its show name, holds the query.
    static bool recordingMatches(const QString& filename, const std::optional<QString>& showName,
                                 const QString& query);

    // A session's name from its key (or a lone take's file name): "New
    // session" for library-made sessions, else the label the file name
    // reader finds, else the bare name; a group of several takes reads "_"
    // as spaces.
    static QString sessionDisplayName(const QString& keyOrFilename, bool severalTakes);
    // The title of a group of other files: show and label joined by " – ",
    // else the key with spaces for "_".
    static QString otherGroupTitle(const QString& key);
    // The label of a timecode index entry from its file name.
    static QString timecodeEntryLabel(const QString& filename);

    // A take row's title from its own file name: the label the file name
    // reader finds, else the name with "_" and "-" as spaces.
    static QString projectRowTitle(const QString& filename);
    // An other file's row title: show and label for a take of another kind
    // than a show; else the show name (or the cleaned name) with the file's
    // date as "dd/MM/yy – HH:mm" when it has one.
    static QString otherFileTitle(const QString& filename, const std::optional<QDateTime>& fileDate);
    // An other file's date line: "dd/MM/yy, HH:mm".
    static QString otherFileDateText(const QDateTime& date);
    // "Yesterday · <date>", or the date alone beyond a week.
    static QString rowDateLine(const QDateTime& date, const QDateTime& now);

    static QString projectHeaderTitle(const std::optional<QString>& projectDisplayName);
    static QString recordingsEmptyMessage(const QString& searchText, bool hasProject);

    // ---- Timecode tab ----
    // The sections as shown: the notes filter, then the search (a section
    // whose name matches keeps its takes; otherwise the takes whose label or
    // show matches); empty sections left out.
    static QList<TimecodeGroup> visibleSections(const QList<TimecodeGroup>& groups, const QString& search,
                                                bool withNotesOnly);
    static QString timecodeEmptyMessage(const QString& search, bool withNotesOnly);
    // Empty for 0.
    static QString withoutTimecodeFootnote(int withoutTimecode);
    static QString takeCountText(qsizetype count);
    // "42 s", "4:05", "1:02:05" (rounded, halves away from zero).
    static QString formatTakeDuration(double seconds);
    struct CoverageLabel {
        bool fullSection = false;  // the "Full section" pill
        QString text;
    };
    static CoverageLabel coverageLabel(double coverage, std::optional<double> sectionDuration);
    static QString sectionRangeText(const TimecodeGroup& group);

    // ---- Export all ----
    static constexpr qint64 kSmallestRecording = 200000;
    // "<take>_<section with - for : and />.<ext>"
    static QString exportAllClipName(const QString& takeFileName, const QString& sectionName);
    static QString exportAllFailureLine(const QString& takeFileName, qint64 bytes);
    struct ExportAllAlert {
        QString message;
        QStringList details;  // the first four failure lines
    };
    static std::optional<ExportAllAlert> exportAllAlert(const QStringList& failures, int eligible);

    // ---- Find Missing ----
    static QString findMissingNotice(int found, int stillMissing);
    // Every movie below `folder` by lower-cased file name: the library's
    // name table (LibraryScan::nameTable, which holds the folder's access
    // while it walks). Blocking: any thread but the main one.
    static QHash<QString, QString> relinkIndex(const QString& folder);
    // relinkIndex on the thread pool; `done` runs on the main thread unless
    // `context` is gone by then.
    static void relinkIndexAsync(const QString& folder, const QObject* context,
                                 std::function<void(QHash<QString, QString>)> done);
};

}  // namespace corvallet
