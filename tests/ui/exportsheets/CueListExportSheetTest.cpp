/*
 * Opens the cue list export sheet on settings in a temporary folder, picks formats and types
 * values as a user would, and checks what the export callback receives. Sheets opened from one rig
 * share its settings, which is how remembered choices are tested. The last test goes the whole way
 * from the menu button through the sheet and a scripted save panel to a file on disk.
 */
#include "cues/CueManager.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/TestSupport.h"
#include "ui/exportsheets/CueListExportSheet.h"
#include "ui/exportsheets/CuepointExportMenu.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/ScriptedFilePanels.h"
#include "ui/kit/SegmentedControl.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace CueListExportSheetTest_cpp {

using namespace corvallet;

namespace {

// Each rig has its own folder and settings file, so a sheet's first use really starts without
// stored values.
struct CueListRig {
    QString folder = test::makeTempDir(QStringLiteral("cue-list-sheet"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder + QStringLiteral("/d.json"));
    // One press of the export button, with the values as handed over, which can differ from what
    // the sheet's getters return.
    struct Call {
        CueExportFormat format;
        qint64 sequence;
        double first, step, fade;
    };
    QList<Call> calls;
    // The callback writes into calls through this, so the rig has to outlive its sheets; the tests
    // declare it first for that reason.
    std::unique_ptr<CueListExportSheet> open(int count)
    {
        return std::make_unique<CueListExportSheet>(count, *defaults, [this](CueExportFormat f, qint64 s, double a, double b, double c) {
            calls.append({f, s, a, b, c});
        });
    }
    // Setting the text from code does not emit editingFinished, the signal that ends a user's
    // typing, so it is emitted by hand.
    void type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->editingFinished();
    }
};

}  // namespace

TEST(CueListExportSheet, FirstUseAndEachFormat)
{
    CueListRig rig;
    auto sheet = rig.open(12);
    EXPECT_EQ(sheet->format(), CueExportFormat::csv);
    EXPECT_FALSE(sheet->showsSequence());
    EXPECT_TRUE(sheet->showsFade());
    EXPECT_EQ(sheet->firstCueField()->text(), QStringLiteral("1"));
    EXPECT_EQ(sheet->stepField()->text(), QStringLiteral("1"));
    EXPECT_EQ(sheet->fadeField()->text(), QStringLiteral("0"));
    EXPECT_EQ(sheet->noteLabel()->text(), QStringLiteral("Cuepoints without a fade of their own use this one."));
    EXPECT_TRUE(sheet->instructionLabel()->isHidden());

    // Both steps together stand for a user's pick: one moves the segment, the other announces it.
    // Index 1 is ma2, 2 is ma3 and 3 is eos.
    sheet->formatControl()->setCurrentIndex(2);
    emit sheet->formatControl()->activated(2);
    EXPECT_EQ(sheet->format(), CueExportFormat::ma3);
    EXPECT_TRUE(sheet->showsSequence());
    EXPECT_EQ(sheet->sequenceLabel()->text(), QStringLiteral("Sequence"));
    // The 12 is the count passed to open; a count of 1 changes the wording to "1 empty cue", as
    // checked below.
    EXPECT_TRUE(sheet->noteLabel()->text().startsWith(QStringLiteral("Builds 12 empty cues")));
    EXPECT_TRUE(sheet->noteLabel()->text().contains(QStringLiteral("in that sequence")));
    EXPECT_EQ(sheet->instructionLabel()->text(), QStringLiteral("On the desk: Import."));

    sheet->formatControl()->setCurrentIndex(3);
    emit sheet->formatControl()->activated(3);
    EXPECT_EQ(sheet->sequenceLabel()->text(), QStringLiteral("Cue list"));
    EXPECT_TRUE(sheet->noteLabel()->text().contains(QStringLiteral("in that cue list")));

    EXPECT_TRUE(CueListExportSheet::destinationNote(CueExportFormat::ma2, 1).startsWith(QStringLiteral("Builds 1 empty cue ")));
    EXPECT_EQ(CueListExportSheet::countText(1), QStringLiteral("1 cuepoint"));
    EXPECT_EQ(CueListExportSheet::countText(0), QStringLiteral("0 cuepoints"));

    // Remembered for the next sheet.
    auto again = rig.open(3);
    // The first sheet is still open and the two share nothing but the settings, so the format was
    // stored when it was picked and not on export or close.
    EXPECT_EQ(again->format(), CueExportFormat::eos);
}

