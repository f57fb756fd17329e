/*
 * Pins down which words ndiOutputSourceFromText accepts, by running a table that pairs each word
 * with the source it must give, or with nullopt where the word must be refused.
 */
#include "osc/NDIOutputSource.h"

#include <gtest/gtest.h>

namespace corvallet {
namespace NDIOutputSourceWordTest_cpp {

namespace {

// The words a remote-control command may use for the NDI output, any case.
TEST(NDIOutputSourceWord, NamesTheOutputIgnoringCase)
{
    // Each source has a digit as well as names: 1 gives guiMirror and 0 gives corvalletLive, while
    // 2 gives nullopt. A space inside a word is not skipped, so "gui mirror" is refused although
    // "guiMirror" is accepted.
    const std::pair<const char*, std::optional<NDIOutputSource>> cases[] = {
        {"GUI", NDIOutputSource::guiMirror},      {"Mirror", NDIOutputSource::guiMirror},
        {"1", NDIOutputSource::guiMirror},        {"guiMirror", NDIOutputSource::guiMirror},
        {"Live", NDIOutputSource::corvalletLive}, {"SHOW", NDIOutputSource::corvalletLive},
        {"0", NDIOutputSource::corvalletLive},    {"CorvalletLive", NDIOutputSource::corvalletLive},
        {"2", std::nullopt},                      {"", std::nullopt},
        {"gui mirror", std::nullopt},
    };
    for (const auto& [word, expected] : cases)
        EXPECT_EQ(ndiOutputSourceFromText(QString::fromLatin1(word)), expected) << word;
}

}  // namespace

}  // namespace NDIOutputSourceWordTest_cpp
}  // namespace corvallet
