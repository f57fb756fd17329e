/*
 * Checks the rules behind the timecode settings as plain functions: text, states and lists go in,
 * and values, status words, colours or menu entries come out, with no widgets and no event loop.
 * Larger sets of cases sit in tables that a loop runs through, while single calls cover the rest.
 * In the parsing and reordering rules, nullopt means that there is nothing to store or no new
 * order. The tests share no changing state, so they can run in any order.
 */
#include "ui/kit/Palette.h"
#include "ui/preferences/TimecodePreferenceRules.h"

#include <gtest/gtest.h>

namespace TimecodePreferenceRulesTest_cpp {

using namespace corvallet;
using Rules = TimecodePreferenceRules;
using TS = TimecodeSource;

// Writes the text as UTF-8 between double quotes, which makes leading and trailing spaces visible.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Sets just three fields and leaves the others at their defaults. Device selection compares more
// than the uid, so two records meant to be equal must be built alike.
AudioDeviceInfo device(const QString& uid, const QString& name, int inputs)
{
    AudioDeviceInfo d;
    d.uid = uid;
    d.name = name;
    d.inputChannels = inputs;
    return d;
}

// Keeps the menu order, so comparing the result checks order, wording and number of entries at
// once, but not the values behind them.
QStringList texts(const QList<MenuEntry>& entries)
{
    QStringList result;
    for (const MenuEntry& entry : entries)
        result.append(entry.text);
    return result;
}

}  // namespace

