// VideoView and PdfPages.
#include "ui/kit/PdfPages.h"
#include "ui/kit/VideoView.h"

#include "foundation/HeapPolicy.h"

#include "support/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <thread>

namespace MediaTest_cpp {

using namespace corvallet;

namespace {
// One flat colour lets a scaled frame be checked at a single pixel. RGB32 carries no alpha, so
// samples compare equal to opaque colours.
QImage solid(QSize size, QColor color)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}
}  // namespace

TEST(VideoView, ShowsTheNewestFrameFittedWithBlackBars)
{
    VideoView view;
    view.resize(320, 240);  // 4:3 view, 16:9 frame: bars above and below
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    view.setImage(solid(QSize(160, 90), Qt::red));
    // No events run between the two calls, so both frames arrive before the view is grabbed and
    // the red one must leave no trace.
    view.setImage(solid(QSize(160, 90), Qt::green));  // newer frame wins
    test::processEvents();
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(160, 120)), QColor(Qt::green));
    EXPECT_EQ(QColor(shot.pixel(160, 5)), QColor(Qt::black));
    // Fitting takes the smaller scale: 320/160 = 2 against 240/90 = 2.67. The frame becomes 320 x
    // 180, and the 60 rows left over split into two bars of 30, which is why row 5 is black.
    EXPECT_EQ(view.imageRect(), QRectF(0, 30, 320, 180));
    view.setContentMode(VideoView::ContentMode::Fill);
    // Filling takes the larger scale, 240/90, so the frame is about 427 wide and overflows at the
    // sides. Row 5 now lies inside the picture.
    EXPECT_EQ(view.imageRect().height(), 240);
    const QImage filled = view.grab().toImage();
    EXPECT_EQ(QColor(filled.pixel(160, 5)), QColor(Qt::green));
}

TEST(VideoView, FramesFromAnotherThreadCoalesceIntoFewRepaints)
{
    VideoView view;
    view.resize(64, 36);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    test::processEvents();
    // Showing the view may already have painted it, so repaints are counted from here.
    const int paintedBefore = view.framesPainted();
    std::thread producer([&] {
        // The red channel carries the frame number, so the last frame can be recognised later as
        // red 199.
        for (int i = 0; i < 200; ++i)
            view.setImage(solid(QSize(16, 9), QColor(i, 0, 0)));
    });
    // The main thread handles no events while it waits here, so setImage must not wait for a
    // repaint or the two threads would block each other.
    producer.join();
    test::processEvents();
    EXPECT_EQ(view.framesReceived(), 200);
    // Every frame is counted as received, but pending repaints merge, so 200 frames cost two
    // paints at most.
    EXPECT_LE(view.framesPainted() - paintedBefore, 2);
    EXPECT_EQ(view.currentImage().pixelColor(0, 0), QColor(199, 0, 0));
    view.clear();
    EXPECT_FALSE(view.hasImage());
}

TEST(PdfPages, WritesPagesThatPdftotextReadsBack)
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        CORVALLET_MISSING() << "pdftotext (poppler-utils) is not installed";
    const QString dir = test::makeTempDir(QStringLiteral("pdf"));
    const QString path = dir + QStringLiteral("/Session Summary.pdf");
    // The counter covers more than this one write, so only its growth from here is compared.
    const int releases = HeapPolicy::releasesRequested();
    // The callback runs once per page with an index that starts at zero, hence the index + 1 in
    // the printed text. The size is in points, and pdfinfo must report it back unscaled.
    const Expected<void> written = PdfPages::write(
        path, 2, QSizeF(612, 792),
        [](QPainter& p, const QRectF& page, int index) {
            p.setFont(QFont(QStringLiteral("Inter"), 14));
            p.drawText(QRectF(page.left() + 54, page.top() + 54, 400, 30), Qt::AlignLeft,
                       QStringLiteral("Cue report page %1").arg(index + 1));
            p.drawRect(page.adjusted(36, 36, -36, -36));
        },
        QStringLiteral("Cue report"));
    // The streamed text is evaluated only when the assertion fails, so error() is not read after a
    // successful write.
    ASSERT_TRUE(written) << written.error().message.toStdString();
    // The document's memory goes back to the system once it is written.
    EXPECT_GT(HeapPolicy::releasesRequested(), releases);

    QProcess proc;
    proc.start(pdftotext, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    ASSERT_TRUE(proc.waitForFinished(30000));
    ASSERT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(proc.readAllStandardOutput());
    const int first = text.indexOf(QStringLiteral("Cue report page 1"));
    // pdftotext ends each page with a form feed. Finding it between the two texts proves that they
    // are on separate pages. A missing feed gives -1 and fails the next check.
    const int feed = text.indexOf(QLatin1Char('\f'));
    const int second = text.indexOf(QStringLiteral("Cue report page 2"));
    EXPECT_GE(first, 0) << text.toStdString();
    EXPECT_GT(feed, first);   // a page break between the two
    EXPECT_GT(second, feed);

    QProcess info;
    info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {path});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString meta = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(meta.contains(QStringLiteral("612 x 792 pts"))) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Pages:\\s+2"))));
    // Nothing but the finished file is left in the folder.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Session Summary.pdf")});
}

