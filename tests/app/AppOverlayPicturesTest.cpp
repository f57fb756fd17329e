// The running application's live overlay draws an image widget whose picture
// lies in the show folder (a path relative to it), read off the main thread
// into the cache the recorded overlay uses.
#include "WiredApp.h"

#include "app/links/OverlayRendererLink.h"
#include "appstate/AppState.h"
#include "project/ProjectManager.h"
#include "ui/live/LiveView.h"
#include "ui/overlays/OverlayView.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace AppOverlayPicturesTest_cpp {

using namespace corvallet;

namespace {

TEST(AppOverlayPictures, TheLiveOverlayShowsAPictureFromTheShowFolder)
{
    test::WiredApp app({}, test::WiredApp::Windows::shownMainWindow);
    const QString show = test::makeTempDir(QStringLiteral("overlaypictures"));
    ASSERT_TRUE(QDir(show).mkpath(QStringLiteral("Layout Assets")));
    QImage logo(100, 100, QImage::Format_RGB32);
    logo.fill(QColor(255, 128, 0));
    ASSERT_TRUE(logo.save(show + QStringLiteral("/Layout Assets/logo.png")));
    app.managers->projectManager().setProjectURL(QUrl::fromLocalFile(show + QStringLiteral("/Gala.qvshow")));
    OverlayPictureCache& pictures = app.managers->overlayRenderer()->renderer().pictures();
    EXPECT_EQ(QDir(pictures.showFolder()), QDir(show));

    // A layout of one picture, in the middle of the picture.
    AppState& state = app.managers->appState();
    OverlayLayoutLibrary library = state.overlayLayoutLibrary();
    OverlayLayoutPreset preset;
    preset.id = QUuid::createUuid();
    preset.name = QStringLiteral("Logo");
    OverlayWidgetConfig widget = OverlayWidgetConfig::defaultWidget(OverlayWidgetKind::pngImage);
    widget.frame = {0.4, 0.4, 0.2, 0.2};
    widget.pngRelativePath = QStringLiteral("Layout Assets/logo.png");
    widget.pngOpacity = 1.0;
    preset.widgets = {widget};
    library.presets.append(preset);
    library.selectedPresetID = preset.id;
    state.setOverlayLayoutLibrary(library);

    OverlayView* overlay = app.window->liveView()->findChild<OverlayView*>();
    ASSERT_NE(overlay, nullptr);
    overlay->resize(640, 360);
    const auto centre = [&]() -> std::optional<QPoint> {
        for (const OverlayView::DrawnElement& element : overlay->drawnElements())
            if (element.kind == OverlayWidgetKind::pngImage)
                return element.rect.center().toPoint();
        return std::nullopt;
    };
    ASSERT_TRUE(test::waitUntil([&] { return centre().has_value(); }));
    // The picture arrives from the pictures' queue; the view draws it then.
    const auto drawn = [&] {
        QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const std::optional<QPoint> at = centre();
        return at && image.rect().contains(*at) ? image.pixel(*at) : qRgb(0, 0, 0);
    };
    ASSERT_TRUE(test::waitUntil([&] { return drawn() == qRgb(255, 128, 0); })) << std::hex << drawn();
    EXPECT_GE(pictures.decodedCount(), 1);
}

}  // namespace

}  // namespace AppOverlayPicturesTest_cpp
