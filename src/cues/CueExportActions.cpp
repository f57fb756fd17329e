/*
 * Turns the cue manager's cues and notes into files the user saves. Each export returns at once if
 * it has nothing to write, gets a destination from askForPath and writes atomically; a cancelled
 * panel ends it silently, while a failed write is logged and, if a beep is set, heard. Panel, beep
 * and event sink are optional callbacks, but without a panel nothing is exported. CueExporter does
 * the formatting, except for the grandMA3 macro built here and the JSON that the record encodes
 * itself.
 */
#include "cues/CueExportActions.h"

#include "foundation/PathNames.h"

#include "cues/CueExporter.h"
#include "cues/CueManager.h"
#include "foundation/AtomicFile.h"
#include "model/RecordText.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace corvallet {

namespace {

const QString kExportCategory = QStringLiteral("export");

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

}  // namespace

namespace {
CueExportActions::TrackEvent& defaultTrackEvent()
{
    // A function-local static is built on first use, so setting the sink does not depend on the
    // order of static initialisation across the program.
    static CueExportActions::TrackEvent sink;
    return sink;
}
}  // namespace

// Each CueExportActions copies the sink when it is constructed, so this must run before that;
// objects that already exist keep the one they have.
void CueExportActions::setDefaultTrackEvent(TrackEvent sink)
{
    defaultTrackEvent() = std::move(sink);
}

CueExportActions::CueExportActions(CueManager& manager)
    : m_manager(manager), m_trackEvent(defaultTrackEvent())
{
}

// The metadata file's name comes first; the show name is used only when there is no such file, not
// when its name turns out blank. Characters that are special in paths become dashes, so "Act 1/2:
// Finale" gives "Act 1-2- Finale".
QString CueExportActions::exportBaseName() const
{
    QString name;
    if (const auto url = m_manager.metadataURL())
        name = QFileInfo(*url).completeBaseName();
    else if (m_manager.sidecarMeta)
        name = m_manager.sidecarMeta->showName;
    name = trimmedText(name);
    if (name.isEmpty())
        return QStringLiteral("cue_list");
    static const QString kReplaced = QStringLiteral("/\\?%*|\"<>:");
    for (QChar& c : name) {
        if (kReplaced.contains(c))
            c = QLatin1Char('-');
    }
    return name;
}

QList<NoteEvent> CueExportActions::cuepointNotes() const
{
    QList<NoteEvent> cuepoints;
    for (const NoteEvent& note : m_manager.notes()) {
        if (note.markerKind == MarkerKind::cuepoint)
            cuepoints.append(note);
    }
    return CueExporter::sortedByTime(cuepoints);
}

// No panel, a cancelled panel and an empty path all come back as none, so callers need only one
// check. The suffix carries the extension.
std::optional<QString> CueExportActions::askForPath(const QString& suffix, ExportFileType type,
                                                    const std::optional<QString>& message) const
{
    if (!m_savePanel)
        return std::nullopt;
    auto path = m_savePanel({exportBaseName() + suffix, type, message});
    if (!path || path->isEmpty())
        return std::nullopt;
    return path;
}

// Failed writes are not silent: the user hears the beep and the log says why,
// and the export is not reported as done.
bool CueExportActions::writeText(const QString& path, const QString& text) const
{
    const auto written = writeFileAtomically(path, text.toUtf8());
    if (written)
        return true;
    cuelog::warn(kExportCategory, QStringLiteral("Export to ") + fileNameOf(path)
                                      + QStringLiteral(" failed: ") + written.error().message);
    if (m_beep)
        m_beep();
    return false;
}

void CueExportActions::exportCuesCSV()
{
    if (m_manager.cues().isEmpty() && m_manager.notes().isEmpty())
        return;
    // The text is made before the path is asked for, so the file holds the cues as they were when
    // the export began.
    const QString text = CueExporter::cuesAndNotesCSV(m_manager.sortedCues(), m_manager.notes());
    if (const auto path = askForPath(QStringLiteral("_cues.csv"), ExportFileType::commaSeparatedText, std::nullopt))
        writeText(*path, text);
}

void CueExportActions::exportMediaCuesCSV()
{
    const QList<CueEvent> mediaCues = m_manager.mediaCuesSorted();
    if (mediaCues.isEmpty())
        return;
    const QString text = CueExporter::mediaCuesCSV(mediaCues);
    const auto path = askForPath(QStringLiteral("_media_cues.csv"), ExportFileType::commaSeparatedText,
                                 QStringLiteral("Media cues from this recording, with how long each one ran"));
    if (!path || !writeText(*path, text))
        return;
    if (m_trackEvent)
        m_trackEvent(QStringLiteral("export_done"), QStringLiteral("media_cues"));
    cuelog::info(kExportCategory, QStringLiteral("Exported ") + QString::number(mediaCues.size())
                                      + QStringLiteral(" media cue(s) to ") + fileNameOf(*path));
}

