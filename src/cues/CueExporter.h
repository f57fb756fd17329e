#pragma once

// Texts of the cue exports: cue lists for lighting consoles (grandMA2 macro,
// Eos ASCII show file), cuepoint spreadsheets (plain and timecoded for
// CuePoints), and the documents of a whole recording (cue and note CSV,
// media-cue CSV, Final Draft script). Pure functions: values in, text out; no
// settings, files or state. Writing the files is the export action's job.
//
// Labels come from consoles, media servers and people, so every builder keeps
// its file well formed whatever they hold: CSV fields are quoted, XML text is
// escaped and freed of the characters XML cannot carry, and labels that go
// into console command lines are made single lines, so a line break in a
// label can never start a command or cue of its own.

#include "model/CueEvent.h"
#include "model/NoteEvent.h"
#include "model/TimecodeSegment.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <utility>

namespace corvallet {

class CueExporter {
public:
    // One file of the timecoded CuePoints export.
    struct CuePointsFile {
        QString sectionTag;  // section start timecode with ":" as "."; "all" for the single file
        QString startLTC;    // empty for the single file
        qint64 count = 0;
        QString csv;
        bool operator==(const CuePointsFile&) const = default;
    };

    // Video time of the take at which a timecode (whole seconds of LTC) was
    // recorded; none when the take did not record it.
    using TimecodeToVideoTime = std::function<std::optional<double>(double timecodeSeconds)>;

    // ---- Cuepoint exports -------------------------------------------------
    static QString cuepointsSpreadsheetCSV(const QList<NoteEvent>& cuepoints, double firstCue, double step,
                                           double defaultFade);
    // `now` stamps the Info element; the current local time when invalid.
    static QString grandMA2MacroXML(const QList<NoteEvent>& cuepoints, qint64 sequence, const QString& name,
                                    qint64 macroIndex, double firstCue, double step, const QDateTime& now = {});
    static QString eosASCII(const QList<NoteEvent>& cuepoints, qint64 cueList, const QString& label, double firstCue,
                            double step, double defaultFade);
    // The files (possibly none) and how many cuepoints were left out because
    // their timecode was not recorded in the take.
    static std::pair<QList<CuePointsFile>, qint64> cuePointsFiles(const QList<NoteEvent>& cuepoints,
                                                                  const QList<TimecodeSegment>& segments,
                                                                  bool dropFrame, double frameRate, double firstCue,
                                                                  double step, double defaultFade,
                                                                  const TimecodeToVideoTime& videoTimeForTimecode);

    // ---- Documents of a recording ----------------------------------------
    static QString cuesAndNotesCSV(const QList<CueEvent>& cues, const QList<NoteEvent>& notes);
    static QString mediaCuesCSV(const QList<CueEvent>& cues);
    static QString finalDraftXML(const QList<CueEvent>& cues, const QList<NoteEvent>& notes, const QString& title);

    // ---- Text rules shared by the builders and the export action ---------
    // A cue number or step brought into range: 1 when not finite, 0 when
    // negative, at most 999,999.
    static double clampedCueNumber(double value);
    // Plain integer when whole and below 1e15 in magnitude, else "%g".
    static QString numberText(double value);
    // The cue numbers of `count` cues in order.
    static QList<double> cueNumbers(qsizetype count, double firstCue, double step);
    // One CSV line: every field freed of the characters above, then written
    // by csvField() (quoted, and kept from being read as a spreadsheet formula).
    static QString csvRow(const QStringList& fields);
    // "&" first, then "<", ">", the double quote and the apostrophe; characters
    // XML 1.0 cannot hold (other control characters, U+FFFE, U+FFFF, lone
    // surrogates) are dropped.
    static QString xmlEscaped(QStringView text);
    // A cuepoint's label: its text trimmed.
    static QString label(const NoteEvent& cuepoint);
    // A label for a console command line: one line, no control characters.
    static QString commandLabel(QStringView text);
    // The cuepoint's timecode when it holds a digit, else empty.
    static QString timecodeColumn(QStringView ltcTimecode);
    // "Media", "Audio", "Automation", "Position" or "Lighting".
    static QString categoryWord(CueSource source);
    // "%d:%02d:%02d.%d" of tenths; empty when negative, not finite or 100 h on.
    static QString clockText(double seconds);
    // Stable by video time.
    static QList<NoteEvent> sortedByTime(QList<NoteEvent> notes);
    static QList<CueEvent> sortedByTime(QList<CueEvent> cues);
};

}  // namespace corvallet
