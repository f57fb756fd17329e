/*
 * Checks how a take gets its file name and how session records decide the next one.
 * `SessionFilename::next` reads the stored record and proposes a number and perhaps a letter,
 * `SessionRecord::commit` stores the take with its end time, and `resolveCollision` moves a
 * proposal on when files in the folder already hold its name. The order matters: a proposal that
 * is not committed does not affect the next call. The tests pass fixed times where the gap between
 * takes decides, and further ones cover reading titles back from names and fitting long names into
 * a folder's limits.
 */
#include "foundation/UserDefaults.h"
#include "model/ModelSettingsKeys.h"
#include "model/SessionFilename.h"
#include "model/SessionRecord.h"
#include "model/SessionTypeNames.h"
#include "model/TakeCompanionFiles.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace SessionFilenameTest_cpp {

using namespace corvallet;

namespace {

// Gives a test its own folder and settings store, so session numbers do not carry over from one
// test to another.
class SessionNaming : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = test::makeTempDir();
        m_defaults = std::make_unique<UserDefaults>(m_folder + QStringLiteral("/defaults.json"));
        // The type names are shared across the process, so they are pointed at this test's store
        // first and then cleared of renames; a leftover rename would change the expected file
        // names.
        SessionTypeNames::useDefaults(m_defaults.get());
        SessionTypeNames::shared().set({});
    }
    // Runs before the fixture's members are destroyed, so the shared type names do not keep a
    // pointer to a store that is gone.
    void TearDown() override { SessionTypeNames::useDefaults(nullptr); }

    // A local time in March 2024. The calls differ only in day and clock time, which keeps the
    // gaps easy to read off.
    static QDateTime at(int day, int hour, int minute)
    {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute));
    }
    // An empty file is enough, as only the name matters. The ASSERT returns from this helper
    // alone; the calling test goes on with the failure recorded.
    void touch(const QString& name) const
    {
        QFile file(QDir(m_folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QString m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
};

TEST(SessionFilename, TextBuildingBlocks)
{
    // Letters count like spreadsheet columns, starting at index 0: 25 is Z and 26 is AA. One to
    // three letters give 26 + 676 + 17576 = 18278 names, so 18277 is ZZZ, and any index outside 0
    // to 18277 gives empty text.
    const std::pair<qint64, const char*> letters[] = {{0, "A"},    {25, "Z"},    {26, "AA"},    {51, "AZ"},
                                                      {52, "BA"},  {701, "ZZ"},  {702, "AAA"},  {18277, "ZZZ"},
                                                      {18278, ""}, {-1, ""}};
    for (const auto& [index, text] : letters)
        EXPECT_EQ(SessionFilename::letterSuffix(index), QString::fromLatin1(text)) << index;

    // A blank name becomes "Show", but a name made only of dropped characters, such as "!!!",
    // gives an empty part.
    EXPECT_EQ(SessionFilename::showNamePart(QStringLiteral("   ")), QStringLiteral("Show"));
    EXPECT_EQ(SessionFilename::showNamePart(QStringLiteral("Les Misérables")), QStringLiteral("Les-Misérables"));
    // Spaces and hyphens in a row merge into one hyphen, and separators at the ends go, as "_x_"
    // shows.
    EXPECT_EQ(SessionFilename::showNamePart(QStringLiteral("A -- B")), QStringLiteral("A-B"));
    EXPECT_EQ(SessionFilename::showNamePart(QStringLiteral("_x_")), QStringLiteral("x"));
    EXPECT_EQ(SessionFilename::showNamePart(QStringLiteral("!!!")), QString());
    EXPECT_EQ(SessionFilename::showNamePart(QStringLiteral("Hamlet: The Musical!")), QStringLiteral("Hamlet-The-Musical"));
    // This form neither merges nor trims: the "&" is dropped while the spaces on both sides become
    // underscores, leaving two, and outer spaces are kept as underscores.
    EXPECT_EQ(SessionFilename::upperShowName(QStringLiteral("Romeo & Juliet")), QStringLiteral("ROMEO__JULIET"));
    EXPECT_EQ(SessionFilename::upperShowName(QStringLiteral(" Hamlet ")), QStringLiteral("_HAMLET_"));
    EXPECT_EQ(SessionFilename::upperShowName(QString()), QString());
    // The show day changes at 06:00, so a take at 05:59 on the 16th still belongs to the 15th. The
    // text is day, month and two-digit year.
    EXPECT_EQ(SessionFilename::showDateText(QDateTime(QDate(2024, 3, 16), QTime(5, 59))), QStringLiteral("150324"));
    EXPECT_EQ(SessionFilename::showDateText(QDateTime(QDate(2024, 3, 16), QTime(6, 0))), QStringLiteral("160324"));
    EXPECT_EQ(SessionFilename::customLabelWord(QString()), QStringLiteral("Session"));
    // A label with no usable characters falls back to the same word as an empty one.
    EXPECT_EQ(SessionFilename::customLabelWord(QStringLiteral("--")), QStringLiteral("Session"));
}

TEST_F(SessionNaming, TitlesFromFileNames)
{
    struct Case {
        const char* name;
        std::optional<RecordingTitle> title;
    };
    // A hyphenated name with a date is read as a show, an underscored one by its type word.
    // Underscores in the show name turn back into spaces, so the double one gives two. A custom
    // label such as CueToCue is no session type and yields no title.
    const Case cases[] = {
        {"Hamlet-150324-2B", RecordingTitle{"Hamlet", SessionType::show, "Show 2B"}},
        {"Much_Ado-010124-7", RecordingTitle{"Much Ado", SessionType::show, "Show 7"}},
        {"ROMEO__JULIET_DressRehearsal_2C", RecordingTitle{"ROMEO  JULIET", SessionType::dressRehearsal, "Dress 2C"}},
        {"HAMLET_CueToCue_1", std::nullopt},
        {"clip01", std::nullopt},
        {"techrehearsal_1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordingTitleFromFilename(QString::fromLatin1(c.name)), c.title) << c.name;

    // After a rename, names written with the new word are recognised and shown with it, while the
    // built-in word still works, so takes named before the rename keep their type.
    SessionTypeNames::shared().set({{QStringLiteral("Tech Rehearsal"), QStringLiteral("Tech run")}});
    EXPECT_EQ(recordingTitleFromFilename(QStringLiteral("HAMLET_TechRun_4")),
              (RecordingTitle{"HAMLET", SessionType::techRehearsal, "Tech run 4"}));
    EXPECT_EQ(recordingTitleFromFilename(QStringLiteral("HAMLET_TechRehearsal_4"))->type, SessionType::techRehearsal);
}

TEST_F(SessionNaming, TakesContinueWithinTheGapAndOpenANewNumberAfter)
{
    const QString show = QStringLiteral("Hamlet");
    // With nothing stored, the first take gets number 1 and no letter.
    SessionFilename first = SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 19, 0));
    EXPECT_EQ(first.filename, QStringLiteral("HAMLET_TechRehearsal_1"));
    EXPECT_EQ(first.baseNumber, 1);
    EXPECT_FALSE(first.letterIndex);
    EXPECT_EQ(first.showDate, QStringLiteral("15-03-2024"));

    // The gap is measured from this end time, not from the start: 19:10 to 19:30 is 20 minutes, so
    // the next take stays in session 1 and gets letter A.
    SessionRecord::commit(show, SessionType::techRehearsal, first, *m_defaults, at(15, 19, 10));
    const SessionFilename second = SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 19, 30));
    EXPECT_EQ(second.filename, QStringLiteral("HAMLET_TechRehearsal_1A"));
    SessionRecord::commit(show, SessionType::techRehearsal, second, *m_defaults, at(15, 19, 40));
    // Both calls read the same record, ended at 19:40. At 20:00 the gap is 20 minutes and B
    // follows; at 20:16 it is 36 minutes and number 2 opens.
    EXPECT_EQ(SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 20, 0)).filename,
              QStringLiteral("HAMLET_TechRehearsal_1B"));
    EXPECT_EQ(SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 20, 16)).filename,
              QStringLiteral("HAMLET_TechRehearsal_2"));
    // Another show name (even in other letter case) starts at 1.
    EXPECT_EQ(SessionFilename::next(QStringLiteral("hamlet"), SessionType::techRehearsal, *m_defaults, at(15, 19, 45))
                  .baseNumber, 1);

    // Ending the session closes it at once: at 19:41, a minute after the last take, the answer is
    // 2 and not 1B. The number itself is remembered, otherwise counting would restart at 1.
    SessionRecord::endSession(show, SessionType::techRehearsal, *m_defaults);
    EXPECT_EQ(SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 19, 41)).filename,
              QStringLiteral("HAMLET_TechRehearsal_2"));
}