TEST(CueListExportSheet, TypedValuesStoredAndHandedOverClamped)
{
    CueListRig rig;
    auto sheet = rig.open(4);
    sheet->formatControl()->setCurrentIndex(1);
    emit sheet->formatControl()->activated(1);
    struct Case {
        const char* typed;
        qint64 stored;
    };
    // The order of the cases matters, as the sheet is not reset between them. Fractions are cut,
    // not rounded: 1.9 gives 1 and 2.7 gives 2. The four cases after 2.7 are refused and leave
    // that 2 in place, so moving them would change what they expect.
    for (const Case& c : {Case{"0", 1}, Case{"1.9", 1}, Case{"-5", 1}, Case{"2.7", 2}, Case{"3000000000", 2},
                          Case{"nan", 2}, Case{"inf", 2}, Case{"x", 2}}) {
        rig.type(sheet->sequenceField(), QString::fromLatin1(c.typed));
        EXPECT_EQ(sheet->sequence(), c.stored) << c.typed;
    }
    rig.type(sheet->stepField(), QStringLiteral("0"));
    rig.type(sheet->fadeField(), QStringLiteral("-2"));
    rig.type(sheet->firstCueField(), QStringLiteral("-3"));
    // The sheet keeps these as typed; limits are applied only on export. There a step of 0 becomes
    // 0.001 and a fade of -2 becomes 0, while a first cue of -3 passes unchanged.
    EXPECT_DOUBLE_EQ(sheet->step(), 0.0);
    EXPECT_DOUBLE_EQ(sheet->fade(), -2.0);
    sheet->exportButton()->click();
    ASSERT_EQ(rig.calls.size(), 1);
    EXPECT_EQ(rig.calls[0].format, CueExportFormat::ma2);
    EXPECT_EQ(rig.calls[0].sequence, 2);
    EXPECT_DOUBLE_EQ(rig.calls[0].first, -3);
    EXPECT_DOUBLE_EQ(rig.calls[0].step, 0.001);
    EXPECT_DOUBLE_EQ(rig.calls[0].fade, 0);

    // A stored format naming none: no segment, the spreadsheet's fields and export.
    rig.defaults->set(QStringLiteral("cueExport.format"), QStringLiteral("xls"));
    auto odd = rig.open(4);
    // No segment is selected, yet the sheet still has to describe and export something, so it acts
    // as csv.
    EXPECT_EQ(odd->formatControl()->currentIndex(), -1);
    EXPECT_EQ(odd->descriptionLabel()->text(), QStringLiteral("A spreadsheet to read and mark up. Nothing goes to a desk."));
    odd->exportButton()->click();
    EXPECT_EQ(rig.calls.last().format, CueExportFormat::csv);
}

TEST(CuepointExportMenu, ExportsTheTakesCuepointsThroughTheSavePanel)
{
    CueListRig rig;
    auto panels = std::make_shared<ScriptedFilePanels>();
    // Replaces the panels for the whole process; the reset at the end keeps later tests from
    // getting the scripted ones.
    FilePanels::setShared(panels);
    ManualScheduler scheduler;
    CueManager cues{scheduler};
    SidecarData meta;
    meta.showName = QStringLiteral("Hamlet");
    cues.sidecarMeta = meta;
    QList<NoteEvent> notes;
    // Two cuepoints one second apart in both clocks: 10 and 11 in the video, 19:00:03 and 19:00:04
    // on the wall.
    for (int i = 0; i < 2; ++i) {
        NoteEvent n;
        n.id = QUuid::createUuid();
        n.videoTimestamp = 10 + i;
        n.text = QStringLiteral("Point %1").arg(i + 1);
        n.isMarker = true;
        n.markerKind = MarkerKind::cuepoint;
        n.wallClock = QDateTime(QDate(2025, 3, 1), QTime(19, 0, 3 + i), Qt::UTC);
        notes.append(n);
    }
    cues.setNotes(notes);
    CuepointExportMenu menu(cues, *rig.defaults);
    EXPECT_EQ(menu.toolTip(), QStringLiteral("Export these cuepoints as a cue list"));
    menu.click();
    ASSERT_TRUE(menu.choosing());
    EXPECT_TRUE(menu.sheet()->findChild<QLabel*>() != nullptr);
    const QString path = rig.folder + QStringLiteral("/points.csv");
    // The answer is queued before the click, so it is ready when the export asks where to save.
    panels->answerSave(path);
    menu.sheet()->exportButton()->click();
    QApplication::processEvents();
    // processEvents does not deliver deferred deletions, so they are sent explicitly before the
    // menu is checked to have let go of its sheet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(menu.choosing());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Point 1")));
    EXPECT_TRUE(text.contains(QStringLiteral("Point 2")));
    FilePanels::setShared(nullptr);
}

}  // namespace CueListExportSheetTest_cpp
