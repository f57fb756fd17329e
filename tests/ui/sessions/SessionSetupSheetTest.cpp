// The New Recording sheet: the four names appear once it is shown and follow
// the selected type and the show's name, the output box and its take-letter
// note, and "Start Recording" handing the name and the trimmed note on after
// the sheet has closed.
#include "appstate/AppState.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "model/SessionRecord.h"
#include "support/TestSupport.h"
#include "ui/sessions/SessionSetupSheet.h"
#include "ui/sessions/SessionTypeRow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace SessionSetupSheetTest_cpp {

using namespace corvallet;
using namespace std::chrono_literals;

namespace {

struct SessionSheetWorld {
    QString folder = test::makeTempDir(QStringLiteral("session-sheet"));
    UserDefaults defaults{folder + QStringLiteral("/defaults.json")};
    ManualScheduler scheduler;
    AppState state{defaults, scheduler};
    QString takes = folder + QStringLiteral("/Takes");

    struct Started {
        SessionFilename info;
        std::optional<QString> note;
    };
    QList<Started> started;

    SessionSheetWorld()
    {
        state.setShowName(QStringLiteral("Hamlet"));
        state.setRecordingFolder(QUrl::fromLocalFile(takes));
        state.setSessionType(SessionType::offVenueRehearsal);
        state.setVideoCodec(VideoCodec::proResLT);
    }

    SessionSetupSheet::StartAction recorder()
    {
        return [this](const SessionFilename& info, const std::optional<QString>& note) {
            started.append({info, note});
        };
    }

    // A take of the type that ended a minute ago: the next one follows on.
    void previousTake(SessionType type, qint64 number)
    {
        SessionFilename take;
        take.baseNumber = number;
        SessionRecord::commit(state.showName(), type, take, defaults, QDateTime::currentDateTime().addSecs(-60));
    }
};

}  // namespace