TEST_F(SessionNaming, ShowsKeepCountingAcrossDays)
{
    const QString show = QStringLiteral("Hamlet");
    SessionFilename take = SessionFilename::next(show, SessionType::show, *m_defaults, at(14, 19, 30));
    // Sets the count to 12 directly, in place of recording twelve shows.
    take.baseNumber = 12;
    SessionRecord::commit(show, SessionType::show, take, *m_defaults, at(14, 22, 0));
    // Shows allow a longer pause than the rehearsals above: 58 minutes after the 22:00 end still
    // continues session 12, while 60 minutes opens 13.
    EXPECT_EQ(SessionFilename::next(show, SessionType::show, *m_defaults, at(14, 22, 58)).filename,
              QStringLiteral("Hamlet-140324-12A"));
    EXPECT_EQ(SessionFilename::next(show, SessionType::show, *m_defaults, at(14, 23, 0)).filename,
              QStringLiteral("Hamlet-140324-13"));
    // A new day changes the date in the name but does not reset the number. It is 13 again, not
    // 14, because the proposal at 23:00 was never committed.
    EXPECT_EQ(SessionFilename::next(show, SessionType::show, *m_defaults, at(15, 19, 30)).filename,
              QStringLiteral("Hamlet-150324-13"));
}

TEST_F(SessionNaming, ChosenNumbersAndCustomLabels)
{
    const QString show = QStringLiteral("Hamlet");
    // A saved number is the one the next take uses, so 5 gives 5 and not 6. Saving 0 clears the
    // choice, and counting starts at 1.
    SessionRecord::saveLast(show, SessionType::techRehearsal, 5, *m_defaults, at(15, 19, 0));
    EXPECT_EQ(SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 19, 1)).baseNumber, 5);
    SessionRecord::saveLast(show, SessionType::techRehearsal, 0, *m_defaults, at(15, 19, 0));
    EXPECT_EQ(SessionFilename::next(show, SessionType::techRehearsal, *m_defaults, at(15, 19, 1)).baseNumber, 1);

    // With `false` the given number is used as it stands. The label is kept as typed for display,
    // and only the file name gets the joined "CueToCue" form.
    const SessionFilename chosen =
        SessionFilename::nextCustom(show, QStringLiteral("cue to cue"), 7, false, *m_defaults, at(15, 19, 0));
    EXPECT_EQ(chosen.filename, QStringLiteral("HAMLET_CueToCue_7"));
    EXPECT_EQ(chosen.customLabel, QStringLiteral("cue to cue"));
    // With `true` the number argument is not used and counting goes on from the last one. It gives
    // 8 with no save in between, so `nextCustom` itself remembers the 7.
    EXPECT_EQ(SessionFilename::nextCustom(show, QStringLiteral("cue to cue"), 0, true, *m_defaults, at(15, 19, 1))
                  .filename, QStringLiteral("HAMLET_CueToCue_8"));
    // Now a record with an end time exists: five minutes later the take counts as a continuation
    // of 7 and gets letter A, in place of a new number. Moving this save above the previous check
    // would change what that check returns.
    SessionRecord::saveCustom(show, QStringLiteral("cue to cue"), chosen, *m_defaults, at(15, 19, 5));
    EXPECT_EQ(SessionFilename::nextCustom(show, QStringLiteral("cue to cue"), 0, true, *m_defaults, at(15, 19, 10))
                  .filename, QStringLiteral("HAMLET_CueToCue_7A"));
}

