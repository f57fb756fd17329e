/*
 * Checks how take file names are split, ordered and grouped. A name is divided into a base ending
 * in a number and a suffix of capital letters, a bracketed copy number, or both; takes sharing a
 * base form one group, sorted by suffix. The tests follow that chain, from single names through
 * pairs of suffixes to whole lists of files.
 */
#include "project/TakeNames.h"

#include <gtest/gtest.h>

namespace TakeNamesTest_cpp {

using namespace corvallet;

namespace {

TEST(TakeNames, Parts)
{
    struct Case {
        const char* name;
        std::optional<TakeNameParts> parts;
    };
    // In "Macbeth-120325-2B" the base runs through the last number and "B" is the suffix. A space
    // before the brackets stays in the suffix, as in " (2)". Four letters, a lower-case letter,
    // nothing before the dash or a non-number in the brackets refuse the whole name rather than
    // giving a partial split.
    const Case cases[] = {
        {"Macbeth-120325-2B", TakeNameParts{"Macbeth-120325-2", "B"}},
        {"Macbeth-120325-2AC (3)", TakeNameParts{"Macbeth-120325-2", "AC (3)"}},
        {"Take_7", TakeNameParts{"Take_7", ""}},
        {"Show-12", TakeNameParts{"Show-12", ""}},
        {"A-1-2", TakeNameParts{"A-1-2", ""}},
        {"HAMLET_TechRehearsal_3 (2)", TakeNameParts{"HAMLET_TechRehearsal_3", " (2)"}},
        {"Macbeth", std::nullopt},
        {"Macbeth-2ABCD", std::nullopt},
        {"Macbeth-2b", std::nullopt},
        {"-2", std::nullopt},
        {"Show-1 (x)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(takeNameParts(QString::fromLatin1(c.name)), c.parts) << c.name;
    // Only the last extension is cut, and the dot in the folder name "b.c" plays no part.
    EXPECT_EQ(takeNameOf(QUrl::fromLocalFile(QStringLiteral("/a/b.c/Show-1A.final.mov"))),
              QStringLiteral("Show-1A.final"));
    EXPECT_EQ(takeNameOf(QUrl::fromLocalFile(QStringLiteral("/a/Show-1A"))), QStringLiteral("Show-1A"));
}

// Fewer letters come first, so "Z" precedes "AA". Copy numbers compare as text, which puts "A
// (10)" before "A (2)". Each pair is tried both ways and each suffix against itself, because
// sorting needs a strict order.
TEST(TakeNames, SuffixOrder)
{
    // Each row sorts strictly before the next.
    const QStringList ordered{"", " (2)", "A", "A (10)", "A (2)", "B", "Z", "AA", "AB", "ZZ", "AAA"};
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        EXPECT_FALSE(takeSuffixPrecedes(ordered[i], ordered[i])) << ordered[i].toStdString();
        for (qsizetype j = i + 1; j < ordered.size(); ++j) {
            EXPECT_TRUE(takeSuffixPrecedes(ordered[i], ordered[j]))
                << ordered[i].toStdString() << " < " << ordered[j].toStdString();
            EXPECT_FALSE(takeSuffixPrecedes(ordered[j], ordered[i]));
        }
    }
}

TEST(TakeNames, GroupsBySession)
{
    const auto urls = [](std::initializer_list<const char*> names) {
        QList<QUrl> list;
        for (const char* name : names)
            list.append(QUrl::fromLocalFile(QStringLiteral("/takes/") + QString::fromLatin1(name)));
        return list;
    };
    const QList<QUrl> input = urls({"Show-1B.mov", "Other_TechRehearsal_2.mov", "Show-1.mov", "Show-1AA.mov",
                                    "Show-1A (2).mov", "clip.mov", "Show-1Z.mp4", "Show-1A.mov",
                                    "Other_TechRehearsal_2A.mov", "clip.mp4", "Show-1A.mp4"});
    // Groups appear in the order their first member has in the input, so "Show-1" leads even
    // though its first file there is take B. "clip" has no take number and is grouped under its
    // whole name.
    const auto groups = groupTakesByBase(input);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].key, QStringLiteral("Show-1"));
    // "Show-1A.mov" and "Show-1A.mp4" have the same suffix and stay in their input order.
    EXPECT_EQ(groups[0].items, urls({"Show-1.mov", "Show-1A.mov", "Show-1A.mp4", "Show-1A (2).mov", "Show-1B.mov",
                                     "Show-1Z.mp4", "Show-1AA.mov"}));
    EXPECT_EQ(groups[1].key, QStringLiteral("Other_TechRehearsal_2"));
    EXPECT_EQ(groups[1].items, urls({"Other_TechRehearsal_2.mov", "Other_TechRehearsal_2A.mov"}));
    EXPECT_EQ(groups[2].key, QStringLiteral("clip"));
    EXPECT_EQ(groups[2].items, urls({"clip.mov", "clip.mp4"}));
    EXPECT_TRUE(groupTakesByBase(QList<QUrl>{}).isEmpty());

    // Any item kind with a file location groups alike.
    struct Take {
        QUrl url;
        int id;
    };
    // The items are Show-1B with id 1 and Show-1 with id 2; sorting by suffix has to bring id 2 to
    // the front.
    const auto takeGroups = groupTakesByBase(QList<Take>{{input[0], 1}, {input[2], 2}},
                                             [](const Take& take) { return take.url; });
    ASSERT_EQ(takeGroups.size(), 1);
    EXPECT_EQ(takeGroups[0].items[0].id, 2);
}

}  // namespace

}  // namespace TakeNamesTest_cpp