void CueExportActions::exportFinalDraft()
{
    if (m_manager.cues().isEmpty())
        return;
    const QString title = m_manager.sidecarMeta ? m_manager.sidecarMeta->showName : QString();
    const QString text = CueExporter::finalDraftXML(m_manager.sortedCues(), m_manager.notes(), title);
    if (const auto path = askForPath(QStringLiteral("_cues.fdx"), ExportFileType::xml, std::nullopt))
        writeText(*path, text);
}

void CueExportActions::exportSidecarJSON()
{
    if (!m_manager.sidecarMeta)
        return;
    // Works on a copy: the live cues and notes replace those in the record, and the manager's own
    // record stays as it was. An empty note list is stored as none.
    SidecarData record = *m_manager.sidecarMeta;
    record.cues = m_manager.cues();
    record.notes = m_manager.notes().isEmpty() ? std::nullopt : std::optional(m_manager.notes());
    const auto path = askForPath(QStringLiteral("_cues.json"), ExportFileType::json, std::nullopt);
    if (!path)
        return;
    const auto encoded = record.encodedJSON();
    if (!encoded) {
        cuelog::warn(kExportCategory, QStringLiteral("Export to ") + fileNameOf(*path)
                                          + QStringLiteral(" failed: ") + encoded.error().message);
        if (m_beep)
            m_beep();
        return;
    }
    const auto written = writeFileAtomically(*path, *encoded);
    if (!written) {
        cuelog::warn(kExportCategory, QStringLiteral("Export to ") + fileNameOf(*path)
                                          + QStringLiteral(" failed: ") + written.error().message);
        if (m_beep)
            m_beep();
    }
}

// Not every format uses every number: the spreadsheet and the CuePoints files take no `sequence`,
// and the two grandMA macros take no `fade`.
void CueExportActions::exportCuepoints(CueExportFormat format, qint64 sequence, double firstCue, double step,
                                       double fade)
{
    const QList<NoteEvent> cuepoints = cuepointNotes();
    if (cuepoints.isEmpty())
        return;
    const CueExportFormatInfo info = cueExportFormatInfo(format);
    const auto chosen = askForPath(info.fileSuffix, info.fileType, info.description);
    if (!chosen)
        return;

    // CuePoints is handled apart because one chosen path can lead to several files, and because
    // cuepoints whose timecode was not recorded are left out and counted.
    if (format == CueExportFormat::cuepoints) {
        const QList<TimecodeSegment> segments = m_manager.takeTimecodeSegments();
        const auto [files, leftOut] = CueExporter::cuePointsFiles(
            cuepoints, segments, m_manager.isDropFrame(), m_manager.takeFrameRate(), firstCue, step, fade,
            [this](double seconds) { return m_manager.videoTimeForTimecode(seconds); });
        // The path is split so that a section tag can go before the extension: "Act1.v2.csv" gives
        // the stem "Act1.v2" and the extension "csv". A path without an extension is all stem and
        // gets "csv".
        const QFileInfo chosenInfo(*chosen);
        const QString extension = chosenInfo.suffix().isEmpty() ? QStringLiteral("csv") : chosenInfo.suffix();
        const QString stem = chosenInfo.suffix().isEmpty()
                                 ? *chosen
                                 : chosenInfo.dir().filePath(chosenInfo.completeBaseName());
        qsizetype writtenFiles = 0;
        for (const CueExporter::CuePointsFile& file : files) {
            // The chosen path is used as it stands only for a lone file without a start timecode.
            // Otherwise the tag goes into the name, so with a tag "A" the choice "Act1_cues.csv"
            // writes "Act1_cues_A.csv".
            const bool single = files.size() == 1 && file.startLTC.isEmpty();
            const QString path = single ? *chosen
                                        : stem + QLatin1Char('_') + fileNameSafeText(file.sectionTag)
                                              + QLatin1Char('.') + extension;
            if (writeText(path, file.csv))
                ++writtenFiles;
        }
        // One failed file does not stop the rest; the export goes unreported only when all of them
        // fail, and writeText has logged each failure by then. An empty file list goes on, so the
        // log can still say how many cuepoints were left out.
        if (writtenFiles == 0 && !files.isEmpty())
            return;
        if (m_trackEvent)
            m_trackEvent(QStringLiteral("export_done"), info.analyticsKind);
        QString line = QStringLiteral("Exported ") + QString::number(cuepoints.size() - leftOut)
                       + QStringLiteral(" cuepoint(s) as CuePoints in ") + QString::number(writtenFiles)
                       + QStringLiteral(" file(s) next to ") + fileNameOf(*chosen);
        if (leftOut > 0)
            line += QStringLiteral("; ") + QString::number(leftOut)
                    + QStringLiteral(" left out, their timecode was not recorded in this take");
        cuelog::info(kExportCategory, line);
        return;
    }

    const QString metaName = m_manager.sidecarMeta ? m_manager.sidecarMeta->showName : QString();
    const QString showName = metaName.isEmpty() ? QStringLiteral("Corvallet Cues") : metaName;
    QString content;
    switch (format) {
    case CueExportFormat::csv:
        content = CueExporter::cuepointsSpreadsheetCSV(cuepoints, firstCue, step, fade);
        break;
    case CueExportFormat::ma2:
        content = CueExporter::grandMA2MacroXML(cuepoints, sequence, showName, 1, firstCue, step);
        break;
    case CueExportFormat::ma3:
        content = grandMA3Macro(cuepoints, sequence, showName, firstCue, step);
        break;
    case CueExportFormat::eos:
        content = CueExporter::eosASCII(cuepoints, sequence, showName, firstCue, step, fade);
        break;
    case CueExportFormat::cuepoints:
        break;
    }
    if (!writeText(*chosen, content))
        return;
    if (m_trackEvent)
        m_trackEvent(QStringLiteral("export_done"), info.analyticsKind);
    cuelog::info(kExportCategory, QStringLiteral("Exported ") + QString::number(cuepoints.size())
                                      + QStringLiteral(" cuepoint(s) as ") + info.title + QStringLiteral(" to ")
                                      + fileNameOf(*chosen) + QStringLiteral(" (from ") + shortestNumberText(firstCue)
                                      + QStringLiteral(" step ") + shortestNumberText(step) + QLatin1Char(')'));
}

