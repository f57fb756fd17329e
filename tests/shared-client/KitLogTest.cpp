// The library's log hook: an installed sink receives every line; without one
// lines go to Qt's message handler.
#include "shared-client/KitLog.h"

#include <QList>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

namespace KitLogTest_cpp {

using namespace CorvalletKit;

namespace {

// Qt's message handler is a plain function pointer and can't capture a local list, so the handler
// and the test share this function-local static. It outlives the test, so it has to be cleared
// before use.
QStringList& capturedMessages()
{
    static QStringList messages;
    return messages;
}

void captureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedMessages().append(message);
}

}  // namespace

TEST(KitLog, LinesGoToTheInstalledSinkElseToQt)
{
    struct Line {
        KitLog::Level level;
        QString category;
        QString message;
    };
    QList<Line> lines;
    // The sink captures `lines` by reference, so it must be removed before the test returns.
    KitLog::setSink([&](KitLog::Level level, const QString& category, const QString& message) {
        lines.append({level, category, message});
    });
    KitLog::warning(QStringLiteral("cloud"), QStringLiteral("address unusable"));
    KitLog::error(QStringLiteral("chat"), QStringLiteral("send failed"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].level, KitLog::Level::warning);
    EXPECT_EQ(lines[0].category, QStringLiteral("cloud"));
    EXPECT_EQ(lines[1].message, QStringLiteral("send failed"));

    // An empty function uninstalls the sink; the size check at the end shows that the next line no
    // longer reaches it.
    KitLog::setSink({});
    capturedMessages().clear();
    // Replaced for a single call and restored before the expectations run, so no other Qt output
    // lands in the list.
    const QtMessageHandler previous = qInstallMessageHandler(captureQtMessage);
    KitLog::info(QStringLiteral("crew"), QStringLiteral("joined"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(lines.size(), 2);
    EXPECT_EQ(capturedMessages(), QStringList{QStringLiteral("[INFO] crew: joined")});
}

}  // namespace KitLogTest_cpp
