// The recorded overlay's text read back by an OCR engine: the show name and
// the timecode drawn by the renderer into a full-HD frame, that frame
// encoded to H.264 the way takes are (4:2:0, so thin strokes suffer) and
// decoded again, then read by tesseract: "HAMLET" and the timecode come
// back. Skipped where tesseract is not installed (the frame's way through the
// encoder is still checked).

#include "foundation/ChildProcess.h"
#include "overlays/OverlayRenderer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace corvallet {
namespace OverlayTextOcrPeerTest_cpp {

namespace {

ChildProcessResult runOcrPeer(const QString& program, const QStringList& arguments)
{
    ChildProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    // Only bounds a hung run; nothing here is timed.
    request.timeLimit = std::chrono::seconds(120);
    // One thread: tesseract's OpenMP threads crawl on a loaded machine
    // (tens of seconds a read where one thread takes a fraction of one).
    request.environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    return ChildProcess::run(request);
}

// What tesseract reads in `png` (one block of text), spaces removed.
QString readText(const QString& png, const QString& characters)
{
    const ChildProcessResult ocr =
        runOcrPeer(QStringLiteral("tesseract"), {png, QStringLiteral("stdout"), QStringLiteral("--psm"),
                                                 QStringLiteral("6"), QStringLiteral("-c"),
                                                 QStringLiteral("tessedit_char_whitelist=") + characters});
    EXPECT_TRUE(ocr.succeeded()) << ocr.summary().toStdString() << ocr.standardError.toStdString();
    return QString::fromUtf8(ocr.standardOutput).remove(QRegularExpression(QStringLiteral("\\s")));
}

bool hasBrightStrokes(const QImage& image)
{
    int bright = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
        {
            const QRgb p = image.pixel(x, y);
            bright += std::max({qRed(p), qGreen(p), qBlue(p)}) > 180;
        }
    return bright > 50;
}

TEST(OverlayTextOcrPeer, ShowNameAndTimecodeReadBackFromARecordedFrame)
{
    const QString folder = test::makeTempDir(QStringLiteral("overlayocr"));
    OverlayState state;
    state.showName = QStringLiteral("HAMLET");
    state.ltcString = QStringLiteral("01:23:45:12");
    state.ltcStatus = LTCStatus::locked;
    OverlayWidgetConfig name = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::showName);
    name.frame = {0.05, 0.05, 0.6, 0.12};
    OverlayWidgetConfig ltc = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::ltc);
    ltc.frame = {0.05, 0.6, 0.6, 0.15};
    state.layoutPreset.widgets = {name, ltc};

    OverlayRenderer renderer;
    QImage frame(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(0, 0, 0));
    renderer.prewarmWidgetSnapshots(state, frame.size());
    renderer.drawOverlay(state, frame);
    const QString drawn = QDir(folder).filePath(QStringLiteral("drawn.png"));
    ASSERT_TRUE(frame.save(drawn));

    const QString movie = QDir(folder).filePath(QStringLiteral("take.mp4"));
    const ChildProcessResult encode = runOcrPeer(
        QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"), drawn,
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-b:v"), QStringLiteral("2M"), movie});
    ASSERT_TRUE(encode.succeeded()) << encode.standardError.toStdString();
    const QString decoded = QDir(folder).filePath(QStringLiteral("decoded.png"));
    const ChildProcessResult decode = runOcrPeer(
        QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                   QStringLiteral("-i"), movie, QStringLiteral("-frames:v"), QStringLiteral("1"), decoded});
    ASSERT_TRUE(decode.succeeded()) << decode.standardError.toStdString();
    const QImage picture(decoded);
    ASSERT_EQ(picture.size(), QSize(1920, 1080));

    // Each widget's region on its own, so one line of text per read.
    const QString top = QDir(folder).filePath(QStringLiteral("name.png"));
    const QString bottom = QDir(folder).filePath(QStringLiteral("ltc.png"));
    ASSERT_TRUE(picture.copy(QRect(0, 0, 1920, 300)).save(top));
    ASSERT_TRUE(picture.copy(QRect(0, 580, 1920, 320)).save(bottom));
    // Both crops hold text (bright strokes) whether or not it can be read here.
    EXPECT_TRUE(hasBrightStrokes(picture.copy(QRect(0, 0, 1920, 300))));
    EXPECT_TRUE(hasBrightStrokes(picture.copy(QRect(0, 580, 1920, 320))));
    if (QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty())
        CORVALLET_MISSING() << "tesseract is not installed";
    EXPECT_EQ(readText(top, QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ")), QStringLiteral("HAMLET"));
    EXPECT_TRUE(readText(bottom, QStringLiteral("0123456789:")).contains(QStringLiteral("01:23:45:12")));
}

}  // namespace

}  // namespace OverlayTextOcrPeerTest_cpp
}  // namespace corvallet
