/*
 * Sorts, filters, groups and matches the show bible's lists and keeps no state between calls. Both
 * filters pass the search text through searchQuery and look for it as a substring of lower-cased
 * text. Grouping leans on OutstandingGroup::keyFor, so notes whose recording dates round to the
 * same second come under one header. File matching hands each note's date to BibleJump; the other
 * functions take notes out of a list or work out a start position and an author name.
 */
#include "showbible/ShowBibleLists.h"

#include "model/CrewLabels.h"
#include "model/NoteCategory.h"


#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace corvallet {

QString ShowBibleLists::searchQuery(const QString& search)
{
    return search.trimmed().toLower();
}

QList<ShowBibleEntry> ShowBibleLists::filteredEntries(const QList<ShowBibleEntry>& entries, const QString& search)
{
    QList<ShowBibleEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ShowBibleEntry& a, const ShowBibleEntry& b) {
        if (a.cueNumber.has_value() != b.cueNumber.has_value())
            return a.cueNumber.has_value();
        // The test above leaves both sides alike here, so b has a number whenever a has one.
        if (a.cueNumber)
            return *a.cueNumber < *b.cueNumber;
        // UTF-16 order would put a supplementary-plane letter before U+E000;
        // compare code points.
        const QList<uint> left = a.title.toUcs4();
        const QList<uint> right = b.title.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    const QString query = searchQuery(search);
    if (query.isEmpty())
        return sorted;
    // The sort came first, so the kept entries are already in their final order.
    QList<ShowBibleEntry> kept;
    for (const ShowBibleEntry& entry : std::as_const(sorted)) {
        const std::optional<QString> label = entry.cueLabel();
        if (entry.title.toLower().contains(query) || entry.body.toLower().contains(query)
            || (label && label->toLower().contains(query)))
            kept.append(entry);
    }
    return kept;
}

QList<OutstandingBibleNote> ShowBibleLists::filteredOutstanding(const QList<OutstandingBibleNote>& notes,
                                                                const QString& search)
{
    const QString query = searchQuery(search);
    if (query.isEmpty())
        return notes;
    QList<OutstandingBibleNote> kept;
    for (const OutstandingBibleNote& item : notes) {
        if (item.note.text.toLower().contains(query) || item.recordingLabel.toLower().contains(query)
            || displayName(item.note.category).toLower().contains(query))
            kept.append(item);
    }
    return kept;
}

QList<OutstandingGroup> ShowBibleLists::outstandingGroups(const QList<OutstandingBibleNote>& notes)
{
    // QHash has no dependable order of its own; this list keeps the keys in the order they first
    // appear.
    QList<QString> keys;
    QHash<QString, QList<OutstandingBibleNote>> byKey;
    for (const OutstandingBibleNote& item : notes) {
        const QString key = OutstandingGroup::keyFor(item.recordingDate);
        // Tested before byKey[key] below, which creates the entry and would make a new key look
        // known.
        if (!byKey.contains(key))
            keys.append(key);
        byKey[key].append(item);
    }
    QList<OutstandingGroup> groups;
    for (const QString& key : std::as_const(keys)) {
        OutstandingGroup group;
        group.notes = byKey.value(key);
        std::stable_sort(group.notes.begin(), group.notes.end(),
                         [](const OutstandingBibleNote& a, const OutstandingBibleNote& b) {
                             return a.note.wallClock < b.note.wallClock;
                         });
        // A key exists only with a note behind it, so there is a first element, and after the sort
        // it is the earliest note. Recording dates in one group can differ by less than a second
        // (10.6 s and 11.4 s both key as 11); the header takes this note's date.
        const OutstandingBibleNote& first = group.notes.first();
        // The key decides the date: a date too far out to key reads as none.
        group.date = key == QLatin1String("none") ? std::nullopt : first.recordingDate;
        if (!first.recordingLabel.isEmpty())
            group.label = first.recordingLabel;
        else
            group.label = group.date ? QStringLiteral("Recording") : QStringLiteral("Other recordings");
        groups.append(group);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const OutstandingGroup& a, const OutstandingGroup& b) {
        if (a.date.has_value() != b.date.has_value())
            return a.date.has_value();
        // Both undated: neither goes before the other, as a strict ordering requires.
        if (!a.date)
            return false;
        if (*a.date != *b.date)
            return *a.date > *b.date;
        // Different keys never share a date, but sort by key to stay total.
        return a.id() < b.id();
    });
    return groups;
}

void ShowBibleLists::removeOutstanding(QList<OutstandingBibleNote>& notes, const QUuid& id)
{
    notes.removeIf([&](const OutstandingBibleNote& item) { return item.note.id == id; });
}

QHash<QUuid, QString> ShowBibleLists::matchNoteFiles(const QList<OutstandingBibleNote>& notes,
                                                     const QList<BibleJump::Candidate>& candidates)
{
    QHash<QUuid, QString> found;
    for (const OutstandingBibleNote& item : notes) {
        const std::optional<QString> url =
            BibleJump::bestCandidate(item.recordingDate, candidates, kFileMatchTolerance);
        // If an id occurs twice, the last item decides: without a match it also takes out the file
        // stored for the earlier one.
        if (url)
            found.insert(item.note.id, *url);
        else
            found.remove(item.note.id);
    }
    return found;
}

double ShowBibleLists::openSeekSeconds(const OutstandingBibleNote& item)
{
    if (item.note.videoTimestamp > 0)
        return item.note.videoTimestamp;
    if (!item.recordingDate || !item.recordingDate->isValid() || !item.note.wallClock.isValid())
        return 0;
    // A note taken at 20:01:30.500 in a recording started at 20:00:00 gives 90.5; one taken before
    // the start gives 0.
    const double seconds = double(item.recordingDate->msecsTo(item.note.wallClock)) / 1000.0;
    return seconds > 0 ? seconds : 0;
}

QString ShowBibleLists::completionAuthor(const std::optional<QString>& configuredAuthor,
                                         const std::optional<QString>& accountUserName,
                                         const std::optional<QString>& fullUserName)
{
    return operatorDisplayName(configuredAuthor, accountUserName, fullUserName);
}

std::optional<QString> ShowBibleLists::systemUserFullName()
{
    const passwd* entry = getpwuid(getuid());
    if (!entry || !entry->pw_gecos)
        return std::nullopt;
    // GECOS fields are separated by commas: "Sound Desk,Room 4,," gives "Sound Desk".
    const QString name = QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}  // namespace corvallet
