#pragma once

#include "foundation/Expected.h"
#include "foundation/MainThread.h"
#include "foundation/Tasks.h"
#include "ui/notes/NotesPDFView.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

class FilePanels;

// Writes a recording's notes as a one-page PDF: 612 points wide and as tall
// as the notes need (the larger of the sized formula and the measured
// layout, never below US Letter). The page is NotesPDFView drawn as vectors
// through PdfPages into a QSaveFile, so a failed or cancelled export leaves
// whatever stood at the destination untouched. Pure functions; write() runs
// on a worker.
class NotesPDFExport {
public:
    // max(64 × notes + 170 + 130 × stills, 792).
    static double pageHeight(qsizetype notes, qsizetype stills);
    // "<show> Notes.pdf".
    static QString suggestedFileName(const QString& showName);
    // The still of a note: `fileName` looked up in each folder in turn. Only
    // a plain file name passes (names come from phones and the cloud); one
    // with a separator, "..", NUL or an absolute path is no still.
    static std::optional<QString> stillPath(const QStringList& folders, const std::optional<QString>& fileName);
    // Lays the page out (reading the stills), draws it and saves it at
    // `path`. A cancelled token ends the work without writing.
    static Expected<double> write(NotesPDFView::Inputs page, const QString& path, const CancelToken& token);
};

// The "Export notes as PDF" action of the notes panel: the save panel on the
// main thread, then the layout, still reads and the write on a worker with a
// CancelToken the exporter cancels when it goes (its window closed). The
// outcome is logged in category "pdf" (and a failure recorded as telemetry)
// and handed to `finished` on the main thread.
class NotesPDFExporter : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        QString path;
        Expected<double> height;  // the page height written, or the error
    };

    explicit NotesPDFExporter(QObject* parent = nullptr);
    ~NotesPDFExporter() override;

    // Asks where to save (PDF only, "<show> Notes.pdf" suggested) through
    // `panels`, then writes. Cancelling the panel ends it silently.
    void exportNotesPDF(NotesPDFView::Inputs page, FilePanels& panels, QWidget* window = nullptr);
    // Writes to `path` without asking.
    void exportTo(NotesPDFView::Inputs page, const QString& path);
    void cancel();
    bool isRunning() const { return m_running; }

signals:
    void finished(const NotesPDFExporter::Outcome& outcome);

private:
    CancelToken m_token;
    bool m_running = false;
    // The writes' way back, ended with the exporter: none reaches the main
    // thread after it.
    MainHandBack m_handBack;
};

}  // namespace corvallet