TEST_F(SessionNaming, LettersRollOverPastZZZ)
{
    SessionRecord record;
    record.baseNumber = 4;
    // Index 18276 is ZZY, so one more letter, ZZZ, is left.
    record.letterIndex = 18276;
    record.endTime = at(15, 19, 0);
    auto decision = SessionRecord::decideNext(record, at(15, 19, 1), SessionRecord::kSessionGapSeconds);
    EXPECT_EQ(decision.letterIndex, 18277);
    EXPECT_FALSE(decision.rolledOver);
    record.letterIndex = 18277;
    // Still only one minute after the end, so the new number comes from running out of letters and
    // not from the gap. `rolledOver` tells the two cases apart.
    decision = SessionRecord::decideNext(record, at(15, 19, 1), SessionRecord::kSessionGapSeconds);
    EXPECT_EQ(decision.number, 5);
    EXPECT_FALSE(decision.letterIndex);
    EXPECT_TRUE(decision.rolledOver);
}

TEST_F(SessionNaming, CollisionsMoveTheLettersOn)
{
    SessionFilename name;
    name.filename = QStringLiteral("HAMLET_TechRehearsal_3");
    name.baseNumber = 3;
    // A free name comes back unchanged, letter and flags included.
    EXPECT_EQ(SessionFilename::resolveCollision(name, m_folder, false), name);

    touch(QStringLiteral("HAMLET_TechRehearsal_3.mov"));
    EXPECT_EQ(SessionFilename::resolveCollision(name, m_folder, false).filename, QStringLiteral("HAMLET_TechRehearsal_3A"));
    // The last argument affects which files count as taken: with `true` this .mov does not block
    // the name, whereas a .mp4 does in TwoLongShowsCutAlikeKeepTheirOwnTakesInOneFolder.
    EXPECT_EQ(SessionFilename::resolveCollision(name, m_folder, true).filename, QStringLiteral("HAMLET_TechRehearsal_3"));
    // A companion file on its own also occupies a name. With 3 taken by its movie and 3A by this
    // cue file, the search goes on to 3B, letter index 1; stopping at 3A would tie the new take to
    // another take's cues.
    touch(QStringLiteral("HAMLET_TechRehearsal_3A_cues.json"));
    const SessionFilename moved = SessionFilename::resolveCollision(name, m_folder, false);
    EXPECT_EQ(moved.filename, QStringLiteral("HAMLET_TechRehearsal_3B"));
    EXPECT_EQ(moved.letterIndex, 1);

    // ZZZ has no letter after it, so the search continues at the next number without a letter and
    // reports the roll-over.
    SessionFilename last = name;
    last.filename = QStringLiteral("HAMLET_TechRehearsal_3ZZZ");
    last.letterIndex = 18277;
    touch(QStringLiteral("HAMLET_TechRehearsal_3ZZZ.mov"));
    const SessionFilename rolled = SessionFilename::resolveCollision(last, m_folder, false);
    EXPECT_EQ(rolled.filename, QStringLiteral("HAMLET_TechRehearsal_4"));
    EXPECT_EQ(rolled.baseNumber, 4);
    EXPECT_TRUE(rolled.rolledOver);
}

