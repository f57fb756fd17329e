// The notes PDF of 100 notes, each with a 1080p JPEG still: wall time and
// file size of the export (layout, still reads, vector page through
// PdfPages), against img2pdf putting the same 100 stills into a PDF as they
// are. And 100 row thumbnails from those stills: a full decode then a scale,
// QImageReader's scaled decode, against djpeg -scale 1/8.

#include "foundation/Tasks.h"
#include "ui/notes/NotesPDFExport.h"
#include "ui/notes/NotesPDFView.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace corvallet;

namespace {

// A hundred distinct 1920x1080 JPEGs in a temporary folder that is deleted together with this
// object. paths[i] is note_i.jpg, and the benches write their PDFs into the same folder.
struct Stills {
    QTemporaryDir dir;
    QStringList paths;
    Stills()
    {
        for (int i = 0; i < 100; ++i) {
            QImage image(1920, 1080, QImage::Format_RGB32);
            QPainter painter(&image);
            // The hue moves 37 degrees per still and wraps at 360: still 9 gets 333, still 10 gets
            // 370 % 360 = 10. Since 37 and 360 share no factor, no two of the 100 stills have the
            // same colour.
            painter.fillRect(image.rect(), QColor::fromHsv((i * 37) % 360, 160, 200));
            for (int y = 0; y < 1080; y += 40)
                painter.fillRect(0, y, 1920, 8, QColor(20, 20, 20));
            // The painter has to let go of the image before it is saved.
            painter.end();
            const QString path = dir.filePath(QStringLiteral("note_%1.jpg").arg(i));
            image.save(path, "JPEG", 85);
            paths.append(path);
        }
    }
};

Stills& stills()
{
    // Built on the first call and kept until the program exits, so every bench reads the same
    // files. Each bench calls this ahead of its timed loop, which keeps the drawing and encoding
    // out of the figures.
    static Stills shared;
    return shared;
}

void BM_NotesPDF100WithStills(benchmark::State& state)
{
    Stills& s = stills();
    NotesPDFView::Inputs page;
    page.showName = QStringLiteral("Bench");
    page.sessionType = QStringLiteral("Preview");
    page.generatedAt = QDateTime::currentDateTime();
    for (int i = 0; i < 100; ++i) {
        NoteEvent note;
        note.id = QUuid::createUuid();
        note.text = QStringLiteral("Note %1: the follow spot was late on the entrance").arg(i);
        note.lastLXCueLabel = QStringLiteral("LX %1").arg(i + 1);
        note.ltcTimecode = QStringLiteral("01:00:%1:00").arg(i % 60, 2, 10, QLatin1Char('0'));
        // The note holds the bare file name; the snapshotURL callback below pairs it with the
        // folder to find the still.
        note.snapshotFilename = QFileInfo(s.paths[i]).fileName();
        page.notes.append(note);
    }
    const QString folder = s.dir.path();
    page.snapshotURL = [folder](const NoteEvent& note) { return NotesPDFExport::stillPath({folder}, note.snapshotFilename); };
    const QString out = s.dir.filePath(QStringLiteral("notes.pdf"));
    // Each iteration writes to the same path, so the size read after the loop is that of one PDF,
    // not a sum.
    for (auto _ : state) {
        const Expected<double> written = NotesPDFExport::write(page, out, CancelToken());
        benchmark::DoNotOptimize(written);
    }
    state.counters["bytes"] = double(QFileInfo(out).size());
}
BENCHMARK(BM_NotesPDF100WithStills)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Img2pdf100Stills(benchmark::State& state)
{
    // Checked before stills() so that a machine without the tool skips the bench without first
    // making the images.
    if (QStandardPaths::findExecutable(QStringLiteral("img2pdf")).isEmpty()) {
        state.SkipWithError("img2pdf is not installed");
        return;
    }
    Stills& s = stills();
    const QString out = s.dir.filePath(QStringLiteral("img2pdf.pdf"));
    for (auto _ : state) {
        // A new process per iteration: its launch is part of the measured time, whereas the export
        // above runs inside this process.
        QProcess process;
        process.start(QStringLiteral("img2pdf"), s.paths + QStringList{QStringLiteral("-o"), out});
        process.waitForFinished(120000);
    }
    state.counters["bytes"] = double(QFileInfo(out).size());
}
BENCHMARK(BM_Img2pdf100Stills)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Thumbnails100FullDecode(benchmark::State& state)
{
    Stills& s = stills();
    for (auto _ : state)
        for (const QString& path : s.paths) {
            // 240x135 is exactly an eighth of 1920x1080 on both sides, so keeping the aspect ratio
            // changes nothing and the result matches the size the other two thumbnail benches ask
            // for.
            const QImage thumb = QImage(path).scaled(240, 135, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            benchmark::DoNotOptimize(thumb.constBits());
        }
}
BENCHMARK(BM_Thumbnails100FullDecode)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Thumbnails100ScaledReader(benchmark::State& state)
{
    Stills& s = stills();
    for (auto _ : state)
        for (const QString& path : s.paths) {
            QImageReader reader(path);
            // Must be set before read(), which is what lets the JPEG reader shrink the picture
            // while decoding rather than afterwards.
            reader.setScaledSize(QSize(240, 135));
            const QImage thumb = reader.read();
            benchmark::DoNotOptimize(thumb.constBits());
        }
}
BENCHMARK(BM_Thumbnails100ScaledReader)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_Thumbnails100Djpeg(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("djpeg")).isEmpty()) {
        state.SkipWithError("djpeg is not installed");
        return;
    }
    Stills& s = stills();
    for (auto _ : state)
        for (const QString& path : s.paths) {
            QProcess process;
            // One launch per still, so an iteration includes 100 process starts. The decoded
            // picture goes to /dev/null, which leaves disk writes out of the time.
            process.start(QStringLiteral("djpeg"), {QStringLiteral("-scale"), QStringLiteral("1/8"), QStringLiteral("-outfile"),
                                                    QStringLiteral("/dev/null"), path});
            process.waitForFinished(30000);
        }
}
BENCHMARK(BM_Thumbnails100Djpeg)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