TEST(TimecodePreferenceRules, UniverseTextIsStoredOnlyForAUniverseTheInputTakes)
{
    // An empty second column is nullopt, not zero. Accepted texts give 1 to 63999, and a plus sign
    // or leading zeros do no harm: "0001" is 1. Spaces, exponents and digits outside ASCII are
    // refused. "64000" is a valid 16-bit number but too high for a universe, while "65536" already
    // fails as a 16-bit number.
    const struct {
        const char* text;
        std::optional<quint16> stored;
    } cases[] = {
        {"+100", 100},   {"100", 100},  {"63999", 63999}, {"1", 1},          {"0001", 1},
        {" 100", {}},    {"100 ", {}},  {"abc", {}},      {"0", {}},         {"-0", {}},
        {"-000", {}},    {"-5", {}},    {"64000", {}},    {"65535", {}},     {"65536", {}},
        {"", {}},        {"+", {}},     {"1e3", {}},      {"99999999999", {}}, {"١٢", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Rules::sacnUniverseFromText(QString::fromUtf8(c.text)), c.stored) << c.text;
    // The 16-bit reading itself: "-" before zeros is 0, the top of the range is kept.
    EXPECT_EQ(Rules::parseUInt16Text(QStringLiteral("-00")), quint16(0));
    // The limit applies to the value, not to the length of the text: "000065535" has nine
    // characters and still reads as 65535, while one more than that value gives nullopt.
    EXPECT_EQ(Rules::parseUInt16Text(QStringLiteral("65535")), quint16(65535));
    EXPECT_EQ(Rules::parseUInt16Text(QStringLiteral("000065535")), quint16(65535));
    EXPECT_EQ(Rules::parseUInt16Text(QStringLiteral("65536")), std::nullopt);
}

TEST(TimecodePreferenceRules, StatusWordsFollowTheFirstRuleThatApplies)
{
    const QString error = QStringLiteral("bind() failed: Address in use");
    // The four calls walk down the order of precedence. Receiving wins even with an error present,
    // an error wins over listening, and Disabled is what remains. The colour passed in is used for
    // Receiving only.
    EXPECT_EQ(Rules::listenerStatus(true, error, true, Palette::cyan()), (StatusWord{QStringLiteral("Receiving"), Palette::cyan()}));
    EXPECT_EQ(Rules::listenerStatus(false, error, true, Palette::cyan()), (StatusWord{QStringLiteral("Error"), Palette::orange()}));
    EXPECT_EQ(Rules::listenerStatus(false, {}, true, Palette::cyan()), (StatusWord{QStringLiteral("Listening…"), Palette::orange()}));
    EXPECT_EQ(Rules::listenerStatus(false, {}, false, Palette::cyan()), (StatusWord{QStringLiteral("Disabled"), Palette::secondary()}));
    EXPECT_EQ(Rules::disguiseStatus(false).text, QStringLiteral("Waiting…"));
    EXPECT_EQ(Rules::ndiStatus(false, {}).text, QStringLiteral("Waiting"));
    // A note replaces the plain waiting word, but it is ignored once NDI is receiving, as the next
    // check shows.
    EXPECT_EQ(Rules::ndiStatus(false, QStringLiteral("Timecode is not advancing")).text, QStringLiteral("Timecode is not advancing"));
    EXPECT_EQ(Rules::ndiStatus(true, QStringLiteral("x")), (StatusWord{QStringLiteral("Receiving"), Palette::teal()}));

    // The fields are given by position. In the rows below, the first flag turns a source on, the
    // second says it was heard, the fourth field is an error text and the fifth a note.
    const SourceState off{};
    const SourceState waiting{true, false, false, {}, {}};
    const SourceState heard{true, true, false, {}, {}};
    const SourceState ndiNote{true, false, false, {}, QStringLiteral("Frames arriving, no embedded timecode")};
    // For LTC the source state plays no part: it is off in all three rows, and the lock status
    // alone decides. For the other sources it is the reverse, so they carry a locked LTC that must
    // not leak into their word. Only a full lock makes LTC live; a weak signal does not. A note on
    // a source that is off stays hidden, as the last row shows.
    const struct {
        TS source;
        SourceState state;
        LTCStatus ltc;
        const char* text;
        bool live;
    } rows[] = {
        {TS::ltcAudio, off, LTCStatus::locked, "LTC LOCK", true},
        {TS::ltcAudio, off, LTCStatus::weakSignal, "LTC WEAK", false},
        {TS::ltcAudio, off, LTCStatus::noSignal, "NO LTC", false},
        {TS::sacn, off, LTCStatus::locked, "Disabled", false},
        {TS::sacn, {true, false, true, {}, {}}, LTCStatus::locked, "Listening…", false},
        {TS::artnet, {true, false, true, QStringLiteral("socket() failed: x"), {}}, LTCStatus::locked, "Error", false},
        {TS::artnet, heard, LTCStatus::locked, "Receiving", true},
        {TS::mtc, off, LTCStatus::locked, "Disabled", false},
        {TS::mtc, waiting, LTCStatus::locked, "Waiting", false},
        {TS::mtc, heard, LTCStatus::locked, "Receiving", true},
        {TS::disguise, waiting, LTCStatus::locked, "Waiting", false},
        {TS::ndi, ndiNote, LTCStatus::locked, "Frames arriving, no embedded timecode", false},
        {TS::ndi, {false, false, false, {}, QStringLiteral("note")}, LTCStatus::locked, "Disabled", false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Rules::priorityStatusText(row.source, row.state, row.ltc), QString::fromUtf8(row.text)) << row.text;
        EXPECT_EQ(Rules::isLive(row.source, row.state, row.ltc), row.live) << row.text;
    }
}

TEST(TimecodePreferenceRules, HeaderAndLockColoursAreTheStatedOnes)
{
    EXPECT_EQ(Rules::ltcStatusColor(LTCStatus::locked), QColor::fromRgbF(0.2f, 0.9f, 0.2f));
    EXPECT_EQ(Rules::ltcStatusColor(LTCStatus::weakSignal), QColor::fromRgbF(1.0f, 0.8f, 0.0f));
    EXPECT_EQ(Rules::ltcStatusColor(LTCStatus::noSignal), QColor::fromRgbF(0.95f, 0.15f, 0.15f));
    // The lock colour reaches the header only when LTC is the source. sACN stays cyan whatever the
    // lock says, and disguise is white even with no LTC signal.
    EXPECT_EQ(Rules::headerStatusColor(TS::sacn, LTCStatus::locked), Palette::cyan());
    EXPECT_EQ(Rules::headerStatusColor(TS::ltcAudio, LTCStatus::weakSignal), QColor::fromRgbF(1.0f, 0.8f, 0.0f));
    EXPECT_EQ(Rules::headerStatusColor(TS::disguise, LTCStatus::noSignal), Palette::white());
    // Always two decimals, so a whole rate such as 25 reads 25.00.
    EXPECT_EQ(Rules::fpsText(29.97), QStringLiteral("29.97 fps"));
    EXPECT_EQ(Rules::fpsText(25), QStringLiteral("25.00 fps"));
}

TEST(TimecodePreferenceRules, PriorityReordersByDropAndByArrows)
{
    const QList<TS> defaults{TS::ltcAudio, TS::sacn, TS::artnet, TS::mtc, TS::disguise, TS::ndi};
    // The target is the place the source has after the move, in both directions. Dropping LTC IN
    // on 2 takes it from place 0, which leaves sACN and Art-Net in front, and puts it back behind
    // them. NDI TC dropped on 1 moves up from place 5 and pushes the rest down.
    const struct {
        QStringList texts;
        int target;
        bool recording;
        std::optional<QList<TS>> result;
    } drops[] = {
        {{QStringLiteral("LTC IN")}, 2, false, QList<TS>{TS::sacn, TS::artnet, TS::ltcAudio, TS::mtc, TS::disguise, TS::ndi}},
        {{QStringLiteral("NDI TC")}, 1, false, QList<TS>{TS::ltcAudio, TS::ndi, TS::sacn, TS::artnet, TS::mtc, TS::disguise}},
        {{QStringLiteral("LTC IN")}, 5, false, QList<TS>{TS::sacn, TS::artnet, TS::mtc, TS::disguise, TS::ndi, TS::ltcAudio}},
        {{QStringLiteral("sACN")}, 1, false, std::nullopt},          // on itself
        {{QStringLiteral("LTC IN")}, 2, true, std::nullopt},         // while recording
        {{}, 2, false, std::nullopt},                                // nothing dropped
        {{QStringLiteral("hello from a text editor")}, 0, false, std::nullopt},
        {{QStringLiteral("ltc in")}, 0, false, std::nullopt},        // exact text only
    };
    for (const auto& drop : drops)
        EXPECT_EQ(Rules::droppedSource(defaults, drop.texts, drop.target, drop.recording), drop.result) << drop.target;

    // The arrows swap a source with its neighbour. A step past either end gives nullopt instead of
    // wrapping round: place 0 cannot go up and place 5 cannot go down.
    EXPECT_EQ(Rules::movedSource(defaults, 0, -1), std::nullopt);
    EXPECT_EQ(Rules::movedSource(defaults, 5, +1), std::nullopt);
    EXPECT_EQ(Rules::movedSource(defaults, 2, -1), (QList<TS>{TS::ltcAudio, TS::artnet, TS::sacn, TS::mtc, TS::disguise, TS::ndi}));
    EXPECT_EQ(Rules::movedSource(defaults, 4, +1), (QList<TS>{TS::ltcAudio, TS::sacn, TS::artnet, TS::mtc, TS::ndi, TS::disguise}));
}

TEST(TimecodePreferenceRules, MenusOfferWhatIsThereAndKeepAMissingChoiceVisible)
{
    const QList<NetworkInterfaceOption> interfaces{{QStringLiteral("10.0.0.20"), QStringLiteral("en7")},
                                                   {QStringLiteral("192.168.1.4"), QStringLiteral("eth0")}};
    EXPECT_EQ(texts(Rules::interfaceEntries(interfaces, {})),
              (QStringList{QStringLiteral("Automatic (default route)"), QStringLiteral("en7, 10.0.0.20"), QStringLiteral("eth0, 192.168.1.4")}));
    const QList<MenuEntry> gone = Rules::interfaceEntries(interfaces, QStringLiteral("172.16.0.9"));
    // The suffix belongs to the text only. The value stays the bare address, so the entry still
    // stands for the stored choice.
    EXPECT_EQ(gone.last(), (MenuEntry{QStringLiteral("172.16.0.9 (not present)"), QStringLiteral("172.16.0.9")}));
    // A stored address that is present adds no entry: the automatic one and the two interfaces
    // make three.
    EXPECT_EQ(Rules::interfaceEntries(interfaces, QStringLiteral("10.0.0.20")).size(), 3);

    // Art-Net streams: 0 ... 16, what was heard and the saved choice, once each.
    QList<int> expected;
    // The fixed part of the list, streams 0 to 16, to which each case below adds at most one more.
    for (int i = 0; i <= 16; ++i)
        expected.append(i);
    EXPECT_EQ(Rules::artNetStreamChoices({}, 200), expected + QList<int>{200});
    // Stream 3 is already in the fixed part and is not repeated, while 20 is added. The saved -1
    // means any stream, so it adds no number.
    EXPECT_EQ(Rules::artNetStreamChoices({3, 20}, -1), expected + QList<int>{20});
    const QList<MenuEntry> streams = Rules::artNetStreamEntries({}, 200);
    EXPECT_EQ(streams.first(), (MenuEntry{QStringLiteral("Any stream"), -1}));
    EXPECT_EQ(streams.last(), (MenuEntry{QStringLiteral("Stream 200"), 200}));
    EXPECT_EQ(Rules::heardStreamsText({}), QStringLiteral("No streams heard yet"));
    EXPECT_EQ(Rules::heardStreamsText({3, 20}), QStringLiteral("Heard: 3, 20"));

    const QList<MenuEntry> out = Rules::outputStreamEntries();
    // Stops the test here on a wrong size, because the checks below index up to entry 16. Sending
    // offers no "Any stream" entry, so the index equals the stream number.
    ASSERT_EQ(out.size(), 17);
    EXPECT_EQ(out[0].text, QStringLiteral("0 (default)"));
    EXPECT_EQ(out[16], (MenuEntry{QStringLiteral("Stream 16"), 16}));
}

TEST(TimecodePreferenceRules, LTCDeviceAndChannelMenus)
{
    const AudioDeviceInfo a = device(QStringLiteral("uid-a"), QStringLiteral("Desk In"), 8);
    const AudioDeviceInfo b = device(QStringLiteral("uid-b"), QStringLiteral("USB Box"), 0);
    const AudioDeviceInfo gone = device(QStringLiteral("uid-gone"), QStringLiteral("Old Interface"), 4);
    EXPECT_EQ(texts(Rules::ltcDeviceEntries(std::nullopt, {a, b})),
              (QStringList{QStringLiteral("Same as Default"), QStringLiteral("Desk In"), QStringLiteral("USB Box")}));
    EXPECT_EQ(Rules::ltcDeviceSelection(std::nullopt, {a, b}), 0);
    // A chosen device that is not in the list gets its own row at 1, directly after the default,
    // and pushes the present devices down by one.
    EXPECT_EQ(texts(Rules::ltcDeviceEntries(gone, {a, b})),
              (QStringList{QStringLiteral("Same as Default"), QStringLiteral("Missing: Old Interface"), QStringLiteral("Desk In"),
                           QStringLiteral("USB Box")}));
    EXPECT_EQ(Rules::ltcDeviceSelection(gone, {a, b}), 1);
    EXPECT_EQ(Rules::ltcDeviceSelection(b, {a, b}), 2);
    // Plugged back in with another channel count: listed, but not the stored record.
    AudioDeviceInfo changed = b;
    // The uid is still found, so no "Missing" row appears and the size stays 3. The selection
    // compares the channel count as well, finds no equal record and returns -1.
    changed.inputChannels = 2;
    EXPECT_EQ(Rules::ltcDeviceEntries(changed, {a, b}).size(), 3);
    EXPECT_EQ(Rules::ltcDeviceSelection(changed, {a, b}), -1);

    // The chosen device decides first, then the default device, and 2 is used when there is
    // neither. The chosen b reports 0 inputs and yields 1, so the channel menu is not left empty.
    EXPECT_EQ(Rules::ltcChannelCount(std::nullopt, std::nullopt), 2);
    EXPECT_EQ(Rules::ltcChannelCount(std::nullopt, a), 8);
    EXPECT_EQ(Rules::ltcChannelCount(b, a), 1);
    EXPECT_EQ(texts(Rules::ltcChannelEntries(2)), (QStringList{QStringLiteral("Ch 1"), QStringLiteral("Ch 2")}));

    EXPECT_EQ(Rules::freewheelText(0), QStringLiteral("Off"));
    EXPECT_EQ(Rules::freewheelText(0.5), QStringLiteral("0.5s"));
    EXPECT_EQ(Rules::freewheelText(5), QStringLiteral("5.0s"));
    // Absent and empty entries are skipped and repeats dropped, with the first appearance setting
    // the order. The separately passed device comes last: uid-a, uid-c, then uid-b.
    EXPECT_EQ(Rules::captureDeviceSet({QStringLiteral("uid-a"), std::nullopt, QString(), QStringLiteral("uid-a"), QStringLiteral("uid-c")}, b),
              (QStringList{QStringLiteral("uid-a"), QStringLiteral("uid-c"), QStringLiteral("uid-b")}));
}

TEST(TimecodePreferenceRules, NotesShowEmphasisWithoutTakingMarkupFromTheText)
{
    // The typed <b> must come out as text while the markers become real tags. Escaping therefore
    // has to happen before the tags are put in, or it would destroy them too.
    EXPECT_EQ(Rules::inlineMarkdownHtml(QStringLiteral("Receives **sACN** via `timecodeposition` <b>")),
              QStringLiteral("Receives <b>sACN</b> via <code>timecodeposition</code> &lt;b&gt;"));
    EXPECT_EQ(Rules::scrubWarning(true, QStringLiteral("outputs disarmed")),
              QStringLiteral("Scrubbing sends nothing right now: outputs disarmed."));
    // The warning needs both conditions: scrub sending switched on and a reason that blocks it.
    // Either one missing gives an empty text.
    EXPECT_EQ(Rules::scrubWarning(false, QStringLiteral("outputs disarmed")), QString());
    EXPECT_EQ(Rules::scrubWarning(true, std::nullopt), QString());

}  // namespace TimecodePreferenceRulesTest_cpp
}