TEST_F(SessionNaming, ClearShowKeepsOtherShowsAndUnreadableRecords)
{
    SessionFilename take;
    take.baseNumber = 2;
    SessionRecord::commit(QStringLiteral("Hamlet"), SessionType::show, take, *m_defaults, at(15, 19, 0));
    // Committed last, so the record shared by all types now belongs to Macbeth and must survive
    // clearing Hamlet. Swapping the two commits would change which shared record is left.
    SessionRecord::commit(QStringLiteral("Macbeth"), SessionType::techRehearsal, take, *m_defaults, at(15, 19, 0));
    // Unreadable data names no show, so clearing Hamlet has no match for it and leaves it in
    // place.
    m_defaults->set(SessionRecord::typeKey(SessionType::dressRehearsal), QByteArray("not json"));
    SessionRecord::clearShow(QStringLiteral("Hamlet"), *m_defaults);
    EXPECT_FALSE(m_defaults->contains(QString::fromLatin1(ModelSettingsKeys::lastShowSessionRecordV1)));
    EXPECT_FALSE(m_defaults->contains(SessionRecord::typeKey(SessionType::show)));
    EXPECT_TRUE(m_defaults->contains(SessionRecord::typeKey(SessionType::techRehearsal)));
    EXPECT_TRUE(m_defaults->contains(QString::fromLatin1(ModelSettingsKeys::lastSessionRecordV2)));
    EXPECT_TRUE(m_defaults->contains(SessionRecord::typeKey(SessionType::dressRehearsal)));

    const auto record = SessionRecord::loadShared(*m_defaults);
    ASSERT_TRUE(record);
    EXPECT_EQ(SessionRecord::decode(record->encoded()), record);
    // A closed session carries a far past end time. It must survive the trip through JSON exactly
    // and be written as a whole number, not in exponent form.
    SessionRecord closed = *record;
    closed.endTime = SessionRecord::distantPast();
    EXPECT_EQ(SessionRecord::decode(closed.encoded()), closed);
    EXPECT_TRUE(closed.encoded().contains("\"endTime\":-63114076800"));
    // An unknown session type is refused, and in the next check so is a record without `endTime`;
    // neither is filled in with a default.
    EXPECT_FALSE(SessionRecord::decode(R"({"sessionType":"Matinee","baseNumber":1,"showDate":"","endTime":0,"showName":"H"})"));
    EXPECT_FALSE(SessionRecord::decode(R"({"sessionType":"Show","baseNumber":1,"showDate":"","showName":"H"})"));
}

