/*
 * Shows the priority card on a fresh rig and checks both directions of its link with the network
 * manager: an order or source state set on the manager must appear in the rows and the chip, and
 * arrow clicks or dropped text must change the manager's order and the stored list. Each step lets
 * processEvents() run before the card is read again. An index into card.rows() is a rank, so which
 * source it means changes with every reorder, and later steps start from the order earlier ones
 * left.
 */
#include "TimecodeTabRig.h"

#include "ui/kit/Palette.h"
#include "ui/preferences/SourceChip.h"
#include "ui/preferences/SourcePriorityCard.h"
#include "ui/preferences/SourcePriorityRow.h"

#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

#include <gtest/gtest.h>

namespace SourcePriorityCardTest_cpp {

using namespace corvallet;
using namespace corvallet::test;
using TS = TimecodeSource;

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace {

// Collects titles in the order card.rows() returns them, so one comparison checks rank and wording
// together. Each row needs a QLabel named "title", because the lookup result is used directly.
QStringList titles(const SourcePriorityCard& card)
{
    QStringList result;
    for (SourcePriorityRow* row : card.rows())
        result.append(row->findChild<QLabel*>(QStringLiteral("title"))->text());
    return result;
}

// Drops `text` on a row the way a drag from anywhere would.
bool dropText(SourcePriorityRow* row, const QString& text)
{
    // The drop event keeps only a pointer to this data, so it has to outlive the event() call
    // below.
    QMimeData mime;
    mime.setText(text);
    QDropEvent drop(QPointF(row->rect().center()), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts as refused, so a true result can only mean that the row accepted the drop while
    // handling it.
    drop.setAccepted(false);
    // Straight to the row: outside a real drag the application only routes
    // drops to the drag manager's current target.
    static_cast<QObject*>(row)->event(&drop);
    return drop.isAccepted();
}

}  // namespace

TEST(SourcePriorityCard, ShowsTheOrderWithItsStatesAndTheFollowedSource)
{
    TimecodeTabRig rig;
    SourcePriorityCard card(rig.env);
    showAndSettle(card, {600, 700});

    EXPECT_EQ(titles(card), (QStringList{QStringLiteral("LTC Audio"), QStringLiteral("sACN (ETC timecode)"), QStringLiteral("Art-Net Timecode"),
                                         QStringLiteral("MIDI Timecode"), QStringLiteral("disguise Timecode"),
                                         QStringLiteral("NDI timecode, if the sender provides it")}));
    const QList<SourcePriorityRow*> rows = card.rows();
    EXPECT_EQ(rows[0]->subtitleText(), QStringLiteral("First choice. Followed whenever it is live."));
    // The subtitle depends on rank, not on the source: only index 0 has the "First choice"
    // wording.
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->subtitleText(), QStringLiteral("Used when no source above it is live."));
    EXPECT_FALSE(rows.first()->upButton()->isEnabled());
    EXPECT_TRUE(rows.first()->downButton()->isEnabled());
    EXPECT_FALSE(rows.last()->downButton()->isEnabled());
    EXPECT_EQ(rows[3]->upButton()->accessibleName(), QStringLiteral("Move MIDI Timecode up"));

    // No source live: LTC is followed wherever it stands.
    rig.network->setPriorityOrder({TS::mtc, TS::sacn, TS::ltcAudio, TS::artnet, TS::disguise, TS::ndi});
    // From here index 0 is MTC, still switched off, and index 2 is LTC.
    processEvents();
    EXPECT_EQ(card.activeChip()->text(), QStringLiteral("LTC IN"));
    EXPECT_TRUE(card.rows()[2]->isFollowed());
    EXPECT_EQ(card.rows()[0]->statusText(), QStringLiteral("Disabled"));

    // MTC on and heard: live, followed, status in its colour.
    rig.network->setMtcEnabled(true);
    processEvents();
    EXPECT_EQ(card.rows()[0]->statusText(), QStringLiteral("Waiting"));
    // A full MTC time takes eight quarter frames, low nibble before high nibble, from frames up to
    // hours. These spell 04:03:02:01; the 0x02 in the last piece belongs to the rate bits, not to
    // the hours.
    const int pieces[8] = {1, 0, 2, 0, 3, 0, 4, 0x02};
    for (int piece = 0; piece < 8; ++piece)
        rig.network->ingestMTCQuarterFrame(piece, pieces[piece]);
    processEvents();
    EXPECT_EQ(card.rows()[0]->statusText(), QStringLiteral("Receiving"));
    EXPECT_TRUE(card.rows()[0]->isFollowed());
    EXPECT_EQ(card.activeChip()->text(), QStringLiteral("MTC"));
    EXPECT_EQ(card.activeChip()->tint(), Palette::purple());

    // NDI is last, at index 5. Switched on with nothing received, it moves to "Waiting", just as
    // MTC did.
    rig.network->setNdiEnabled(true);
    processEvents();
    EXPECT_EQ(card.rows()[5]->statusText(), QStringLiteral("Waiting"));
}

TEST(SourcePriorityCard, ArrowsAndDropsReorderStoreAndKeepTheRows)
{
    TimecodeTabRig rig;
    SourcePriorityCard card(rig.env);
    showAndSettle(card, {600, 700});
    // Kept from before the first move, so that widget identity can be compared afterwards.
    const QList<SourcePriorityRow*> before = card.rows();

    before[1]->downButton()->click();  // sACN below Art-Net
    processEvents();
    EXPECT_EQ(rig.network->priorityOrder(), (QList<TS>{TS::ltcAudio, TS::artnet, TS::sacn, TS::mtc, TS::disguise, TS::ndi}));
    // The store holds source names, best first. The drops below carry the same names as their
    // text.
    EXPECT_EQ(rig.defaults->stringArrayValue(QStringLiteral("corvallet.tc.priorityOrder")),
              (QStringList{QStringLiteral("LTC IN"), QStringLiteral("ArtNet"), QStringLiteral("sACN"), QStringLiteral("MTC"),
                           QStringLiteral("disguise TC"), QStringLiteral("NDI TC")}));
    EXPECT_EQ(card.rows()[2], before[1]);  // the same row widget, moved

    // The LTC row dropped on the sACN row (third place): LTC lands below it.
    EXPECT_TRUE(dropText(card.rows()[2], QStringLiteral("LTC IN")));
    processEvents();
    // Before the drop the order began LTC, Art-Net, sACN. Taking LTC out moves the other two up
    // one place, and LTC takes index 2, right after its target.
    EXPECT_EQ(rig.network->priorityOrder(), (QList<TS>{TS::artnet, TS::sacn, TS::ltcAudio, TS::mtc, TS::disguise, TS::ndi}));
    EXPECT_EQ(card.rows()[2]->source(), TS::ltcAudio);
    EXPECT_EQ(card.rows()[2]->subtitleText(), QStringLiteral("Used when no source above it is live."));

    // Refused: on itself, foreign text, while recording.
    EXPECT_FALSE(dropText(card.rows()[0], QStringLiteral("ArtNet")));
    EXPECT_FALSE(dropText(card.rows()[0], QStringLiteral("Cue 12 GO")));
    rig.appState->setRecording(true);
    processEvents();
    // "ArtNet" is a valid name and the target is a different row, so recording is the one reason
    // left to refuse this drop.
    EXPECT_FALSE(dropText(card.rows()[5], QStringLiteral("ArtNet")));
    for (SourcePriorityRow* row : card.rows()) {
        EXPECT_FALSE(row->upButton()->isEnabled());
        EXPECT_FALSE(row->downButton()->isEnabled());
    }
    // Same order as after the accepted drop: none of the three refusals changed it.
    EXPECT_EQ(rig.network->priorityOrder(), (QList<TS>{TS::artnet, TS::sacn, TS::ltcAudio, TS::mtc, TS::disguise, TS::ndi}));

}  // namespace SourcePriorityCardTest_cpp
}
