#include "ui/kit/SymbolIcon.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace TimelineSymbolsTest_cpp {

using namespace corvallet;

namespace {

// Every symbol the timeline's sources name (the control bar's tiles, the
// lanes' labels, the events panel) draws a glyph, not the placeholder.
TEST(TimelineSymbols, EverySymbolTheTimelineNamesMaps)
{
    const QRegularExpression named(QStringLiteral(R"re(QStringLiteral\("([a-z0-9]+(?:\.[a-z0-9]+)+)"\))re"));
    QSet<QString> names;
    QDirIterator it(QStringLiteral(CORVALLET_SOURCE_DIR "/src/ui/timeline"), {QStringLiteral("*.cpp")});
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = named.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            // Keys of settings and notifications share the dotted form.
            if (!name.startsWith(QLatin1String("corvallet.")) && !name.startsWith(QLatin1String("playback."))
                && !name.startsWith(QLatin1String("qv.")) && !name.startsWith(QLatin1String("timeline.")))
                names.insert(name);
        }
    }
    ASSERT_GT(names.size(), 15);
    for (const char* expected : {"minus.magnifyingglass", "plus.magnifyingglass", "arrow.down.to.line",
                                 "arrow.up.to.line", "repeat.circle.fill", "move.3d", "slider.horizontal.3"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    EXPECT_EQ(SymbolIcon::unmappedNames(sorted), QStringList());
}

}  // namespace

}  // namespace TimelineSymbolsTest_cpp
