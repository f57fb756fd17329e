// The channel menu of an output: monos, then even-started pairs, and the
// output's own choice kept when the device no longer offers it.
#include "audio/OutputBus.h"

#include <gtest/gtest.h>

namespace ChannelChoiceTest_cpp {

namespace {

using namespace corvallet;

// Runs the choices through their labels, so one list comparison covers which entries are offered,
// their order and their text.
QStringList labels(int channelCount, const OutputBus& bus)
{
    QStringList texts;
    for (const ChannelChoice& choice : channelChoices(channelCount, bus))
        texts.append(channelChoiceLabel(choice));
    return texts;
}

TEST(ChannelChoice, MenuEntriesByDeviceAndCurrentChoice)
{
    OutputBus mono;
    OutputBus pair;
    pair.channelIndex = -1;
    OutputBus far;
    // Index 7 does not exist on the two-channel device below, so its entry is added last, as "Ch
    // 8": labels count from 1, indexes from 0.
    far.channelIndex = 7;
    struct Case {
        int channels;
        OutputBus bus;
        QStringList expected;
    };
    const QString dot = QStringLiteral(" \u00B7 ");
    auto m = [&](int c) { return QStringLiteral("Ch %1").arg(c) + dot + QStringLiteral("mono"); };
    auto s = [&](int a, int b) { return QStringLiteral("Ch %1+%2").arg(a).arg(b) + dot + QStringLiteral("stereo"); };
    // With three channels the third has no partner, so only 1+2 is offered as a pair. With none,
    // the bus's own Ch 1 is still listed.
    const Case cases[] = {
        {1, mono, {m(1)}},
        {2, mono, {m(1), m(2), s(1, 2)}},
        {3, mono, {m(1), m(2), m(3), s(1, 2)}},
        {6, mono, {m(1), m(2), m(3), m(4), m(5), m(6), s(1, 2), s(3, 4), s(5, 6)}},
        {2, far, {m(1), m(2), s(1, 2), m(8)}},
        {0, mono, {m(1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        EXPECT_EQ(labels(c.channels, c.bus), c.expected);
    }
    // A left index of -1 is read as 0. Without a right channel it becomes the pair 0 and 1; a
    // right channel that is set is kept.
    EXPECT_EQ(ChannelChoice::of(pair), (ChannelChoice{0, 1}));
    pair.rightChannelIndex = 3;
    EXPECT_EQ(ChannelChoice::of(pair), (ChannelChoice{0, 3}));
}

}  // namespace

}  // namespace ChannelChoiceTest_cpp
