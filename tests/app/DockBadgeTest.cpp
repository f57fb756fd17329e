// The window icon's badge: red while recording, blue while finalising.
#include "app/windows/DockBadge.h"

#include "appstate/AppState.h"
#include "WiredApp.h"

#include <gtest/gtest.h>

#include <QApplication>

namespace DockBadgeTest_cpp {

using namespace corvallet;

TEST(DockBadge, TheDotIsRedWhileRecordingAndBlueWhileFinalising)
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(0, 200, 0));
    // Centre of the dot: x 78 + 22, y 128 - 6 - 22 from the top.
    const QPoint centre(100, 100);
    EXPECT_EQ(DockBadge::draw(icon, true, false).pixelColor(centre), QColor(255, 0, 0));
    EXPECT_EQ(DockBadge::draw(icon, true, true).pixelColor(centre), QColor(59, 110, 246));
    EXPECT_EQ(DockBadge::draw(icon, false, true).pixelColor(centre), QColor(59, 110, 246));
    EXPECT_EQ(DockBadge::draw(icon, false, false).pixelColor(centre), QColor(0, 200, 0));
    // The icon shows around the dot, over the whole image.
    EXPECT_EQ(DockBadge::draw(icon, true, false).pixelColor(QPoint(10, 10)), QColor(0, 200, 0));
    EXPECT_EQ(DockBadge::draw(icon, true, false).size(), QSize(128, 128));
}

TEST(DockBadge, TheWindowIconFollowsTheTake)
{
    test::WiredApp app;
    DockBadge::install(app.managers->appState(), app.delegate.get());
    app.managers->appState().setRecording(true);
    const QImage badged = QApplication::windowIcon().pixmap(128, 128).toImage();
    ASSERT_FALSE(badged.isNull());
    EXPECT_EQ(badged.pixelColor(100, 100), QColor(255, 0, 0));
    app.managers->appState().setRecording(false);
    const QIcon plain = QApplication::windowIcon();
    EXPECT_TRUE(plain.isNull() || plain.pixmap(128, 128).toImage().pixelColor(100, 100) != QColor(255, 0, 0));
}

}  // namespace DockBadgeTest_cpp