QString CueExportActions::grandMA3Macro(const QList<NoteEvent>& cuepoints, qint64 sequence, const QString& showName,
                                        double firstCue, double step)
{
    // Anything below 2, so also 0 or a negative number, becomes sequence 1.
    const QString s = QString::number(sequence < 2 ? 1 : sequence);
    // Sorted here as well, because numbers and cuepoints are paired by index and a caller may pass
    // them in any order.
    const QList<NoteEvent> sorted = CueExporter::sortedByTime(cuepoints);
    const QList<double> numbers = CueExporter::cueNumbers(sorted.size(), firstCue, step);
    QStringList macroLines;
    const auto macroLine = [](const QString& command) {
        return QStringLiteral("        <MacroLine Command=\"") + CueExporter::xmlEscaped(command)
               + QStringLiteral("\" />");
    };
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const QString n = CueExporter::numberText(numbers[i]);
        QString cueLabel = CueExporter::commandLabel(CueExporter::label(sorted[i]));
        // The label stands between double quotes inside the console command, so a quote of its own
        // would end it early: Go "now" becomes Go 'now'. XML escaping does not help there, as it
        // is undone when the file is parsed.
        cueLabel.replace(QLatin1Char('"'), QLatin1Char('\''));
        // Store comes before Set, since the cue has to exist before it can be named.
        macroLines.append(macroLine(QStringLiteral("Store Sequence ") + s + QStringLiteral(" Cue ") + n));
        macroLines.append(macroLine(QStringLiteral("Set Sequence ") + s + QStringLiteral(" Cue ") + n
                                    + QStringLiteral(" Property \"Name\" \"") + cueLabel + QLatin1Char('"')));
    }
    const QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<GMA3 DataVersion=\"2.2.5.0\">"),
        QStringLiteral("    <Macro Name=\"") + CueExporter::xmlEscaped(showName) + QStringLiteral("\">"),
        macroLines.join(QLatin1Char('\n')),
        QStringLiteral("    </Macro>"),
        QStringLiteral("</GMA3>"),
    };
    return lines.join(QLatin1Char('\n'));
}

// to_chars writes the fewest digits that read back as the same value, whatever the locale. Whole
// numbers written plainly get ".0", so 1 becomes "1.0"; 0.5 stays "0.5", and 1e+30 is left alone
// because of its other characters. The shortest form of a double fits well within 64 characters.
QString CueExportActions::shortestNumberText(double value)
{
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    QString text = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    const bool plainInteger = std::all_of(text.begin(), text.end(),
                                          [](QChar c) { return c.isDigit() || c == QLatin1Char('-'); });
    if (plainInteger)
        text += QStringLiteral(".0");
    return text;
}

}  // namespace corvallet
