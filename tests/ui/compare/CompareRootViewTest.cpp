// The compare sheet offscreen over real takes with sidecars in a temporary folder.
#include "ui/compare/CompareRootView.h"

#include "foundation/Bookmark.h"
#include "model/SidecarData.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace {

struct CompareViewFiles {
    QString folder = test::makeTempDir(QStringLiteral("compareview"));

    LibraryRecording take(const QString& name, int day, QList<std::pair<double, double>> cues)
    {
        const QString movie = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
        QFile m(movie);
        EXPECT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("movie");
        m.close();
        SidecarData data;
        data.showName = QStringLiteral("Hamlet");
        for (const auto& [number, at] : cues) {
            CueEvent c;
            c.id = QUuid::createUuid();
            c.source = CueSource::eos;
            c.cueNumber = number;
            c.videoTimestamp = at;
            data.cues.append(c);
        }
        QFile s(folder + QLatin1Char('/') + name + QStringLiteral("_cues.json"));
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        s.write(data.encodedJSON().valueOr(QByteArray()));
        LibraryRecording r;
        r.filename = name + QStringLiteral(".mov");
        r.showName = QStringLiteral("Hamlet");
        r.bookmarkData = Bookmark::create(movie).value_or(QByteArray());
        r.hasCues = true;
        r.recordingDate = QDateTime(QDate(2025, 3, day), QTime(19, 30), Qt::UTC);
        return r;
    }
};

TEST(CompareRootView, DefaultPicksCompareAndPickAgain)
{
    CompareViewFiles files;
    const LibraryRecording older = files.take(QStringLiteral("Tech_1"), 3, {{1, 10}, {2, 20}});
    const LibraryRecording newer = files.take(QStringLiteral("Tech_2"), 4, {{1, 10}, {2, 40}, {3, 50}});
    CompareRootModel::Environment env;
    env.libraryRecordings = [=] { return QList<LibraryRecording>{older, newer}; };
    CompareRootView view(env, std::nullopt);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoro::waitFor(view.opened());
    test::processEvents();
    EXPECT_EQ(view.model().selB(), newer.id);  // the most recent run on side B
    EXPECT_EQ(view.model().selA(), older.id);
    EXPECT_EQ(view.pickerA()->count(), 3);
    EXPECT_EQ(view.pickerA()->itemText(0), QString::fromUtf16(u"Choose\u2026"));
    EXPECT_TRUE(view.pickerA()->currentText().startsWith(QString::fromUtf16(u"Hamlet \u00B7 \u2014 \u00B7 ")));
    ASSERT_TRUE(view.compareButton()->isEnabled());
    QTest::mouseClick(view.compareButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view.workspace() != nullptr; }));
    QStringList lines;
    for (QLabel* label : view.workspace()->findChildren<QLabel*>(QStringLiteral("summaryLine")))
        lines.append(label->text());
    EXPECT_TRUE(lines.contains(QStringLiteral("Cues changed: 2 of 3"))) << lines.join(" | ").toStdString();

    // Picking the same take twice leaves Compare disabled.
    view.model().pickAgain();
    test::processEvents();
    EXPECT_EQ(view.workspace(), nullptr);
    view.pickerA()->setCurrentIndex(view.pickerB()->currentIndex());
    EXPECT_FALSE(view.compareButton()->isEnabled());
}

TEST(CompareRootView, FewerThanTwoCandidatesShowTheHint)
{
    CompareRootModel::Environment env;
    CompareRootView view(env, std::nullopt);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoro::waitFor(view.opened());
    test::processEvents();
    EXPECT_FALSE(view.pickerA()->isVisibleTo(&view));
    EXPECT_FALSE(view.compareButton()->isEnabled());
}

}  // namespace
}  // namespace corvallet
