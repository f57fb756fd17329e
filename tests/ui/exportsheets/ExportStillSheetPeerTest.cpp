/*
 * Makes short clips whose colour is worked out from the frame number, opens the still sheet on
 * them and reads pixels back, so a wrong frame, a wrong turn or a lost annotation shows up as a
 * wrong colour. StillRig stands in for the application around the sheet: it gives a real drawing
 * canvas, stored defaults in a temporary folder and a save panel answered by script. The sheet's
 * links point back into the rig, so a test makes the rig first and the sheet after it. Frames load
 * in the background, which is why the tests wait before looking at the image.
 */
#include "foundation/UserDefaults.h"
#include "support/LTCTakeSupport.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportStillSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/notes/AnnotationDrawing.h"
#include "ui/notes/AnnotationDrawingCanvas.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace ExportStillSheetPeerTest_cpp {

using namespace corvallet;

namespace {

// One colour per frame, far apart, so a frame tells its number: red is
// 37 n mod 256, green 71 n mod 256, blue 255 - red.
QColor stillFrameColour(int n)
{
    // Frame 17 gives red 629 mod 256 = 117, green 1207 mod 256 = 183 and blue 138. Frame 18 gives
    // 154, 254 and 101. Red moves by 37, or by 219 where it wraps, so neighbouring frames cannot
    // pass for each other within the tolerance of near().
    const int r = (37 * n) % 256;
    return QColor(r, (71 * n) % 256, 255 - r);
}

// Writes a quarter turn into the only track's header matrix, as a phone
// filming upright does (this FFmpeg no longer writes "rotate" metadata).
bool turnQuarter(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("tkhd");
    // The type name follows a four-byte box size, so an offset below 4 means either no match (-1)
    // or bytes that cannot be a box.
    if (at < 4)
        return false;
    const int version = quint8(bytes[at + 4]);
    // From the type name, skip the name itself, the version and flags, then the times, track
    // number and duration, which take 20 bytes in version 0 and 32 in version 1 because of its
    // 64-bit fields. Two groups of 8 bytes follow before the matrix, so it starts at offset 44 or
    // 56.
    const qsizetype matrix = at + 4 + 4 + (version == 1 ? 32 : 20) + 8 + 8;
    // Fixed point: 65536 is 1.0, and the last value is 1.0 with 30 fraction bits. A point (x, y)
    // lands on (90 - y, x), so the 160x90 picture becomes 90x160; the shift by 90, the stored
    // height, keeps it out of negative coordinates.
    const qint32 values[9] = {0, 65536, 0, -65536, 0, 0, 90 << 16, 0, 1 << 30};
    // The format is big-endian, whatever the host: 65536 is stored as 00 01 00 00. Going through
    // quint32 keeps the shifts of the negative entry well defined.
    for (int i = 0; i < 9; ++i)
        for (int b = 0; b < 4; ++b)
            bytes[matrix + i * 4 + b] = char((quint32(values[i]) >> (24 - 8 * b)) & 0xff);
    // Reading left the position at the end, so without the seek a second copy would be appended.
    // The length stays the same, which keeps the offsets stored elsewhere in the file valid.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

// The filter's formulas must stay the same as those in stillFrameColour. Two seconds at 30 frames
// give frames 0 to 59. Lossless coding without chroma subsampling leaves little more than the
// rounding between RGB and YUV, while B-frames make the decoding order differ from the display
// order.
bool makeExactFrameTake(const QString& path, bool portrait)
{
    QStringList arguments{"-f", "lavfi", "-i",
                          "color=c=black:s=160x90:r=30:d=2,format=rgb24,geq=r='mod(37*N,256)':g='mod(71*N,256)':"
                          "b='255-mod(37*N,256)'",
                          "-c:v", "libx264", "-g", "30", "-bf", "2", "-pix_fmt", "yuv444p", "-qp", "0"};
    arguments << path;
    if (!test::runFfmpeg(arguments))
        return false;
    return !portrait || turnQuarter(path);
}

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The file panels are shared by the whole process, so the constructor installs the scripted ones
// and the destructor takes them away again before the next test. The folder is declared ahead of
// the defaults because their path is built from it.
struct StillRig {
    QString folder = test::makeTempDir(QStringLiteral("still-sheet"));
    UserDefaults defaults{folder + QStringLiteral("/d.json")};
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    int closes = 0;
    StillRig() { FilePanels::setShared(panels); }
    ~StillRig() { FilePanels::setShared(nullptr); }
    ExportStillSheet::Links links()
    {
        ExportStillSheet::Links l;
        l.defaults = &defaults;
        l.makeCanvas = [](Binding<QList<AnnotationShape>> shapes, QWidget* parent) -> QWidget* {
            return new AnnotationDrawingCanvas(shapes, parent);
        };
        l.updateCanvas = [](QWidget* canvas, const std::optional<QImage>& image, bool snap) {
            // The unchecked cast holds only for a widget that came from makeCanvas above; change
            // the two together.
            auto* drawing = static_cast<AnnotationDrawingCanvas*>(canvas);
            drawing->setImage(image);
            drawing->setSnapEnabled(snap);
            drawing->update();
        };
        l.drawShapes = [](const QList<AnnotationShape>& shapes, QPainter& painter, const QRectF& target) {
            drawAnnotationShapes(shapes, painter, target);
        };
        l.onClose = [this] { ++closes; };
        return l;
    }
};

}  // namespace

TEST(ExportStillSheetPeer, TheExactFrameWithItsAnnotationsAtFullSize)
{
    StillRig rig;
    const QString take = rig.folder + QStringLiteral("/Frames.mp4");
    ASSERT_TRUE(makeExactFrameTake(take, false));
    // Half a frame past 17/30 s is the middle of frame 17, so rounding of the time cannot tip the
    // result into frame 16 or 18.
    ExportStillSheet sheet(take, 17.5 / 30.0, QStringLiteral("Frames_still"), rig.links());
    sheet.show();
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.image().has_value(); }, 20000));
    ASSERT_EQ(sheet.image()->size(), QSize(160, 90));
    EXPECT_TRUE(near(sheet.image()->pixelColor(20, 20), stillFrameColour(17)))
        << sheet.image()->pixelColor(20, 20).name().toStdString();
    EXPECT_EQ(sheet.captionLabel()->text(), QStringLiteral("Draw to annotate (optional)"));
    EXPECT_FALSE(sheet.undoButton()->isEnabled());

    // The points are fractions of the picture: on 160x90 the arrow runs from (16, 45) to (144,
    // 45), across the centre that is sampled below.
    sheet.setShapes({AnnotationShape::arrow({0.1, 0.5}, {0.9, 0.5})});
    EXPECT_EQ(sheet.captionLabel()->text(), QStringLiteral("1 annotation"));
    EXPECT_TRUE(sheet.clearButton()->isEnabled());
    // The answer has no extension; the file is expected at out.png all the same.
    rig.panels->answerSave(rig.folder + QStringLiteral("/out"));
    sheet.exportButton()->click();
    EXPECT_EQ(rig.closes, 1);
    ASSERT_EQ(rig.panels->savePanels().size(), 1);
    EXPECT_EQ(rig.panels->savePanels()[0].suggestedName, QStringLiteral("Frames_still"));
    const QString png = rig.folder + QStringLiteral("/out.png");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QImage(png).width() > 0; }, 10000));
    const QImage saved(png);
    EXPECT_EQ(saved.size(), QSize(160, 90));
    const QColor under = saved.pixelColor(80, 45);
    // Without the arrow this pixel would show frame 17, with red 117 and green 183, and both
    // checks would fail.
    EXPECT_GT(under.red(), 200);
    EXPECT_LT(under.green(), 80);
    EXPECT_TRUE(near(saved.pixelColor(20, 20), stillFrameColour(17)));
}

