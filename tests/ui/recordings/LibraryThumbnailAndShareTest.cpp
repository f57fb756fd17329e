// A take's hover preview follows the pointer over its tile after 0.45 s (on
// the list's own timers) and shows the frame of that second: frames carry
// their second as colour. The share sheet's link and its guard on Open.
#include "project/ProjectManagerTestHarness.h"

#include "foundation/Bookmark.h"
#include "library/FrameStore.h"
#include "library/HoverThumbnails.h"
#include "library/RecordingDurations.h"
#include "library/ThumbnailProvider.h"
#include "ui/recordings/LibraryPickerView.h"
#include "ui/recordings/LibraryRowDelegate.h"
#include "ui/recordings/LibraryRowList.h"
#include "ui/recordings/LibraryRowModel.h"
#include "ui/recordings/LibraryThumbnail.h"
#include "ui/recordings/ShareRecordingSheet.h"

#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace LibraryThumbnailAndShareTest_cpp {

using namespace corvallet;
using namespace corvallet::test;

namespace {

// Three seconds: red, then green, then blue.
bool makeColourSecondsTake(const QString& path)
{
    // The filter graph joins three one-second colour sources at 25 frames a second, so the take
    // holds 75 frames and the colour alone tells which second a decoded frame came from. No input
    // file is needed.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-filter_complex"),
                  QStringLiteral("color=c=red:s=160x90:d=1:r=25[a];color=c=0x00ff00:s=160x90:d=1:r=25[b];"
                                 "color=c=blue:s=160x90:d=1:r=25[c];[a][b][c]concat=n=3:v=1:a=0,format=yuv420p"),
                  QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
                  QStringLiteral("-g"), QStringLiteral("5"), path});
    // waitForFinished is false when ffmpeg can't be started or runs past 30 seconds, so the exit
    // code is read only for a process that has ended.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

}  // namespace

