#pragma once

// The cue manager's export actions: the cue list panel's menu exports (cues
// spreadsheet, media cues spreadsheet, Final Draft script, raw sidecar JSON)
// and the cue-list export sheet's cuepoint export. Each asks for a
// destination through the installed save panel, builds the text with
// CueExporter (the grandMA3 macro is composed here) and writes it atomically.
// Main thread only.

#include "cues/CueExportFormatInfo.h"
#include "model/CueExportFormat.h"
#include "model/NoteEvent.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvallet {

class CueManager;

class CueExportActions {
public:
    struct SavePanelRequest {
        QString suggestedName;
        ExportFileType fileType = ExportFileType::commaSeparatedText;
        std::optional<QString> message;
    };

    explicit CueExportActions(CueManager& manager);

    // Shows a save panel; the chosen path, or none when the user cancels.
    // Installed by the view layer; without one every export ends silently.
    using SavePanel = std::function<std::optional<QString>(const SavePanelRequest&)>;
    void setSavePanel(SavePanel panel) { m_savePanel = std::move(panel); }
    using TrackEvent = std::function<void(const QString& event, const QString& kind)>;
    // Records the analytics event `event` with the property "kind"; starts as
    // the process-wide sink below.
    void setTrackEvent(TrackEvent track) { m_trackEvent = std::move(track); }
    // The sink every new instance starts with; the application installs its
    // usage analytics here once at start. Main thread.
    static void setDefaultTrackEvent(TrackEvent sink);
    // The system beep, for a failed write.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

    // The stem of every suggested file name.
    QString exportBaseName() const;
    // The take's cuepoints in a stable order by video time.
    QList<NoteEvent> cuepointNotes() const;

    void exportCuesCSV();
    void exportMediaCuesCSV();
    void exportFinalDraft();
    void exportSidecarJSON();
    void exportCuepoints(CueExportFormat format, qint64 sequence, double firstCue, double step, double fade);

    static QString grandMA3Macro(const QList<NoteEvent>& cuepoints, qint64 sequence, const QString& showName,
                                 double firstCue, double step);
    // The shortest text that reads back as the same value, whole numbers with
    // ".0" (1 -> "1.0", 0.5 -> "0.5").
    static QString shortestNumberText(double value);

private:
    std::optional<QString> askForPath(const QString& suffix, ExportFileType type,
                                      const std::optional<QString>& message) const;
    bool writeText(const QString& path, const QString& text) const;

    CueManager& m_manager;
    SavePanel m_savePanel;
    std::function<void()> m_beep;
    TrackEvent m_trackEvent;
};

}  // namespace corvallet