// A show named at length (300 letters, 300 accented letters, 300 ideographs
// of four bytes each, a space carrying 292 accents, a first letter carrying
// 200 accents, longer alone than the show's part), a long custom label and
// a long renamed session type: the take's movie and every companion file
// beside it can be made in a folder (a file name holds at most 255 bytes),
// and the take's name still begins with the show's (60 bytes of it at least).
TEST_F(SessionNaming, ALongShowNameStillGivesTakeFilesAFolderCanHold)
{
    // 141 characters, used both as a custom label and as the new name of a session type, so the
    // label's part of the name needs cutting as well as the show's.
    const QString longLabel = QString(70, QLatin1Char('w')) + QStringLiteral(" ") + QString(70, QLatin1Char('x'));
    SessionTypeNames::shared().set({{QStringLiteral("Tech Rehearsal"), longLabel}});
    // Each name with what its take names begin with.
    const QString ideograph = QString::fromUcs4(U"\U00020000");
    // The plain expected beginnings are 60 bytes each in UTF-8: 60 letters of one byte, 30 of two,
    // 15 of four. For the accented rows only the text before the long run of accents is expected,
    // since a letter is not cut from its accents unless it is too long alone.
    const struct {
        QString show;
        QString begins;
    } names[] = {{QString(300, QLatin1Char('M')), QString(60, QLatin1Char('M'))},
                 {QString(300, QChar(0x00E9)), QString(30, QChar(0x00E9))},
                 {ideograph.repeated(300), ideograph.repeated(15)},
                 {QStringLiteral("Macbeth ") + QString(292, QChar(0x0301)), QStringLiteral("MACBETH")},
                 {QStringLiteral("e") + QString(200, QChar(0x0301)) + QStringLiteral(" Tempest"), QStringLiteral("e")}};
    const QString folder = test::makeTempDir();
    for (const auto& [show, begins] : names) {
        SCOPED_TRACE(show.left(8).toStdString());
        // Covers the three ways a name is put together: dated show, session type and custom label.
        const SessionFilename takes[] = {
            SessionFilename::next(show, SessionType::show, *m_defaults),
            SessionFilename::next(show, SessionType::techRehearsal, *m_defaults),
            SessionFilename::nextCustom(show, longLabel, 7, false, *m_defaults),
        };
        for (const SessionFilename& take : takes) {
            SCOPED_TRACE(take.filename.toStdString());
            EXPECT_FALSE(take.filename.isEmpty());
            const QString movie = QDir(folder).filePath(take.filename + QStringLiteral(".mp4"));
            const QString recovery = TakeCompanionFiles::recoveryPath(movie);
            // The journal's path is built from the recovery path, not from the movie, so its
            // suffixes add up. Room has to be left for the longest companion, not just for the
            // movie.
            for (const QString& file : {movie, TakeCompanionFiles::sidecarPath(movie), TakeCompanionFiles::trackingPath(movie),
                                        recovery, TakeCompanionFiles::journalBesideRecoveryFile(recovery)}) {
                // Really creating the file lets the file system judge the length; the error text
                // names the file that failed.
                QFile made(file);
                EXPECT_TRUE(made.open(QIODevice::WriteOnly)) << QFileInfo(file).fileName().toStdString() << ": "
                                                             << made.errorString().toStdString();
                made.close();
                // Removed so the folder is empty again before the next name is tried.
                made.remove();
            }
            // Case is ignored because rehearsal and custom names put the show in capitals, while
            // show names keep its spelling.
            EXPECT_TRUE(take.filename.startsWith(begins, Qt::CaseInsensitive));
        }
    }
}

