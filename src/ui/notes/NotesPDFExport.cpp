/*
 * Writes the notes of a recording as a PDF with one page, made as tall as its content.
 * NotesPDFExport::write does the whole job synchronously: it counts stills, lays out, draws into a
 * temporary file and commits. NotesPDFExporter wraps it for the screen, going from the save panel
 * to a folder queue and back to the main thread with the finished signal.
 */
#include "ui/notes/NotesPDFExport.h"

#include "ui/notes/NoteStillLookup.h"

#include "shared-client/TelemetrySink.h"
#include "foundation/FolderQueues.h"
#include "foundation/MainThread.h"
#include "foundation/PathNames.h"
#include "log/AppLogManager.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/PdfPages.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace corvallet {

double NotesPDFExport::pageHeight(qsizetype notes, qsizetype stills)
{
    // An estimate from the counts, never under 792: 10 notes with 2 stills give 640 + 170 + 260 =
    // 1070, while 5 notes without stills give 490 and so 792. The 64-bit sum keeps large counts
    // from overflowing.
    const qint64 sized = 64 * static_cast<qint64>(notes) + 170 + 130 * static_cast<qint64>(stills);
    return std::max(static_cast<double>(sized), 792.0);
}

QString NotesPDFExport::suggestedFileName(const QString& showName)
{
    return showName + QStringLiteral(" Notes.pdf");
}

std::optional<QString> NotesPDFExport::stillPath(const QStringList& folders, const std::optional<QString>& fileName)
{
    if (!fileName || fileName->isEmpty())
        return std::nullopt;
    return NoteStillLookup::resolveIn(folders, *fileName);
}

Expected<double> NotesPDFExport::write(NotesPDFView::Inputs page, const QString& path, const CancelToken& token)
{
    const auto cancelled = [&token] { return token.isCancelled(); };
    qsizetype stills = 0;
    if (page.snapshotURL) {
        // Counts only the stills that resolve, since a file name without a picture needs no room.
        for (const NoteEvent& note : page.notes)
            if (note.snapshotFilename && page.snapshotURL(note))
                ++stills;
    }
    NotesPDFView view(page);
    // The layout comes before the page is opened because its measured height sets the page size;
    // it takes the cancel test so that a long one can stop midway.
    if (!view.layOut(cancelled))
        return Error{QStringLiteral("NotesPDF"), 1, QStringLiteral("The export was cancelled.")};
    // Long texts push notes down: the page grows to what was measured.
    const double height = std::max(pageHeight(page.notes.size(), stills), std::ceil(view.contentHeight()));

    // QSaveFile writes beside the target and replaces it only on commit, so a failed or cancelled
    // export leaves an existing PDF as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{QStringLiteral("NotesPDF"), 2, file.errorString()};
    {
        // The block ends the page writer's life before the commit, as it holds a pointer to the
        // file.
        PdfPages pages(&file, QSizeF(NotesPDFView::kWidth, height));
        const Expected<void> drawn =
            pages.addPage([&view, height](QPainter& painter, const QRectF&) { view.paint(painter, height); });
        if (!drawn) {
            file.cancelWriting();
            return drawn.error();
        }
        const Expected<void> done = pages.finish();
        if (!done) {
            file.cancelWriting();
            return done.error();
        }
    }
    // The last point at which a cancel can still leave the target untouched.
    if (token.isCancelled()) {
        file.cancelWriting();
        return Error{QStringLiteral("NotesPDF"), 1, QStringLiteral("The export was cancelled.")};
    }
    if (!file.commit())
        return Error{QStringLiteral("NotesPDF"), 3, file.errorString()};
    return height;
}

NotesPDFExporter::NotesPDFExporter(QObject* parent) : QObject(parent) {}

NotesPDFExporter::~NotesPDFExporter()
{
    m_token.cancel();
}

void NotesPDFExporter::cancel()
{
    m_token.cancel();
}

void NotesPDFExporter::exportNotesPDF(NotesPDFView::Inputs page, FilePanels& panels, QWidget* window)
{
    FilePanels::SaveOptions options;
    options.suggestedName = NotesPDFExport::suggestedFileName(page.showName);
    options.allowedExtensions = {QStringLiteral("pdf")};
    // The panel may answer after the exporter is gone. A dismissed panel or an empty path starts
    // nothing, and finished is not emitted.
    QPointer<NotesPDFExporter> self(this);
    panels.beginSavePanel(options, window, [self, page = std::move(page)](const FilePanels::SaveResult& chosen) {
        if (self && chosen && !chosen->isEmpty())
            self->exportTo(page, *chosen);
    });
}

void NotesPDFExporter::exportTo(NotesPDFView::Inputs page, const QString& path)
{
    m_running = true;
    // The worker gets its own copy, so it does not read the member from another thread.
    const CancelToken token = m_token;
    FolderQueues::run(FolderQueues::folderOf(path), [this, back = m_handBack.way(), token, page = std::move(page),
                                                     path]() mutable {
        Expected<double> result = NotesPDFExport::write(std::move(page), path, token);
        if (token.isCancelled())
            return;
        if (result) {
            AppLogManager::shared().info(QStringLiteral("pdf"), QStringLiteral("Exported notes PDF: ") + path);
        } else {
            const QString message = QStringLiteral("Notes PDF export failed: ") + result.error().message;
            AppLogManager::shared().error(QStringLiteral("pdf"), message);
            CorvalletKit::TelemetrySink::shared().record(QStringLiteral("error"), QStringLiteral("pdf"), message);
        }
        // Back on the main thread, the running flag is cleared before the signal, so a slot
        // already sees the exporter as idle.
        back.post([this, path, result] {
            m_running = false;
            emit finished(Outcome{path, result});
        });
    });
}

}  // namespace corvallet
