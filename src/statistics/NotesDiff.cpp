/*
 * Sorts the notes of two runs into three lists by looking each note's key up in the other run's
 * table. make builds one table per run, splits A's keys into recurring and resolved, takes the
 * keys found only in B as fresh, and then orders the lists. The keys serve matching alone; the
 * rows carry the note text as stored.
 */
#include "statistics/NotesDiff.h"

#include "statistics/ProjectStatistics.h"
#include "statistics/RehearsalSide.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace corvallet {

namespace {

// The hash answers lookups but has no dependable order, so the list keeps the keys in order of
// first appearance.
struct NotesDiffTable {
    QStringList order;
    QHash<QString, NoteEvent> notes;
};

NotesDiffTable notesDiffTable(const RehearsalSide& side)
{
    NotesDiffTable table;
    for (const NoteEvent& note : side.sidecar.notes.value_or(QList<NoteEvent>())) {
        const QString k = NotesDiff::key(note);
        // A note repeated within a run counts once, with its first wording.
        if (table.notes.contains(k))
            continue;
        table.order.append(k);
        table.notes.insert(k, note);
    }
    return table;
}

DiffNote notesDiffEntry(const NoteEvent& note)
{
    return DiffNote{QUuid::createUuid(), note.category, note.text};
}

}  // namespace

QString NotesDiff::key(const NoteEvent& note)
{
    // The Unicode option makes a no-break space count as white space too. "Fix  Spot 3 " ends up
    // as "fix spot 3".
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString text = note.text.toLower();
    text.replace(spaces, QStringLiteral(" "));
    return rawValue(note.category) + QLatin1Char('|') + text.trimmed();
}

void NotesDiff::sort(QList<DiffNote>& notes)
{
    std::stable_sort(notes.begin(), notes.end(), [](const DiffNote& x, const DiffNote& y) {
        const QString dx = displayName(x.category).normalized(QString::NormalizationForm_C);
        const QString dy = displayName(y.category).normalized(QString::NormalizationForm_C);
        if (dx != dy)
            return ProjectStatistics::codePointLess(dx, dy);
        return ProjectStatistics::codePointLess(x.text.normalized(QString::NormalizationForm_C),
                                                y.text.normalized(QString::NormalizationForm_C));
    });
}

NotesDiff NotesDiff::make(const RehearsalSide& a, const RehearsalSide& b)
{
    const NotesDiffTable inA = notesDiffTable(a);
    const NotesDiffTable inB = notesDiffTable(b);
    NotesDiff diff;
    for (const QString& k : inA.order) {
        // A recurring note shows A's wording, not B's.
        if (inB.notes.contains(k))
            diff.recurring.append(notesDiffEntry(inA.notes.value(k)));
        else
            diff.resolved.append(notesDiffEntry(inA.notes.value(k)));
    }
    for (const QString& k : inB.order)
        if (!inA.notes.contains(k))
            diff.fresh.append(notesDiffEntry(inB.notes.value(k)));
    sort(diff.recurring);
    sort(diff.resolved);
    sort(diff.fresh);
    return diff;
}

}  // namespace corvallet
