/*
 * Turns notes into display rows for the cuepoints lane and keeps the small state of an in-place
 * rename. Rows are rebuilt from scratch by each call, while a rename runs from beginRename to
 * commitRename or cancelRename.
 */
#include "playback/CuepointLaneModel.h"

#include "playback/PlaybackScreenRules.h"

#include <algorithm>
#include <cmath>

namespace corvallet {

namespace {

CuepointLaneModel::Row cuepointLaneRow(const NoteEvent& note)
{
    CuepointLaneModel::Row row;
    row.note = note;
    row.unnamed = note.text.isEmpty();
    row.name = row.unnamed ? QStringLiteral("Unnamed") : note.text;
    row.fadeText = CuepointLaneModel::fadeText(note.fadeSeconds);
    row.timecode = note.displayTimecode();
    return row;
}

}  // namespace

CuepointLaneModel::Rows CuepointLaneModel::rows(const QList<NoteEvent>& notes,
                                                const std::function<std::optional<double>(const NoteEvent&)>& cuepointTime)
{
    Rows out;
    for (const NoteEvent& note : PlaybackScreenRules::cuepointNotes(notes)) {
        Row row = cuepointLaneRow(note);
        row.time = cuepointTime ? cuepointTime(note) : std::optional<double>(note.videoTimestamp);
        // A NaN time would break the ordering the sort below relies on, so such a cuepoint is
        // listed as not in the recording.
        if (row.time && !std::isfinite(*row.time))
            row.time.reset();
        if (row.time) {
            out.placed.append(row);
        } else {
            row.number = QStringLiteral("\u2013");
            out.notInRecording.append(row);
        }
    }
    // Cuepoints at the same time keep their incoming order. Numbers are given only after sorting,
    // so they follow playback order.
    std::stable_sort(out.placed.begin(), out.placed.end(), [](const Row& a, const Row& b) { return *a.time < *b.time; });
    for (int i = 0; i < out.placed.size(); ++i)
        out.placed[i].number = QString::number(i + 1);
    return out;
}

QString CuepointLaneModel::fadeText(std::optional<double> fadeSeconds)
{
    if (!fadeSeconds || !std::isfinite(*fadeSeconds))
        return {};
    // The 1e15 bound keeps the cast within qint64. 3.0 gives "fade 3s", 1.5 gives "fade 1.5s", and
    // a fade of 0 still shows as "fade 0s".
    const double value = *fadeSeconds;
    // A whole number is written without decimals; otherwise as "%g" does.
    const QString number = value == std::trunc(value) && std::abs(value) < 1e15
                               ? QString::number(static_cast<qint64>(value))
                               : QString::number(value, 'g', 6);
    return QStringLiteral("fade ") + number + QStringLiteral("s");
}

void CuepointLaneModel::beginRename(const NoteEvent& note)
{
    m_text = note.text;
    m_renaming = note.id;
}

void CuepointLaneModel::cancelRename()
{
    m_renaming.reset();
}

std::optional<QString> CuepointLaneModel::commitRename(const std::optional<NoteEvent>& current)
{
    const QString trimmed = m_text.trimmed();
    m_renaming.reset();
    // An emptied field returns an empty string, which is a name to store, unlike nullopt. A
    // cuepoint that no longer exists yields nothing.
    if (!current || trimmed == current->text)
        return std::nullopt;
    return trimmed;
}

}  // namespace corvallet
