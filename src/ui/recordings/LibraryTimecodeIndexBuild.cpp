/*
 * Reads the sidecar of each entry once, drops other files that name a different show, and hands
 * the kept entries to TimecodeIndex::build with a lookup that answers from the sidecars already
 * read.
 */
#include "ui/recordings/LibraryTimecodeIndexBuild.h"

#include "ui/recordings/TimecodeTakeRow.h"

#include <QHash>

namespace corvallet {

TimecodeIndex::Result LibraryTimecodeIndexBuild::run(const QList<TimecodeIndex::Entry>& entries, int projectEntries,
                                                     const QList<TimecodeSection>& sections, const QString& showName,
                                                     const ReadSidecar& readSidecar)
{
    // "My Show_01" becomes "myshow01", so spacing, case and punctuation don't make two spellings
    // of one name differ.
    const auto letters = [](const QString& text) {
        QString out;
        for (QChar c : text.toLower())
            if (c.isLetterOrNumber())
                out += c;
        return out;
    };
    QList<TimecodeIndex::Entry> kept;
    QHash<QString, std::optional<SidecarData>> sidecars;
    for (int i = 0; i < entries.size(); ++i) {
        const QString path = TimecodeTakeRow::takePath(entries[i].url);
        std::optional<SidecarData> data = readSidecar ? readSidecar(path) : std::nullopt;
        // Another show's file found among the other files is left out.
        if (i >= projectEntries && data) {
            const QString a = letters(data->showName);
            const QString b = letters(showName);
            // An entry is dropped only when both names still have letters or digits; with either
            // one blank there is nothing to compare, and the file stays.
            if (!a.isEmpty() && !b.isEmpty() && a != b)
                continue;
        }
        sidecars.insert(path, std::move(data));
        kept.append(entries[i]);
    }
    return TimecodeIndex::build(kept, sections, [&](const TimecodeIndex::Entry& entry) {
        return sidecars.value(TimecodeTakeRow::takePath(entry.url));
    });
}

}  // namespace corvallet