// Two shows whose names share their first 120 bytes record into one folder:
// their takes' names are cut alike, and the second show's take moves on to
// its own letter, so no take's movie or companion is another's.
TEST_F(SessionNaming, TwoLongShowsCutAlikeKeepTheirOwnTakesInOneFolder)
{
    // The two names differ only after 130 equal characters, beyond the point where the show's part
    // is cut.
    const QString shared(130, QLatin1Char('M'));
    for (const SessionType type : {SessionType::show, SessionType::techRehearsal}) {
        SCOPED_TRACE(static_cast<int>(type));
        // A new folder per type, so the movie made in the first round cannot collide in the
        // second.
        const QString folder = test::makeTempDir();
        const SessionFilename first = SessionFilename::resolveCollision(
            SessionFilename::next(shared + QStringLiteral(" Tuesday"), type, *m_defaults), folder, true);
        // The movie on disk is the only trace of the first take, as nothing is committed to the
        // store.
        QFile movie(QDir(folder).filePath(first.filename + QStringLiteral(".mp4")));
        ASSERT_TRUE(movie.open(QIODevice::WriteOnly));
        movie.close();
        const SessionFilename second = SessionFilename::next(shared + QStringLiteral(" Wednesday"), type, *m_defaults);
        // The two proposals must really be equal, otherwise the checks below would pass without
        // any collision.
        EXPECT_EQ(second.filename, first.filename);
        const SessionFilename kept = SessionFilename::resolveCollision(second, folder, true);
        EXPECT_NE(kept.filename, first.filename);
        // Letter index 0 is A, the first free one after the bare name.
        EXPECT_EQ(kept.letterIndex, 0);
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(kept.filename + QStringLiteral(".mp4"))));
    }
}

TEST(SessionFilename, RegularExpressions)
{
    // The option has to reach the compiled expression: the capitals in "ABB" match only when case
    // is ignored, and the capture returns the text as written, "BB".
    const auto valid = makeRegularExpression(QStringLiteral("^a(b+)$"), QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->match(QStringLiteral("ABB")).captured(1), QStringLiteral("BB"));
    // A bad pattern gives an error with a message, so callers must check the result before using
    // the expression.
    const auto invalid = makeRegularExpression(QStringLiteral("(unclosed"));
    ASSERT_FALSE(invalid);
    EXPECT_FALSE(invalid.error().message.isEmpty());
}

}  // namespace

}  // namespace SessionFilenameTest_cpp
