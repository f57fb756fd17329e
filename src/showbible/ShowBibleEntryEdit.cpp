/*
 * Writes an entry's cue number out as field text and builds a changed entry from the typed fields.
 */
#include "showbible/ShowBibleEntryEdit.h"

#include "cues/BibleJump.h"

#include <array>
#include <charconv>

namespace corvallet {

QString ShowBibleEntryEdit::cueText(const ShowBibleEntry& entry)
{
    if (!entry.cueNumber)
        return QString();
    std::array<char, 64> buffer{};
    const auto written =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), *entry.cueNumber, std::chars_format::general, 6);
    // to_chars writes no terminating zero, so the length comes from the end pointer.
    return QString::fromLatin1(buffer.data(), written.ptr - buffer.data());
}

ShowBibleEntry ShowBibleEntryEdit::edited(const ShowBibleEntry& entry, const QString& title, const QString& body,
                                          const QString& cueText)
{
    // Starting from a copy keeps the id and the other fields not edited here.
    ShowBibleEntry result = entry;
    result.title = title;
    result.body = body;
    result.cueNumber = bibleCueNumberFromText(cueText);
    return result;
}

}  // namespace corvallet
