// The compare sheet offscreen over real takes with sidecars in a temporary folder.
#include "ui/compare/CompareFormat.h"
#include "ui/compare/CompareRootView.h"
#include "ui/compare/CompareWorkspace.h"

#include "foundation/Bookmark.h"
#include "model/SidecarData.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace corvallet {
namespace CompareRootViewTest_cpp {

namespace {

// Writes takes to a temporary folder and returns the library entries for them. Each call to take()
// reads showName, so a test that wants another name has to set it before the first call.
struct CompareViewFiles {
    QString folder = test::makeTempDir(QStringLiteral("compareview"));
    QString showName = QStringLiteral("Hamlet");

    // Each pair in cues is a cue number and its time in the video in seconds. The day in March
    // 2025 is what puts the takes in order.
    LibraryRecording take(const QString& name, int day, QList<std::pair<double, double>> cues)
    {
        const QString movie = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
        QFile m(movie);
        EXPECT_TRUE(m.open(QIODevice::WriteOnly));
        m.write("movie");
        m.close();
        SidecarData data;
        data.showName = showName;
        for (const auto& [number, at] : cues) {
            CueEvent c;
            c.id = QUuid::createUuid();
            c.source = CueSource::eos;
            c.cueNumber = number;
            c.videoTimestamp = at;
            data.cues.append(c);
        }
        // The sidecar shares the movie's base name, so Tech_1.mov goes with Tech_1_cues.json in
        // the same folder.
        QFile s(folder + QLatin1Char('/') + name + QStringLiteral("_cues.json"));
        EXPECT_TRUE(s.open(QIODevice::WriteOnly));
        // A failed encoding would write an empty sidecar and not stop here; it would show up later
        // as missing cues.
        s.write(data.encodedJSON().valueOr(QByteArray()));
        LibraryRecording r;
        r.filename = name + QStringLiteral(".mov");
        r.showName = showName;
        // The bookmark is made from the path only after the movie has been written and closed.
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
    // The lambda holds copies of both recordings, and copies keep their ids, so the selections can
    // be compared with older and newer below.
    env.libraryRecordings = [=] { return QList<LibraryRecording>{older, newer}; };
    CompareRootView view(env, std::nullopt);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    // The view opens asynchronously. Waiting here lets it finish before the model's default picks
    // are read.
    QCoro::waitFor(view.opened());
    test::processEvents();
    EXPECT_EQ(view.model().selB(), newer.id);  // the most recent run on side B
    EXPECT_EQ(view.model().selA(), older.id);
    // Two takes and the "Choose" entry at index 0 make three.
    EXPECT_EQ(view.pickerA()->count(), 3);
    EXPECT_EQ(view.pickerA()->itemText(0), QString::fromUtf16(u"Choose\u2026"));
    // Each take by its own name, as the library names it, and its date.
    EXPECT_EQ(view.pickerA()->currentText(), QString::fromUtf16(u"Hamlet \u00B7 Tech 1 \u00B7 ")
                                                 + CompareFormat::dateText(older.recordingDate));
    EXPECT_EQ(view.pickerB()->currentText(), QString::fromUtf16(u"Hamlet \u00B7 Tech 2 \u00B7 ")
                                                 + CompareFormat::dateText(newer.recordingDate));
    ASSERT_TRUE(view.compareButton()->isEnabled());
    QTest::mouseClick(view.compareButton(), Qt::LeftButton);
    // The workspace does not exist straight after the click, so the test waits for it to appear.
    ASSERT_TRUE(test::waitUntil([&] { return view.workspace() != nullptr; }));
    auto* workspace = qobject_cast<CompareWorkspace*>(view.workspace());
    ASSERT_NE(workspace, nullptr);
    EXPECT_EQ(workspace->tab(), CompareTab::timing);
    EXPECT_EQ(workspace->tabButton(CompareTab::cues)->text(), "Cues");
    // Cue 1 is at 10 s in both takes, cue 2 moves from 20 to 40 s and cue 3 is only in the newer
    // take, which makes two changes.
    EXPECT_EQ(workspace->tabButton(CompareTab::cues)->badge(), QString::fromUtf16(u"2 \u0394"));
    QTest::mouseClick(workspace->tabButton(CompareTab::cues), Qt::LeftButton);
    EXPECT_EQ(workspace->tab(), CompareTab::cues);
    const QList<QWidget*> rows = workspace->tabView()->findChildren<QWidget*>("cueRow");
    ASSERT_EQ(rows.size(), 3);
    // Finds a cell by its object name within one row, so the same name can be used in every row.
    const auto cell = [&](int row, const char* name) { return rows[row]->findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(cell(1, "cue.number"), "LX 2");
    EXPECT_EQ(cell(1, "cue.a"), "0:20");
    EXPECT_EQ(cell(1, "cue.b"), "0:40");
    EXPECT_EQ(cell(1, "cue.change"), "MOVED");
    // Cue 3 has no time on side A, which shows as a dash and not as 0:00.
    EXPECT_EQ(cell(2, "cue.a"), QString::fromUtf16(u"\u2014"));
    EXPECT_EQ(cell(2, "cue.change"), "ADDED IN B");
    QTest::mouseClick(workspace->pickAgainButton(), Qt::LeftButton);
    test::processEvents();
    EXPECT_EQ(view.workspace(), nullptr);

    // Picking the same take twice leaves Compare disabled.
    view.pickerA()->setCurrentIndex(view.pickerB()->currentIndex());
    EXPECT_FALSE(view.compareButton()->isEnabled());
}

TEST(CompareRootView, AShowNameThatLooksLikeMarkupShowsAsWrittenOnEveryTab)
{
    CompareViewFiles files;
    // The name holds an entity, an image tag and a bold tag. A label that detects its format by
    // itself could take this for rich text and hide the tags.
    files.showName = QStringLiteral("Hamlet <img src=&#47;nonexistent.png> <b>bold</b>");
    const LibraryRecording older = files.take(QStringLiteral("Tech_1"), 3, {{1, 10}, {2, 20}});
    const LibraryRecording newer = files.take(QStringLiteral("Tech_2"), 4, {{1, 10}, {2, 40}, {3, 50}});
    CompareRootModel::Environment env;
    env.libraryRecordings = [=] { return QList<LibraryRecording>{older, newer}; };
    CompareRootView view(env, std::nullopt);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoro::waitFor(view.opened());
    test::processEvents();
    EXPECT_TRUE(view.pickerA()->currentText().startsWith(files.showName));
    QTest::mouseClick(view.compareButton(), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return view.workspace() != nullptr; }));
    auto* workspace = qobject_cast<CompareWorkspace*>(view.workspace());
    ASSERT_NE(workspace, nullptr);
    for (const CompareTab tab : {CompareTab::timing, CompareTab::cues, CompareTab::notes, CompareTab::incidents,
                                 CompareTab::sideBySide}) {
        // Only the current tab has a view, so each tab has to be opened before its labels can be
        // found.
        QTest::mouseClick(workspace->tabButton(tab), Qt::LeftButton);
        test::processEvents();
        // The search starts at the root view, so labels outside the tab are checked on each pass
        // too.
        for (QLabel* label : view.findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
}

TEST(CompareWorkspace, TabTitlesAndMergedColours)
{
    // Titles match by exact case: "Side by side" finds its tab, while "timing" in lower case gives
    // no value.
    EXPECT_EQ(CompareWorkspace::tabFromTitle("Side by side"), CompareTab::sideBySide);
    EXPECT_FALSE(CompareWorkspace::tabFromTitle("timing"));
    RehearsalComparison c;
    c.a.sidecar.departmentColors = QMap<QString, QString>{{"lighting", "#111111"}};
    c.b.sidecar.departmentColors = QMap<QString, QString>{{"lighting", "#222222"}, {"sound", "#333333"}};
    // Where both sides colour a department, side A wins; side B fills in what A lacks. Lighting
    // therefore stays #111111 and sound comes from B.
    const auto merged = CompareWorkspace::mergedDepartmentColors(c);
    EXPECT_EQ(merged.value("lighting"), "#111111");
    EXPECT_EQ(merged.value("sound"), "#333333");
    c.a.runTimes.curtainToCurtain = 3725;
    c.a.recording.recordingDate = QDateTime(QDate(2025, 3, 4), QTime(19, 0), Qt::LocalTime);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    // Without a file name the take's name is a dash, but the other parts remain. 3725 s is 1 h, 2
    // min and 5 s.
    EXPECT_EQ(CompareWorkspace::summaryLine(c.a), QString::fromUtf16(u"— · Tue 4 Mar · 1:02:05"));
    // Each take by its own name, as the library's rows name it from its file,
    // and its own date.
    c.a.recording.filename = QStringLiteral("Dress_run-A.mov");
    c.b.recording.filename = QStringLiteral("Dress_run-B.mov");
    c.b.recording.recordingDate = QDateTime(QDate(2025, 3, 6), QTime(19, 0), Qt::LocalTime);
    EXPECT_EQ(CompareWorkspace::summaryLine(c.a), QString::fromUtf16(u"Dress run A · Tue 4 Mar · 1:02:05"));
    // Side B has no curtain to curtain time, and the line then ends after the date, with no dash
    // in its place.
    EXPECT_EQ(CompareWorkspace::summaryLine(c.b), QString::fromUtf16(u"Dress run B · Thu 6 Mar"));
    QLocale::setDefault(QLocale::c());
}

TEST(CompareRootView, FewerThanTwoCandidatesShowTheHintUntilTheListsChange)
{
    CompareViewFiles files;
    QList<LibraryRecording> library;
    CompareRootModel::Environment env;
    // Captured by reference, unlike in the tests above, so that the later assignment to library
    // reaches the view. The list is declared before the view and so outlives it.
    env.libraryRecordings = [&library] { return library; };
    CompareRootView view(env, std::nullopt);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoro::waitFor(view.opened());
    test::processEvents();
    // With no candidates the pickers are hidden and not merely empty.
    EXPECT_FALSE(view.pickerA()->isVisibleTo(&view));
    EXPECT_FALSE(view.compareButton()->isEnabled());
    library = {files.take(QStringLiteral("Show_1"), 5, {{1, 10}}), files.take(QStringLiteral("Show_2"), 6, {{1, 12}})};
    // Filling the list tells the view nothing by itself; this call makes it read the list again.
    // The candidates may arrive later, hence the wait.
    view.listsChanged();
    ASSERT_TRUE(test::waitUntil([&] { return view.model().candidates().size() == 2; }));
    EXPECT_TRUE(view.pickerA()->isVisibleTo(&view));
    EXPECT_EQ(view.pickerA()->count(), 3);
}

}  // namespace

}  // namespace CompareRootViewTest_cpp
}  // namespace corvallet
