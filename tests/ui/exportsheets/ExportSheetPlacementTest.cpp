// Where the export sheet opens on a desktop: over its window, its frame (the
// window manager's title bar included) inside what the screen leaves free, on
// a full HD screen and on a laptop's 1366x768 one.
#include "foundation/UserDefaults.h"
#include "support/PrivateXServer.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/ExportSheet.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <sstream>

namespace ExportSheetPlacementTest_cpp {

using namespace corvallet;

namespace {

std::string rectText(const QRect& rect)
{
    std::ostringstream text;
    text << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
    return text.str();
}

// The sheet opened as the playback screen opens it, over a window that
// fills the screen's free area; its frame once the window manager has
// framed and placed it.
void expectTheSheetOnTheScreen()
{
    const QString folder = test::makeTempDir(QStringLiteral("export-sheet-placement"));
    UserDefaults defaults(folder + QStringLiteral("/defaults.json"));
    FilePanels::setShared(std::make_shared<ScriptedFilePanels>());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Corvallet"));
    const QRect free = window.screen()->availableGeometry();
    window.setGeometry(free.adjusted(0, 40, 0, 0));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));

    ExportRequest request;
    request.id = QUuid::createUuid();
    request.source = QUrl::fromLocalFile(folder + QStringLiteral("/Take1.mov"));
    request.title = QStringLiteral("Export Video");
    ExportSheet::Links links;
    links.defaults = &defaults;
    auto* sheet = new ExportSheet(request, links, &window);
    sheet->setWindowFlag(Qt::Sheet);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 60000));
    // Framed: the window manager has put its title bar around it.
    ASSERT_TRUE(test::waitUntil([&] { return sheet->frameGeometry().top() < sheet->geometry().top(); },
                                std::chrono::seconds(60)))
        << "never framed: " << rectText(sheet->geometry());
    // Then moved inside the free area, if the frame reached past it.
    test::waitUntil([&] { return free.contains(sheet->frameGeometry()); }, std::chrono::seconds(10));
    const QRect frame = sheet->frameGeometry();
    const std::string shown = "frame " + rectText(frame) + " on a free area of " + rectText(free);
    EXPECT_GE(frame.top(), free.top()) << shown;
    EXPECT_GE(frame.left(), free.left()) << shown;
    EXPECT_LE(frame.right(), free.right()) << shown;
    EXPECT_LE(frame.bottom(), free.bottom()) << shown;
    // Whole: its content is not squeezed below what it needs.
    EXPECT_GE(sheet->height(), sheet->minimumSizeHint().height()) << shown;
    delete sheet;
    FilePanels::setShared(nullptr);
}

constexpr const char* kOnDisplay = "CORVALLET_EXPORT_SHEET_ON_X11";

TEST(ExportSheetPlacementX11, TheSheetsFrameLiesInsideTheScreenUnderAWindowManager)
{
    if (qEnvironmentVariableIsSet(kOnDisplay)) {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        expectTheSheetOnTheScreen();
        return;
    }
    for (const QSize screen : {QSize(1920, 1080), QSize(1366, 768)}) {
        SCOPED_TRACE(std::to_string(screen.width()) + "x" + std::to_string(screen.height()));
        test::expectPassOnPrivateXDisplay(QStringLiteral("ExportSheetPlacementX11.*"), QString::fromLatin1(kOnDisplay),
                                          test::WindowManager::openbox, screen);
    }
}

}  // namespace

}  // namespace ExportSheetPlacementTest_cpp