// Two kinds of time run here. The hover delay passes only when the test advances the manual
// scheduler, so its edge can be checked exactly; measuring, decoding and painting take real time
// and are polled with waitUntil.
TEST(LibraryThumbnail, HoverShowsTheFrameOfTheSecondUnderThePointerAfterItsDelay)
{
    ProjectHarness h;
    const QString path = h.path(QStringLiteral("Shows/Video/Hamlet-011126-1A.mov"));
    // ffmpeg doesn't create missing folders, so the folder has to exist before the take is
    // written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    ASSERT_TRUE(makeColourSecondsTake(path));
    ProjectRecording take;
    take.filename = QFileInfo(path).fileName();
    // Relative to the folder of the show file: Shows/Hamlet.qvshow and Shows/Video/ share the
    // parent Shows.
    take.relativePath = QStringLiteral("Video/") + take.filename;
    take.bookmarkData = Bookmark::create(path).value_or(QByteArray());
    h.manager->setRecordings({take});
    ASSERT_TRUE(h.manager->saveProjectAs(*h.appState, h.url(QStringLiteral("Shows/Hamlet.qvshow"))));
    // The running time is known to the list before the pointer arrives.
    std::optional<double> seconds;
    // Kept apart from the value because "no duration" is also an answer. With the flag, a failed
    // measurement ends the wait and is caught by the assertion on the value.
    bool measured = false;
    RecordingDurations::fileDuration(path, std::nullopt, [&](std::optional<double> s) {
        seconds = s;
        measured = true;
    });
    ASSERT_TRUE(waitUntil([&] { return measured; }));
    ASSERT_TRUE(seconds);

    // Declared before the list, and so destroyed after it: the list's services hold a pointer to
    // this scheduler and lambdas that refer to the locals around it.
    ManualScheduler timers;
    LibraryPickerServices services;
    services.project = h.manager.get();
    services.defaults = &h.defaults;
    services.scheduler = &timers;
    int providers = 0;
    // Counting the calls shows when a frame maker is built and whether one is reused, which the
    // provider pointer alone wouldn't tell.
    services.makeHoverProvider = [&](const QString& movie, QObject* parent) {
        ++providers;
        return new ThumbnailProvider(movie, h.defaults, FrameStore::shared(), parent);
    };
    // The row still (grey) arrives when the test hands it over.
    std::function<void(std::optional<QPixmap>)> deliverStill;
    // The request is parked, not answered, so the test decides when the still arrives. A later
    // request replaces the parked callback.
    services.thumbnail = [&](const QString&, std::function<void(std::optional<QPixmap>)> done) {
        deliverStill = std::move(done);
    };
    LibraryPickerView list({}, std::move(services));
    list.resize(700, 400);
    // With this attribute show() still lays out and marks the widgets visible, but no window
    // appears on the screen.
    list.setAttribute(Qt::WA_DontShowOnScreen, true);
    list.show();
    processEvents();
    LibraryRowList& rows = *list.list();
    ASSERT_GE(rows.rowModel()->rows().size(), 1);
    ASSERT_EQ(rows.rowModel()->row(0)->kind, LibraryRow::Kind::recording);
    // The tile is used below in viewport coordinates, the same ones the mouse events are sent in.
    const QRect tile = LibraryRowDelegate::tileRect(*rows.rowModel()->row(0), rows.rowRect(0));
    LibraryThumbnail& hover = *list.thumbnailHover();

    // The fraction runs from the tile's left edge. With a take of three seconds, 0.9 gives 2.7 and
    // so bucket 2, 0.4 gives 1.2 and bucket 1, 0.1 gives 0.3 and bucket 0. The event goes straight
    // to the viewport, so the real cursor plays no part.
    const auto hoverAt = [&](double fraction) {
        const QPointF at(tile.left() + fraction * tile.width(), tile.center().y());
        QMouseEvent move(QEvent::MouseMove, at, rows.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(rows.viewport(), &move);
        processEvents();
    };
    // Leaving is an ordinary move to the viewport's top right corner, off the tile, and not a
    // leave event.
    const auto leave = [&] {
        const QPointF at(rows.viewport()->width() - 2, 2);
        QMouseEvent move(QEvent::MouseMove, at, rows.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(rows.viewport(), &move);
        processEvents();
    };
    const auto centreOf = [](const QPixmap& picture) {
        const QImage image = picture.toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    };
    // Empty when the list has no picture for the file, so that "no frame" can't be mistaken for a
    // dark one.
    const auto frameColour = [&]() -> std::optional<QColor> {
        const std::optional<QPixmap> frame = list.hoverFrame(QUrl::fromLocalFile(path));
        return frame ? std::optional<QColor>(centreOf(*frame)) : std::nullopt;
    };
    // What the list draws in the middle of the open preview.
    const auto drawnPreviewColour = [&] {
        // Grabbing renders the viewport afresh, so this checks what is painted and not just which
        // frame the list holds.
        const QImage shot = rows.viewport()->grab().toImage();
        return shot.pixelColor(LibraryThumbnail::previewRect(tile).center());
    };

    // Entering before the still has loaded opens no preview, even after the
    // still arrives, until the pointer leaves and enters again.
    ASSERT_TRUE(waitUntil([&] { return bool(deliverStill); }));
    hoverAt(0.5);
    QPixmap grey(160, 90);
    grey.fill(QColor(128, 128, 128));
    // The wait before the hover made sure a callback is held; calling an empty std::function would
    // throw.
    deliverStill(grey);
    processEvents();
    // Well past the 450 ms delay, so a timer started by the early entry would have fired by now.
    timers.advance(std::chrono::milliseconds(600));
    processEvents();
    EXPECT_FALSE(hover.showPreview());
    EXPECT_FALSE(frameColour());
    leave();
    EXPECT_FALSE(hover.pointerInside());

    // At 90 % of the tile: the third second, blue, once 0.45 s have passed.
    // Nothing is decoded before the preview shows.
    hoverAt(0.9);
    // The second is worked out on the move itself, before the delay has passed.
    EXPECT_EQ(hover.scrubBucket(), 2);
    // 440 ms is just short of the delay; the 20 ms added below bring the total to 460 and cross
    // it.
    timers.advance(std::chrono::milliseconds(440));
    processEvents();
    EXPECT_FALSE(hover.showPreview());
    EXPECT_FALSE(rows.previewShowing());
    EXPECT_EQ(hover.provider(), nullptr);
    EXPECT_EQ(providers, 0);
    timers.advance(std::chrono::milliseconds(20));
    processEvents();
    EXPECT_TRUE(hover.showPreview());
    EXPECT_EQ(providers, 1);
    EXPECT_TRUE(rows.previewShowing());
    // Thresholds, since lossy video doesn't return exact colours. The grey still has 128 in every
    // channel, so it can't pass for the blue frame while decoding is under way.
    ASSERT_TRUE(waitUntil([&] { return frameColour() && frameColour()->blue() > 180; }));
    EXPECT_LT(frameColour()->red(), 80);
    // A second wait, because the frame can be held by the list before the viewport draws it.
    ASSERT_TRUE(waitUntil([&] { return drawnPreviewColour().blue() > 180; }));

    // At 40 %: the second second, green, with no new wait and the same maker.
    hoverAt(0.4);
    EXPECT_EQ(hover.scrubBucket(), 1);
    ASSERT_TRUE(waitUntil([&] { return frameColour() && frameColour()->green() > 180; }));
    EXPECT_LT(frameColour()->red(), 80);
    EXPECT_EQ(providers, 1);

    // Scrubbing turned off while hovering (as when a recording starts): the
    // old frame goes at the next move.
    h.defaults.set(hoverThumbnailsKey(), false);
    // 0.45 of three seconds is 1.35, the same second as at 0.4, so the frame goes because of the
    // setting and not because the pointer reached another second.
    hoverAt(0.45);
    EXPECT_FALSE(hover.scrubImage());
    EXPECT_EQ(hover.provider(), nullptr);
    h.defaults.set(hoverThumbnailsKey(), true);

    // Leaving closes the preview and drops the frame maker; entering again
    // starts from the still, with a new maker.
    leave();
    EXPECT_FALSE(hover.showPreview());
    EXPECT_FALSE(rows.previewShowing());
    EXPECT_EQ(hover.provider(), nullptr);
    // -1 stands for no second being scrubbed.
    EXPECT_EQ(hover.scrubBucket(), -1);
    h.defaults.set(hoverThumbnailsKey(), false);
    hoverAt(0.1);
    EXPECT_EQ(hover.scrubBucket(), -1);  // hover frames off: no scrubbing
    // The pointer has entered anew, so the full delay has to pass again before the preview opens.
    timers.advance(std::chrono::milliseconds(460));
    processEvents();
    ASSERT_TRUE(frameColour());
    // An exact match is possible here: this is the filled pixmap handed over earlier, with no
    // video decoding in between.
    EXPECT_EQ(*frameColour(), QColor(128, 128, 128));  // the still
    EXPECT_EQ(providers, 1);
    h.defaults.set(hoverThumbnailsKey(), true);
    // The preview is already open, so this move builds the second maker without another wait.
    hoverAt(0.1);
    EXPECT_EQ(hover.scrubBucket(), 0);
    EXPECT_EQ(providers, 2);
}

// The merged preview flag: one open preview is enough.
TEST(LibraryThumbnail, PreviewShowingKeyMergesByOr)
{
    bool merged = LibraryPreviewShowingKey::defaultValue;
    EXPECT_FALSE(merged);
    // The true stands in the middle on purpose: a reduce that kept the last value, or one that
    // merged by "and", would end at false.
    for (bool value : {false, true, false})
        merged = LibraryPreviewShowingKey::reduce(merged, value);
    EXPECT_TRUE(merged);
}

TEST(ShareRecordingSheet, LinksTheShowPageAndOpensOnlyAPlainCode)
{
    ProjectRecording take;
    take.filename = QStringLiteral("Hamlet-011126-2B.mov");
    EXPECT_EQ(ShareRecordingSheet::recordingTitle(take), QStringLiteral("Hamlet"));
    EXPECT_EQ(ShareRecordingSheet::recordingDetail(take), QStringLiteral("Show 2B"));
    // A name that doesn't follow the show pattern gets the general title, and the file name
    // without its extension becomes the detail.
    take.filename = QStringLiteral("odd name.mov");
    EXPECT_EQ(ShareRecordingSheet::recordingTitle(take), QStringLiteral("Recording"));
    EXPECT_EQ(ShareRecordingSheet::recordingDetail(take), QStringLiteral("odd name"));
    EXPECT_FALSE(ShareRecordingSheet::showPageLink(QUrl(QStringLiteral("https://cloud.example")), QString()));

    QList<QUrl> opened;
    QStringList copied;
    // Every sheet made here reports to the same two lists, so their counts run across all the
    // sheets in this test.
    const auto sheet = [&](const QString& code) {
        ShareRecordingSheet::Services services;
        services.cloudBaseURL = QUrl(QStringLiteral("https://cloud.example/"));
        services.openURL = [&](const QUrl& url) { opened.append(url); };
        services.copyText = [&](const QString& text) { copied.append(text); };
        return std::make_unique<ShareRecordingSheet>(take, std::nullopt, code, services);
    };
    auto plain = sheet(QStringLiteral("HAMLET24"));
    // The base address ends in a slash, yet the link has just one before "shows".
    EXPECT_EQ(plain->link(), QStringLiteral("https://cloud.example/shows/HAMLET24"));
    plain->copyLink();
    EXPECT_EQ(plain->copyButton()->text(), QStringLiteral("Copied"));
    EXPECT_EQ(copied, QStringList{QStringLiteral("https://cloud.example/shows/HAMLET24")});
    plain->openLink();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://cloud.example/shows/HAMLET24"));
    // These would climb out of the folder, add a segment, start a query or need escaping; none may
    // reach openURL, so the count stays at the one from the plain code.
    for (const QString& code : {QStringLiteral("../admin"), QStringLiteral("a/b"), QStringLiteral("x?y"),
                                QStringLiteral(".."), QStringLiteral("a b")}) {
        sheet(code)->openLink();
    }
    EXPECT_EQ(opened.size(), 1);
    // Shown and copied, an odd code stays one path segment.
    EXPECT_EQ(sheet(QStringLiteral("a b/../x?y#z"))->link(),
              QStringLiteral("https://cloud.example/shows/a%20b%2F..%2Fx%3Fy%23z"));
}

TEST(ShareRecordingSheet, TheFilePartShowsInFolderOrSaysTheFileIsGone)
{
    ProjectRecording take;
    take.filename = QStringLiteral("Hamlet-011126-2B.mov");
    const QString path = makeTempDir(QStringLiteral("sharefile")) + QStringLiteral("/Hamlet-011126-2B.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QStringList revealed;
    ShareRecordingSheet::Services services;
    services.reveal = [&](const QString& shown) { revealed.append(shown); };
    // Collects the text of hidden labels too, so finding a text here doesn't show that it is
    // visible; that is checked separately.
    const auto texts = [](const ShareRecordingSheet& sheet) {
        QStringList out;
        for (const QLabel* label : sheet.findChildren<QLabel*>())
            out.append(label->text());
        return out;
    };
    {
        // The file is looked for off the main thread.
        ShareRecordingSheet sheet(take, QUrl::fromLocalFile(path), std::nullopt, services);
        // The value stays empty until the look-up has finished, which keeps "not known yet" apart
        // from "not there".
        ASSERT_TRUE(waitUntil([&] { return sheet.fileAvailable().has_value(); }));
        EXPECT_TRUE(*sheet.fileAvailable());
        auto* part = sheet.findChild<QWidget*>(QStringLiteral("shareFilePart"));
        ASSERT_NE(part, nullptr);
        // The sheet itself is never shown, so isVisible() would be false for all its parts.
        // isVisibleTo asks whether the part would appear if the sheet did.
        EXPECT_TRUE(part->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.findChild<QLabel*>(QStringLiteral("shareMissingFile"))->isVisibleTo(&sheet));
        EXPECT_TRUE(texts(sheet).contains(QStringLiteral("Video file")));
        EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("shareFileName"))->text(), QStringLiteral("Hamlet-011126-2B.mov"));
        auto* reveal = sheet.findChild<QPushButton*>(QStringLiteral("shareReveal"));
        ASSERT_NE(reveal, nullptr);
        EXPECT_EQ(reveal->text(), QStringLiteral("Show in Folder"));
        reveal->click();
        EXPECT_EQ(revealed, QStringList{path});
    }
    // Deleted since the list was built, or never resolved: the missing-file
    // text and no button.
    ASSERT_TRUE(QFile::remove(path));
    // Both cases must end in the same answer: a URL whose file was removed, and no URL at all.
    for (const std::optional<QUrl>& url : {std::optional<QUrl>(QUrl::fromLocalFile(path)), std::optional<QUrl>()}) {
        ShareRecordingSheet sheet(take, url, std::nullopt, services);
        ASSERT_TRUE(waitUntil([&] { return sheet.fileAvailable().has_value(); }));
        EXPECT_FALSE(*sheet.fileAvailable());
        auto* missing = sheet.findChild<QLabel*>(QStringLiteral("shareMissingFile"));
        EXPECT_EQ(missing->text(), QStringLiteral("The video file couldn't be found on disk."));
        EXPECT_TRUE(missing->isVisibleTo(&sheet));
        EXPECT_FALSE(sheet.findChild<QWidget*>(QStringLiteral("shareFilePart"))->isVisibleTo(&sheet));
    }
}

// Nothing is loaded while a recording runs; its end loads the stills the
// rows skipped.
TEST(LibraryThumbnail, StillsWaitForTheRecordingToEnd)
{
    ProjectHarness h;
    const QString path = h.path(QStringLiteral("Shows/Video/Hamlet-011126-3A.mov"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The content is no playable movie, which is enough here because the thumbnail service
        // below only notes the path it is asked for.
        file.resize(300000);
    }
    ProjectRecording take;
    take.filename = QFileInfo(path).fileName();
    take.relativePath = QStringLiteral("Video/") + take.filename;
    take.bookmarkData = Bookmark::create(path).value_or(QByteArray());
    take.size = 300000;
    h.manager->setRecordings({take});
    ASSERT_TRUE(h.manager->saveProjectAs(*h.appState, h.url(QStringLiteral("Shows/Hamlet.qvshow"))));
    // Set before the list is built, so that its very first drawing already falls within the
    // recording.
    h.appState->setRecording(true);

    ManualScheduler timers;
    LibraryPickerServices services;
    services.project = h.manager.get();
    services.appState = h.appState.get();
    services.defaults = &h.defaults;
    services.scheduler = &timers;
    QStringList asked;
    services.thumbnail = [&](const QString& movie, std::function<void(std::optional<QPixmap>)>) { asked.append(movie); };
    LibraryPickerView list({}, std::move(services));
    list.resize(600, 400);
    list.setAttribute(Qt::WA_DontShowOnScreen, true);
    list.show();
    processEvents();
    ASSERT_GE(list.list()->rowModel()->rows().size(), 1);
    // Drawing the rows is what asks for their stills.
    (void)list.list()->viewport()->grab();
    processEvents();
    EXPECT_TRUE(asked.isEmpty());

    h.appState->setRecording(false);
    // Each pass draws again, since a row asks for its still only when it is painted.
    ASSERT_TRUE(waitUntil([&] {
        (void)list.list()->viewport()->grab();
        return !asked.isEmpty();
    }));
    // Only the file name is compared, so the folder may be spelled differently from the path built
    // above.
    EXPECT_EQ(QFileInfo(asked.first()).fileName(), take.filename);
}

}  // namespace LibraryThumbnailAndShareTest_cpp
