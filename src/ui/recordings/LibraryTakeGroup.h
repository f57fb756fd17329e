#pragma once

#include "ui/recordings/LibraryRow.h"

#include <QDateTime>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace corvallet {

class LibraryTakeGroupState;

// The takes of one recording session as one block of a library list: a
// header that sums the session up (title, date, running time, number of
// takes) and, while open, one row per take indented 18 points. The three
// lists (project takes, other files, timecode sections) describe their groups
// with it; which groups are open is the shared LibraryTakeGroupState.
class LibraryTakeGroup {
public:
    static constexpr int kRowIndent = 18;

    // Present while the host list picks takes: `selected` when every take of
    // the group is picked.
    struct Pick {
        bool selected = false;
    };

    QString id;  // unique across lists: "project|", "other|" or "timecode|" first
    QString title;
    std::optional<QDateTime> date;
    int count = 0;  // the takes shown (those matching a search)
    bool forceExpanded = false;
    bool containsLoaded = false;
    std::optional<Pick> pick;
    std::optional<double> total;  // running time in seconds, once known
    std::optional<QString> note;  // the session's note (project sessions)
    QString sessionKey;
    int sectionIndex = -1;

    bool isExpanded(const LibraryTakeGroupState& state) const;
    // The header row of the flattened list.
    LibraryRow header(const LibraryTakeGroupState& state) const;
    static QString help(bool picking, bool forceExpanded);

    // A click on a header: in selection mode the host toggles the group's
    // takes; a search keeps the group open; otherwise it opens or folds.
    enum class Click { toggleSelection, ignored, toggledOpen };
    static Click click(const LibraryRow& header, LibraryTakeGroupState& state);

    // The header's painted elements: the "film.stack" tile, the selection tick,
    // the chevron (pointing down while open).
    static void paintTile(QPainter& p, const QRect& tile, bool containsLoaded);
    static void paintTick(QPainter& p, const QRectF& tick, bool selected);
    // `turn`: degrees towards pointing down (90 open, 0 closed; between
    // while the list turns it).
    static void paintChevron(QPainter& p, const QRectF& mark, double turn);
};

}  // namespace corvallet