TEST(SessionSetupSheetTest, TheNamesAppearOnceShownAndFollowTheSelectedTypeAndTheShow)
{
    SessionSheetWorld w;
    w.previousTake(SessionType::techRehearsal, 3);
    w.previousTake(SessionType::show, 2);
    SessionSetupSheet sheet(w.state, w.scheduler, w.recorder());

    // Before it is shown nothing is worked out: no output box, no start.
    EXPECT_TRUE(sheet.computed().isEmpty());
    EXPECT_FALSE(sheet.showsOutputFile());
    EXPECT_FALSE(sheet.startButton()->isEnabled());
    EXPECT_EQ(sheet.showChipText(), QStringLiteral("HAMLET"));

    sheet.show();
    ASSERT_EQ(sheet.computed().size(), 4);
    EXPECT_TRUE(sheet.startButton()->isEnabled());
    EXPECT_TRUE(sheet.row(SessionType::offVenueRehearsal)->isSelected());
    EXPECT_FALSE(sheet.row(SessionType::show)->isSelected());
    // Rows: the type's name and its next file name without extension; the
    // letters only for a take that follows on.
    EXPECT_EQ(sheet.row(SessionType::offVenueRehearsal)->titleText(), QStringLiteral("Off Venue Rehearsal"));
    EXPECT_EQ(sheet.row(SessionType::offVenueRehearsal)->filenameText(), QStringLiteral("HAMLET_OffVenueRehearsal_1"));
    EXPECT_EQ(sheet.row(SessionType::offVenueRehearsal)->badgeText(), QString());
    EXPECT_EQ(sheet.row(SessionType::techRehearsal)->filenameText(), QStringLiteral("HAMLET_TechRehearsal_3A"));
    EXPECT_EQ(sheet.row(SessionType::techRehearsal)->badgeText(), QStringLiteral("A"));
    EXPECT_EQ(sheet.row(SessionType::dressRehearsal)->titleText(), QStringLiteral("Dress Rehearsal"));
    EXPECT_EQ(sheet.row(SessionType::dressRehearsal)->filenameText(), QStringLiteral("HAMLET_DressRehearsal_1"));
    EXPECT_TRUE(sheet.row(SessionType::show)->filenameText().startsWith(QStringLiteral("Hamlet-")));
    EXPECT_TRUE(sheet.row(SessionType::show)->filenameText().endsWith(QStringLiteral("-2A")));
    EXPECT_EQ(sheet.row(SessionType::show)->badgeText(), QStringLiteral("A"));

    // The output box: the name with ".mov", the folder, no letter note.
    EXPECT_TRUE(sheet.showsOutputFile());
    EXPECT_EQ(sheet.outputFileText(), QStringLiteral("HAMLET_OffVenueRehearsal_1.mov"));
    EXPECT_EQ(sheet.outputFolderText(), w.takes);
    EXPECT_EQ(sheet.suffixNoteText(), QString());

    // A click anywhere on a row selects its type for the whole application.
    QTest::mouseClick(sheet.row(SessionType::techRehearsal), Qt::LeftButton, {}, QPoint(200, 10));
    EXPECT_EQ(w.state.sessionType(), SessionType::techRehearsal);
    EXPECT_TRUE(sheet.row(SessionType::techRehearsal)->isSelected());
    EXPECT_FALSE(sheet.row(SessionType::offVenueRehearsal)->isSelected());
    EXPECT_EQ(sheet.outputFileText(), QStringLiteral("HAMLET_TechRehearsal_3A.mov"));
    EXPECT_EQ(sheet.suffixNoteText(), QStringLiteral("Within 35-min window of the last session, suffix 'A' added automatically."));
    QTest::mouseClick(sheet.row(SessionType::show), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(w.state.sessionType(), SessionType::show);
    EXPECT_TRUE(sheet.outputFileText().endsWith(QStringLiteral("-2A.mov")));
    EXPECT_EQ(sheet.suffixNoteText(), QStringLiteral("Within 59-min window of the last show, suffix 'A' added automatically."));

    // Renaming the show elsewhere works all four names out again.
    w.state.setShowName(QStringLiteral("Macbeth"));
    EXPECT_EQ(sheet.showChipText(), QStringLiteral("MACBETH"));
    EXPECT_EQ(sheet.row(SessionType::techRehearsal)->filenameText(), QStringLiteral("MACBETH_TechRehearsal_1"));
    EXPECT_TRUE(sheet.row(SessionType::show)->filenameText().startsWith(QStringLiteral("Macbeth-")));
    EXPECT_TRUE(sheet.row(SessionType::show)->filenameText().endsWith(QStringLiteral("-1")));
    EXPECT_EQ(sheet.suffixNoteText(), QString());
    // A take other than ProRes is an MP4: the name shows the extension it gets.
    w.state.setVideoCodec(VideoCodec::h264);
    w.state.setShowName(QStringLiteral("Hamlet"));
    EXPECT_TRUE(sheet.outputFileText().endsWith(QStringLiteral(".mp4"))) << sheet.outputFileText().toStdString();
    EXPECT_TRUE(w.started.isEmpty());
}

TEST(SessionSetupSheetTest, SuffixNoteWordingPerType)
{
    EXPECT_EQ(SessionSetupSheet::suffixNote(SessionType::show, 0),
              QStringLiteral("Within 59-min window of the last show, suffix 'A' added automatically."));
    EXPECT_EQ(SessionSetupSheet::suffixNote(SessionType::dressRehearsal, 25),
              QStringLiteral("Within 35-min window of the last session, suffix 'Z' added automatically."));
    EXPECT_EQ(SessionSetupSheet::suffixNote(SessionType::offVenueRehearsal, 26),
              QStringLiteral("Within 35-min window of the last session, suffix 'AA' added automatically."));
}

namespace {

struct SessionNoteCase {
    const char* typed;
    std::optional<const char*> passed;
};

class SessionSetupSheetNotes : public ::testing::TestWithParam<SessionNoteCase> {};

}  // namespace

TEST_P(SessionSetupSheetNotes, StartHandsOnTheNameAndTheTrimmedNoteAfterTheSheetHasClosed)
{
    SessionSheetWorld w;
    SessionSetupSheet sheet(w.state, w.scheduler, w.recorder());
    sheet.show();
    sheet.setSessionNote(QString::fromUtf8(GetParam().typed));
    const SessionFilename shown = sheet.computed().value(SessionType::offVenueRehearsal);
    // A take recorded meanwhile would change the next name: the one shown is
    // the one started.
    w.previousTake(SessionType::offVenueRehearsal, 1);

    sheet.startButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(w.started.isEmpty());
    w.scheduler.advance(149ms);
    EXPECT_TRUE(w.started.isEmpty());
    w.scheduler.advance(1ms);
    ASSERT_EQ(w.started.size(), 1);
    EXPECT_EQ(w.started[0].info, shown);
    EXPECT_EQ(w.started[0].info.filename, QStringLiteral("HAMLET_OffVenueRehearsal_1"));
    const std::optional<QString> expected =
        GetParam().passed ? std::optional<QString>(QString::fromUtf8(*GetParam().passed)) : std::nullopt;
    EXPECT_EQ(w.started[0].note, expected);
}

INSTANTIATE_TEST_SUITE_P(Notes, SessionSetupSheetNotes,
                         ::testing::Values(SessionNoteCase{"", std::nullopt}, SessionNoteCase{"  \n\t \n ", std::nullopt},
                                           SessionNoteCase{"Cue 5 late", "Cue 5 late"},
                                           SessionNoteCase{"\n  Cue 5 late\n  then  fine  \n\n", "Cue 5 late\n  then  fine"}));

TEST(SessionSetupSheetTest, ReturnStartsOnlyOnceNamesExistAndCancelStartsNothing)
{
    SessionSheetWorld w;
    {
        // Not shown yet: no names, so neither the action nor Return starts.
        SessionSetupSheet sheet(w.state, w.scheduler, w.recorder());
        sheet.start();
        EXPECT_EQ(w.scheduler.pendingCount(), 0u);
        EXPECT_NE(sheet.result(), QDialog::Accepted);

        sheet.show();
        // Escape is not Cancel: the sheet stays.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_TRUE(sheet.isVisible());
        sheet.startButton()->setFocus();
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        w.scheduler.advance(1s);
        ASSERT_EQ(w.started.size(), 1);
        EXPECT_EQ(w.started[0].info.filename, QStringLiteral("HAMLET_OffVenueRehearsal_1"));
        EXPECT_EQ(w.started[0].note, std::nullopt);
    }
    {
        SessionSetupSheet sheet(w.state, w.scheduler, w.recorder());
        sheet.show();
        sheet.setSessionNote(QStringLiteral("Never sent"));
        sheet.cancelButton()->click();
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
        EXPECT_FALSE(sheet.isVisible());
        w.scheduler.advance(1s);
        EXPECT_EQ(w.started.size(), 1);
    }
}

}  // namespace SessionSetupSheetTest_cpp
