/*
 * Turns a session's summary into the header row of a library list, decides what a click on that
 * header means, and paints its marks. A group is a plain value; whether it is open is asked of the
 * LibraryTakeGroupState passed in, which `click` also toggles. The header row carries copies of
 * the picking and forced-open flags, so a click is judged from the row alone, without the group.
 */
#include "ui/recordings/LibraryTakeGroup.h"

#include "foundation/DateByteText.h"
#include "library/LibraryPickerModel.h"
#include "library/RecordingDurations.h"
#include "library/LibraryTakeGroupState.h"
#include "ui/kit/DisclosureChevron.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace corvallet {

bool LibraryTakeGroup::isExpanded(const LibraryTakeGroupState& state) const
{
    return state.isExpanded(id, forceExpanded, pick.has_value());
}

// Picking wins over forced open, in the same order as `click`, so the tooltip agrees with what a
// click does.
QString LibraryTakeGroup::help(bool picking, bool forceExpanded)
{
    if (picking)
        return QStringLiteral("Select every take in this session.");
    if (forceExpanded)
        return QStringLiteral("Takes matching the filter.");
    return QStringLiteral("Show or hide the takes of this session.");
}

LibraryRow LibraryTakeGroup::header(const LibraryTakeGroupState& state) const
{
    LibraryRow head;
    head.kind = LibraryRow::Kind::sessionHeader;
    head.groupID = id;
    // Built from the id alone. LibraryRowModel matches rows by key, so a changed title or count
    // repaints the header in place instead of removing and inserting it.
    head.key = QStringLiteral("group|") + id;
    head.sessionKey = sessionKey;
    head.title = title;
    if (date)
        head.subtitle = sessionDateText(*date);
    // A total of 0 is left out just like an unknown one.
    if (total && *total > 0)
        head.monoSubtitle = RecordingDurations::durationText(*total);
    head.trailing = QString::number(count) + QStringLiteral(" takes");
    head.picking = pick.has_value();
    head.selected = pick && pick->selected;
    head.forceExpanded = forceExpanded;
    // Has to be set before `highlightAsLoaded`, which reads it.
    head.expanded = isExpanded(state);
    head.loaded = containsLoaded;
    // Folded, the group stands for its loaded take; open, that take's row does.
    head.highlightAsLoaded = containsLoaded && !head.expanded;
    head.sessionNote = note;
    head.help = help(head.picking, forceExpanded);
    head.sectionIndex = sectionIndex;
    return head;
}

LibraryTakeGroup::Click LibraryTakeGroup::click(const LibraryRow& header, LibraryTakeGroupState& state)
{
    // Nothing is changed here in selection mode; the caller acts on the returned value and picks
    // or clears the takes.
    if (header.picking)
        return Click::toggleSelection;
    // A group held open leaves the shared state untouched.
    if (header.forceExpanded)
        return Click::ignored;
    state.toggle(header.groupID);
    return Click::toggledOpen;
}

void LibraryTakeGroup::paintTile(QPainter& p, const QRect& tile, bool containsLoaded)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(tile), 7, 7);
    p.fillPath(path, Palette::withOpacity(Qt::white, 0.07));
    SymbolIcon::paint(p, QRectF(tile.center().x() - 7, tile.center().y() - 7, 14, 14), QStringLiteral("film.stack"),
                      containsLoaded ? Palette::accentBlue() : Palette::secondary());
}

void LibraryTakeGroup::paintTick(QPainter& p, const QRectF& tick, bool selected)
{
    SymbolIcon::paint(p, tick, selected ? QStringLiteral("checkmark.square.fill") : QStringLiteral("square"),
                      selected ? Palette::accentBlue() : Palette::secondary());
}

void LibraryTakeGroup::paintChevron(QPainter& p, const QRectF& mark, double turn)
{
    // The chevron is 10 by 10 whatever the size of `mark`: a mark of 20 by 20 at the origin gives
    // a box from 5,5 to 15,15.
    DisclosureChevron::paint(p, QRectF(mark.center() - QPointF(5, 5), QSizeF(10, 10)), turn, Palette::secondary());
}

}  // namespace corvallet