TEST(ExportStillSheetPeer, APortraitTakeComesOutUpright)
{
    StillRig rig;
    const QString take = rig.folder + QStringLiteral("/Portrait.mp4");
    ASSERT_TRUE(makeExactFrameTake(take, true));
    const QByteArray rotation = [&] {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "stream_side_data=rotation", "-of", "csv=p=0", take});
        probe.waitForFinished(30000);
        return probe.readAllStandardOutput().trimmed();
    }();
    // Checks the clip before the sheet: had the patched matrix not been understood, the size check
    // below would blame the wrong code.
    ASSERT_FALSE(rotation.isEmpty()) << "ffmpeg wrote no display matrix";
    const std::optional<QImage> frame = ExportStillSheet::grabFrame(take, 5.5 / 30.0);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->size(), QSize(90, 160));
    EXPECT_TRUE(near(frame->pixelColor(45, 80), stillFrameColour(5)));
}

TEST(ExportStillSheetPeer, AMissingFileLeavesExportDisabledAndCancelCloses)
{
    StillRig rig;
    ExportStillSheet sheet(rig.folder + QStringLiteral("/missing.mov"), 1, QStringLiteral("missing_still"), rig.links());
    // There is no event to wait for when a load fails, so the test gives it a fixed time and then
    // checks that nothing came.
    QTest::qWait(300);
    EXPECT_FALSE(sheet.image().has_value());
    EXPECT_FALSE(sheet.exportButton()->isEnabled());
    // Snapping is remembered for every annotation editor.
    EXPECT_TRUE(sheet.snapButton()->isChecked());
    sheet.snapButton()->click();
    EXPECT_EQ(rig.defaults.boolValue(QStringLiteral("notes.annotationSnap")), false);
    EXPECT_EQ(sheet.snapButton()->toolTip(), QStringLiteral("Shape snapping off, strokes stay freehand"));
    sheet.cancelButton()->click();
    EXPECT_EQ(rig.closes, 1);
    EXPECT_EQ(ExportStillSheet::captionText(3), QStringLiteral("3 annotations"));
}

}  // namespace ExportStillSheetPeerTest_cpp
