/*
 * Checks how a cue event is put into words for display and how it is read back from its JSON form.
 * The cases build events through one helper and then change single fields, so that each
 * expectation shows the effect of that field. The titles build on each other: the number text goes
 * into the display title, to which the label is added or which it replaces in lists. The last test
 * covers the stored names of sources and categories on which the JSON form rests.
 */
#include "project/CueCategory.h"
#include "model/CueEvent.h"
#include "model/SidecarJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace CueEventTest_cpp {

using namespace corvallet;

namespace {

// An en dash, the title of a cue that has no number to show.
const QString kDash = QStringLiteral("\u2013");

// The moment is fixed and in UTC, so results do not depend on the clock or time zone of the
// machine. The id is new with each call.
CueEvent cue(CueSource source, double number, const QString& label = {})
{
    CueEvent c;
    c.id = QUuid::createUuid();
    c.source = source;
    c.cueNumber = number;
    c.cueLabel = label;
    c.wallClockTime = QDateTime(QDate(2025, 3, 14), QTime(19, 30, 5), Qt::UTC);
    return c;
}

TEST(CueEvent, NumberTextUsesPercentG)
{
    // %g keeps six significant digits, so 1234567 is shortened to 1.23457e+06, and it changes to
    // an exponent for very small numbers such as 0.00001.
    EXPECT_EQ(cue(CueSource::eos, 12.5).numberText(), QStringLiteral("12.5"));
    EXPECT_EQ(cue(CueSource::eos, 3.0).numberText(), QStringLiteral("3"));
    EXPECT_EQ(cue(CueSource::eos, 1234567).numberText(), QStringLiteral("1.23457e+06"));
    EXPECT_EQ(cue(CueSource::eos, 0.00001).numberText(), QStringLiteral("1e-05"));
    CueEvent text = cue(CueSource::eos, 7.5);
    // A number given as text wins over the numeric one once its outer blanks are removed. If
    // nothing is left after that, the number 7.5 is used again.
    text.cueNumberText = QStringLiteral("  12a ");
    EXPECT_EQ(text.numberText(), QStringLiteral("12a"));
    text.cueNumberText = QStringLiteral("   ");
    EXPECT_EQ(text.numberText(), QStringLiteral("7.5"));
}

TEST(CueEvent, DisplayTitleBySource)
{
    struct Case {
        CueSource source;
        double number;
        const char* label;
        std::optional<QString> uniqueID;
        QString expected;
    };
    // What 0 means depends on the source: for eos it is a real cue, "LX 0", while for qlab,
    // millumin and disguise it stands for no number and gives the dash. With the same 0, pixera
    // falls back on its trimmed label, but millumin does not. For theatreMix the unique ID goes
    // before the number, unless it is empty.
    const Case cases[] = {
        {CueSource::grandMA3, 5, "", {}, QStringLiteral("LX 5")},
        {CueSource::eos, 0, "", {}, QStringLiteral("LX 0")},
        {CueSource::unknown, 2, "", {}, QStringLiteral("LX 2")},
        {CueSource::qlab, 0, "", {}, kDash},
        {CueSource::qlab, 4, "", {}, QStringLiteral("4")},
        {CueSource::millumin, 0, "Intro", {}, kDash},
        {CueSource::pixera, 0, "  Intro ", {}, QStringLiteral("Intro")},
        {CueSource::disguise, 3, "", {}, QStringLiteral("3")},
        {CueSource::disguise, 0, "", {}, kDash},
        {CueSource::audioConsole, 12, "", {}, QStringLiteral("Scene 12")},
        {CueSource::theatreMix, 3, "", QStringLiteral("12"), QStringLiteral("Q12")},
        {CueSource::theatreMix, 3, "", QStringLiteral(""), QStringLiteral("Q3")},
        {CueSource::automation, 8, "", {}, QStringLiteral("Fly 8")},
        {CueSource::psn, 2, "", {}, QStringLiteral("Move 2")},
    };
    for (const Case& c : cases) {
        CueEvent e = cue(c.source, c.number, QString::fromUtf8(c.label));
        e.uniqueID = c.uniqueID;
        EXPECT_EQ(e.displayTitle(), c.expected) << rawValue(c.source).toStdString();
    }
    CueEvent empty = cue(CueSource::qlab, 0);
    // Setting the number text makes a difference even when it is empty: the same cue without it
    // shows the dash in the table above, and here it shows 0.
    empty.cueNumberText = QString();
    EXPECT_EQ(empty.displayTitle(), QStringLiteral("0"));
}

TEST(CueEvent, LabelsAndListTitles)
{
    const QString uuid = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    // For QLab a label that is a UUID, in upper case too, counts as no label. Pixera keeps the
    // same text as a real label.
    const CueEvent qlab = cue(CueSource::qlab, 3, uuid.toUpper());
    EXPECT_TRUE(qlab.cleanLabel().isEmpty());
    EXPECT_EQ(qlab.titleWithLabel(), QStringLiteral("3"));
    const CueEvent pixera = cue(CueSource::pixera, 3, uuid);
    EXPECT_EQ(pixera.cleanLabel(), uuid);
    EXPECT_EQ(pixera.listTitle(), QStringLiteral("Pixera ") + uuid);
    EXPECT_EQ(cue(CueSource::pixera, 3).listTitle(), QStringLiteral("Pixera 3"));
    EXPECT_EQ(cue(CueSource::qlab, 0).listTitle(), QStringLiteral("Unnamed Cue"));
    EXPECT_EQ(cue(CueSource::eos, 12, QStringLiteral(" Blackout\n")).titleWithLabel(),
              QStringLiteral("LX 12 - Blackout"));
    EXPECT_EQ(cue(CueSource::eos, 12, QStringLiteral(" Blackout\n")).listTitle(), QStringLiteral("Blackout"));

    CueEvent instance = cue(CueSource::qlab, 1);
    instance.qlabInstanceLabel = QStringLiteral("Main");
    EXPECT_EQ(instance.sourceDisplayName(), QStringLiteral("QLab Main"));
    instance.qlabInstanceLabel = QString();
    EXPECT_EQ(instance.sourceDisplayName(), QStringLiteral("QLab"));
    EXPECT_EQ(cue(CueSource::eos, 1).sourceDisplayName(), QStringLiteral("ETC Eos"));

    CueEvent tc = cue(CueSource::eos, 1);
    // The dashes are a placeholder for no timecode, also with blanks around them.
    for (const char* text : {"", "  ", "--:--:--:--", " --:--:--:-- "}) {
        tc.ltcTimecode = QString::fromLatin1(text);
        EXPECT_FALSE(tc.hasTimecode()) << text;
    }
    tc.ltcTimecode = QStringLiteral("01:00:00:00");
    EXPECT_TRUE(tc.hasTimecode());
}

TEST(CueEvent, JsonReadingRules)
{
    // The optional fields are filled too, so the comparison after the round trip notices if one of
    // them is not written or not read.
    CueEvent full = cue(CueSource::qlab, 4, QStringLiteral("Go"));
    full.ma3SequenceNumber = 2;
    full.eosCueList = 3;
    full.uniqueID = QStringLiteral("u1");
    full.endVideoTimestamp = 12.5;
    full.cueNumberText = QStringLiteral("4a");
    full.ma3SequenceName = QStringLiteral("Main");
    full.qlabInstanceID = QStringLiteral("I1");
    full.qlabInstanceLabel = QStringLiteral("Main");
    const QJsonObject json = full.toJson();
    EXPECT_EQ(*decodeObject<CueEvent>(json), full);

    QJsonObject noSource = json;
    // A source can go wrong in three ways: missing it is read as grandMA3, an unfamiliar text
    // becomes unknown, and a value that is not a text makes the whole event unreadable.
    noSource.remove(QStringLiteral("source"));
    EXPECT_EQ(decodeObject<CueEvent>(noSource)->source, CueSource::grandMA3);
    QJsonObject strange = json;
    strange.insert(QStringLiteral("source"), QStringLiteral("lightwright"));
    EXPECT_EQ(decodeObject<CueEvent>(strange)->source, CueSource::unknown);
    strange.insert(QStringLiteral("source"), 3);
    EXPECT_FALSE(decodeObject<CueEvent>(strange));

    QJsonObject big = json;
    // A number that is too large is brought down to 1e9 and does not make the event unreadable.
    big.insert(QStringLiteral("cueNumber"), 5e12);
    EXPECT_EQ(decodeObject<CueEvent>(big)->cueNumber, 1e9);

    // These seven have no default, so leaving out one of them refuses the event.
    for (const char* key : {"id", "cueNumber", "cueLabel", "pageNumber", "ltcTimecode", "videoTimestamp",
                            "wallClockTime"}) {
        QJsonObject missing = json;
        missing.remove(QString::fromLatin1(key));
        EXPECT_FALSE(decodeObject<CueEvent>(missing)) << key;
    }
    QJsonObject fractionalPage = json;
    fractionalPage.insert(QStringLiteral("pageNumber"), 1.5);
    EXPECT_FALSE(decodeObject<CueEvent>(fractionalPage));
}

TEST(CueSource, RawValuesAndNames)
{
    ASSERT_EQ(allCueSources().size(), 13);
    // Each source has to come back from its own stored name, which would fail if two of them
    // shared one.
    for (CueSource source : allCueSources())
        EXPECT_EQ(cueSourceFromRawValue(rawValue(source)), source);
    // Stored names are matched with their case. The strict lookup gives nothing for "GrandMA3",
    // while the one for stored text turns it into unknown.
    EXPECT_FALSE(cueSourceFromRawValue(u"GrandMA3"));
    EXPECT_EQ(cueSourceFromStoredText(u"GrandMA3"), CueSource::unknown);
    EXPECT_EQ(displayName(CueSource::mediaServer), QStringLiteral("Media Server"));
    EXPECT_EQ(rawValue(CueCategory::position), QStringLiteral("position"));
    EXPECT_FALSE(cueCategoryFromRawValue(u"Lighting"));
}

}  // namespace

}  // namespace CueEventTest_cpp