TEST(PdfPages, AnUnwritablePathFailsAndLeavesTheDestinationAlone)
{
    const QString dir = test::makeTempDir(QStringLiteral("pdf-fail"));
    // A file stands where the folder should be.
    QFile blocker(dir + QStringLiteral("/reports"));
    // A path below a regular file cannot be created even by a user who bypasses file permissions,
    // so the failure does not depend on who runs the test.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    PdfPages pdf(dir + QStringLiteral("/reports/out.pdf"));
    EXPECT_FALSE(pdf.addPage([](QPainter&, const QRectF&) {}));
    // The failed page does not end the object's use: finish() can still be called and is where the
    // error is handed over.
    const Expected<void> done = pdf.finish();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().domain, QStringLiteral("PdfPages"));

    // An earlier report is not replaced by a document that is abandoned.
    const QString existing = dir + QStringLiteral("/old.pdf");
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous");
    // Closing flushes the old text to disk before the document is started on the same path.
    old.close();
    {
        // The scope ends without finish(), so the destructor has to drop the page already drawn.
        // The old file is read only after that.
        PdfPages abandoned(existing);
        ASSERT_TRUE(abandoned.addPage([](QPainter& p, const QRectF&) { p.drawText(10, 10, QStringLiteral("x")); }));
    }
    QFile check(existing);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("previous"));
}

TEST(PdfPages, DrawsIntoADeviceWithoutTouchingAFile)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The caller opens the device and owns it. The inner scope ends the document before the bytes
    // are examined.
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    {
        PdfPages pdf(&buffer, QSizeF(612, 792), QStringLiteral("In memory"));
        ASSERT_TRUE(pdf.addPage([](QPainter& p, const QRectF&) { p.drawText(40, 40, QStringLiteral("one")); }));
        ASSERT_TRUE(pdf.addPage([](QPainter& p, const QRectF&) { p.drawText(40, 40, QStringLiteral("two")); }));
        ASSERT_TRUE(pdf.finish());
        EXPECT_TRUE(pdf.path().isEmpty());
    }
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    const QString dir = test::makeTempDir(QStringLiteral("pdf-memory"));
    const QString path = dir + QStringLiteral("/memory.pdf");
    // pdfinfo is given a path, so the bytes from memory are copied to a file first.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (pdfinfo.isEmpty())
        CORVALLET_MISSING() << "pdfinfo (poppler-utils) is not installed";
    QProcess info;
    info.start(pdfinfo, {path});
    ASSERT_TRUE(info.waitForFinished(30000));
    const QString meta = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Pages:\\s+2")))) << meta.toStdString();
    EXPECT_TRUE(meta.contains(QRegularExpression(QStringLiteral("Title:\\s+In memory")))) << meta.toStdString();

    // A device that is not open for writing fails at the first page.
    QBuffer closed;
    // The constructor has no result to check, so a refused device shows up in addPage, and
    // finish() must fail too rather than report an empty document as written.
    PdfPages refused(&closed, QSizeF(612, 792));
    EXPECT_FALSE(refused.addPage([](QPainter&, const QRectF&) {}));
    EXPECT_FALSE(refused.finish());
}

}  // namespace MediaTest_cpp
