#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace corvallet {

// A small badge of a row: symbol, text and tint ("3 runs", "12", "Full section").
struct LibraryPill {
    QString symbol;
    QString text;
    QColor tint;
    QString help;
    bool operator==(const LibraryPill&) const = default;
};

// A button a row shows: on hover only, or always (header buttons).
struct LibraryRowButton {
    QString action{};  // what the list does: "export", "reveal", "name", ...
    QString symbol{};
    QString text{};  // empty: a square symbol button
    QString help{};
    bool hoverOnly = true;
    QColor tint{};  // invalid: the secondary style
    bool operator==(const LibraryRowButton&) const = default;
};

// One line of the flattened library lists: a section, a session header, a
// take, or the chip of an extra search folder (its path in `url`). The lists hand the rows to one model and one painting delegate, so a
// long library is one view, never hundreds of child widgets.
struct LibraryRow {
    enum class Kind { section, sessionHeader, recording, otherFile, timecodeSection, timecodeTake, message, folderChip };
    Kind kind = Kind::recording;
    // Stable across rebuilds while the row stands for the same thing: the
    // model keeps a row whose key and content are unchanged.
    QString key;

    QString title;
    QString subtitle;      // second line (dates, timecode range)
    QString monoSubtitle;  // monospaced part of the second line
    QString folderLine;    // an other file's folder, a line between the two (monospaced, middle elided)
    QString trailing;      // trailing text (coverage, count capsule)
    QString help;
    QString symbol;  // the section's or message's symbol
    int indent = 0;  // points
    int count = -1;  // the count capsule; -1: none
    bool loaded = false;
    bool expanded = false;
    bool picking = false;
    bool selected = false;
    bool highlightAsLoaded = false;  // a folded group holding the loaded take
    bool dimmed = false;
    std::optional<QColor> barColor;  // a timecode section's colour bar
    bool forceExpanded = false;      // a session header kept open by the search
    std::optional<QString> sessionNote;  // the session's note badge (after the title)
    std::optional<QString> takeNote;     // the take's note badge
    QList<LibraryPill> pills;
    std::optional<LibraryPill> trailingPill;
    QList<LibraryRowButton> buttons;

    // What the row stands for.
    std::optional<QUuid> recordingID;
    QUrl url;
    QString groupID;     // a session group's id in the shared group state
    QString sessionKey;  // the session of a header or a project take
    int sectionIndex = -1;
    int takeIndex = -1;

    bool operator==(const LibraryRow&) const = default;
};

}  // namespace corvallet
