#pragma once

#include "export/ExportAudioRouting.h"
#include "export/NotesReelExporter.h"
#include "foundation/MainThread.h"
#include "model/NoteEvent.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace corvallet {

class ExportAudioRoutingPicker;
class FilePanels;
class UserDefaults;

// The sheet that turns one recording's notes into a notes reel: seconds
// kept around each note, whether cuepoints count, which audio goes in, a
// destination from the save panel, and the render watched to its end. The
// rendering is NotesReelExporter's; Cancel asks the exporter itself to stop
// (its cancel() removes the partial file) and closes at once. The audio
// track count is read on the thread pool and applied on the main thread.
class NotesReelSheet : public QDialog {
    Q_OBJECT

public:
    struct Services {
        // The number of audio tracks of a movie, 0 when it cannot be read
        // (called on the thread pool).
        std::function<int(const QString& moviePath)> countAudioTracks;
        // Shows the finished file in the file manager.
        std::function<void(const QString& path)> reveal;
    };

    static constexpr const char* kBeforeKey = "notesReel.before";
    static constexpr const char* kAfterKey = "notesReel.after";
    static constexpr const char* kRoutingKey = "notesReel.audioRouting";

    NotesReelSheet(QList<NoteEvent> notes, QString videoPath, QString showName, UserDefaults& defaults,
                   FilePanels& panels, Services services = {}, QWidget* parent = nullptr);
    ~NotesReelSheet() override;

    // Notes that go in: cuepoints only when asked, by time (stable).
    static QList<NoteEvent> reelNotes(const QList<NoteEvent>& notes, bool includeCuepoints);
    static NotesReelEntry reelEntry(const NoteEvent& note);
    // notes × whole seconds of (before + after); 0 when that sum is not a
    // finite number, limited to what a 64-bit count holds.
    static qint64 estimatedSeconds(qsizetype notes, double before, double after);
    // "12 notes → about 2m 0s of reel".
    static QString estimateText(qsizetype notes, qint64 seconds);
    static QString suggestedFileName(const QString& showName, const QString& videoPath);
    static ExportAudioRouting::Choice routingFromRaw(const QString& raw);
    static QString routingRaw(ExportAudioRouting::Choice choice);
    // The raw counts of the audio tracks and the default audio track count
    // of a movie file read with the media layer.
    static int movieAudioTrackCount(const QString& moviePath);

    double before() const;
    double after() const;
    ExportAudioRouting::Choice audioRouting() const;
    int audioTrackCount() const { return m_trackCount; }
    bool loadingAudio() const { return m_loadingAudio; }
    QSet<int> customAudioIndices() const { return m_custom; }
    std::optional<QString> status() const { return m_status; }
    NotesReelExporter* exporter() const { return m_exporter; }

    void setBefore(double seconds);
    void setAfter(double seconds);
    void setIncludeCuepoints(bool on);
    void setAudioRouting(ExportAudioRouting::Choice choice);
    void setCustomTrack(int index, bool on);
    void setCustomAudioIndices(const QSet<int>& indices);

    // The default button: the save panel, then the render.
    void startExport();
    // Cancel or Escape, at any time.
    void cancelExport();
    void reject() override;

    QPushButton* exportButton() const { return m_export; }
    QLabel* estimateLabel() const { return m_estimate; }
    ExportAudioRoutingPicker* audioPicker() const { return m_audio; }

signals:
    // The routing, the custom tracks, the track count or the loading flag changed.
    void audioChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadTrackCount();
    void refresh();

    QList<NoteEvent> m_notes;
    QString m_videoPath;
    QString m_showName;
    UserDefaults& m_defaults;
    FilePanels& m_panels;
    Services m_services;
    NotesReelExporter* m_exporter = nullptr;
    int m_trackCount = 0;
    bool m_loadingAudio = true;
    bool m_loadStarted = false;
    bool m_closed = false;
    QSet<int> m_custom;
    bool m_includeCuepoints = false;
    std::optional<QString> m_status;

    QDoubleSpinBox* m_before = nullptr;
    QDoubleSpinBox* m_after = nullptr;
    QCheckBox* m_cuepoints = nullptr;
    ExportAudioRoutingPicker* m_audio = nullptr;
    QLabel* m_estimate = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_rendering = nullptr;
    QLabel* m_statusLabel = nullptr;
    QPushButton* m_export = nullptr;
    // The folder work's way back to this sheet, ended with it: none reaches
    // the main thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
