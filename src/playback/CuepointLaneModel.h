#pragma once

#include "model/NoteEvent.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace corvallet {

// The cuepoints lane of the playback screen without its widgets: the rows in
// playback order (numbered), the cuepoints whose timecode this take never ran
// (listed apart, not numbered), the row texts, and the in-place rename.
//
// The rows are derived from the cue manager's list on every refresh and hold
// no state; the rename is the only state (idle, or the id being renamed).
// Main thread.
class CuepointLaneModel {
public:
    struct Row {
        NoteEvent note;
        // Where the row seeks; none for a cuepoint not in this recording.
        std::optional<double> time;
        // "1", "2"… for placed rows, "–" for the others.
        QString number;
        // The name, or "Unnamed" for an empty one.
        QString name;
        bool unnamed = false;
        // "fade 3s", "fade 1.5s"; empty without a fade.
        QString fadeText;
        QString timecode;

        bool placed() const { return time.has_value(); }
    };

    struct Rows {
        QList<Row> placed;
        QList<Row> notInRecording;
        // Every cuepoint, those not in this recording included.
        int count() const { return int(placed.size() + notInRecording.size()); }
    };

    // `cuepointTime` is the cue manager's cuepointVideoTime: the time a
    // cuepoint stands at in this take, none when it cannot be placed.
    static Rows rows(const QList<NoteEvent>& notes,
                     const std::function<std::optional<double>(const NoteEvent&)>& cuepointTime);
    static QString fadeText(std::optional<double> fadeSeconds);

    // ---- The rename ----
    std::optional<QUuid> renamingCuepoint() const { return m_renaming; }
    QString renamingText() const { return m_text; }
    void setRenamingText(const QString& text) { m_text = text; }
    // Double click: starts (or moves) the rename to this cuepoint.
    void beginRename(const NoteEvent& note);
    // Escape: back to idle, the text kept until the next rename starts.
    void cancelRename();
    // Return: back to idle. The new name to store (trimmed), or none when it
    // equals the current one; `current` is the cuepoint as stored now.
    std::optional<QString> commitRename(const std::optional<NoteEvent>& current);
    // A click on a row seeks only while nothing is being renamed, and only
    // for a placed row.
    bool clickSeeks(const Row& row) const { return !m_renaming && row.placed(); }

private:
    std::optional<QUuid> m_renaming;
    QString m_text;
};

}  // namespace corvallet
