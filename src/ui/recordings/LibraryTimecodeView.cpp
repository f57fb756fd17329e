/*
 * Turns timecode groups into one flat list of rows: a header per section, then its takes, with a
 * foldable header over takes that share a session. The setters, the notes switch and the shared
 * fold state all end in rebuild(), which filters m_groups into m_visible and replaces the rows.
 * Rows carry indices into m_visible, and the click handlers use them to find the take or group to
 * emit. So m_visible and the rows must change together, and handlers copy what they emit.
 */
#include "ui/recordings/LibraryTimecodeView.h"
#include "ui/kit/PlainLabel.h"

#include "foundation/DateByteText.h"
#include "foundation/UserDefaults.h"
#include "library/LibraryPickerModel.h"
#include "library/LibraryTakeGroupState.h"
#include "model/SessionFilename.h"
#include "project/TakeNames.h"
#include "shared-client/HexColor.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/recordings/LibraryRowList.h"
#include "ui/recordings/LibraryRowModel.h"
#include "ui/recordings/LibraryTakeGroup.h"
#include "ui/recordings/TimecodeTakeRow.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

const QString kWithNotesKey = QStringLiteral("library.timecode.withNotes");

}  // namespace

// The view keeps a reference to `defaults`, which therefore has to outlive it.
LibraryTimecodeView::LibraryTimecodeView(UserDefaults& defaults, QWidget* parent)
    : QWidget(parent), m_defaults(defaults)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_withNotes = new QPushButton(SymbolIcon::icon(QStringLiteral("note.text"), Palette::secondary()),
                                  QStringLiteral("With notes"));
    m_withNotes->setObjectName(QStringLiteral("timecodeWithNotes"));
    m_withNotes->setCheckable(true);
    m_withNotes->setFlat(true);
    m_withNotes->setFont(Typography::systemFont(10.5, Typography::Weight::Semibold));
    m_withNotes->setToolTip(QStringLiteral("Only takes that have notes."));
    // The stored choice is set before toggled is connected. The other way round, a stored "on"
    // would run rebuild() before m_list and m_footnote exist.
    m_withNotes->setChecked(withNotesOnly());
    connect(m_withNotes, &QPushButton::toggled, this, [this](bool on) { setWithNotesOnly(on); });
    column->addWidget(m_withNotes, 0, Qt::AlignLeft);

    m_list = new LibraryRowList;
    m_list->setObjectName(QStringLiteral("timecodeRows"));
    column->addWidget(m_list, 1);
    m_footnote = new PlainLabel;
    m_footnote->setObjectName(QStringLiteral("timecodeFootnote"));
    m_footnote->setFont(Typography::systemFont(11));
    m_footnote->setStyleSheet(QStringLiteral("color: %1").arg(Palette::tertiary().name(QColor::HexArgb)));
    column->addWidget(m_footnote);

    connect(m_list, &LibraryRowList::rowClicked, this, &LibraryTimecodeView::rowClicked);
    connect(m_list, &LibraryRowList::rowDoubleClicked, this, &LibraryTimecodeView::doubleClicked);
    connect(m_list, &LibraryRowList::buttonClicked, this, &LibraryTimecodeView::buttonClicked);
    // The fold state is shared, so ids without the "timecode|" prefix that rebuild() gives its
    // blocks are ignored. Passing `this` as context ends the connection when the view is
    // destroyed.
    connect(&LibraryTakeGroupState::shared(), &LibraryTakeGroupState::expandedChanged, this,
            [this](const QString& id) {
                if (id.startsWith(QLatin1String("timecode|")))
                    rebuild();
            });
    rebuild();
}

bool LibraryTimecodeView::withNotesOnly() const
{
    // With nothing stored yet, takes without notes are shown too.
    return m_defaults.boolValue(kWithNotesKey).value_or(false);
}

void LibraryTimecodeView::setWithNotesOnly(bool on)
{
    // Writes the default first, because setChecked() below emits toggled, which calls this method
    // again. That inner call finds both the default and the button already at `on`, so it only
    // rebuilds and the recursion stops there.
    if (withNotesOnly() != on)
        m_defaults.set(kWithNotesKey, on);
    if (m_withNotes->isChecked() != on)
        m_withNotes->setChecked(on);
    rebuild();
}

void LibraryTimecodeView::setIndex(const QList<TimecodeGroup>& groups, int withoutTimecode, bool isBuilding)
{
    // Groups can arrive while a build is still running; they are shown as they are, and
    // `isBuilding` only matters when there is nothing to show.
    m_groups = groups;
    m_withoutTimecode = withoutTimecode;
    m_building = isBuilding;
    rebuild();
}

void LibraryTimecodeView::setLoadedURL(const std::optional<QUrl>& url)
{
    m_loaded = url;
    rebuild();
}

void LibraryTimecodeView::setSearch(const QString& search)
{
    m_search = search;
    rebuild();
}

void LibraryTimecodeView::rebuild()
{
    const bool notesOnly = withNotesOnly();
    // From here until setRows() the list still holds rows made for the previous m_visible, so
    // nothing in between may act on a row's indices.
    m_visible = LibraryPickerModel::visibleSections(m_groups, m_search, notesOnly);
    // Judged by the unfiltered groups: if the notes filter hides every section, the switch has to
    // stay visible so that it can be turned off again.
    m_withNotes->setVisible(!m_groups.isEmpty());
    m_withNotes->setStyleSheet(
        notesOnly ? QStringLiteral("QPushButton { background: %1; color: black; border-radius: 11px; padding: 4px 9px; }")
                        .arg(Palette::accentBlue().name())
                  : QStringLiteral("QPushButton { background: rgba(255,255,255,15); color: %1; border-radius: 11px; "
                                   "padding: 4px 9px; }")
                        .arg(Palette::secondary().name(QColor::HexArgb)));
    const QString query = LibraryPickerModel::searchQuery(m_search);
    const bool searching = !query.isEmpty();
    // Both sides of the loaded comparison go through takePath(), so the two URLs are compared in
    // the same form. An empty path stands for nothing loaded.
    const QString loadedPath = m_loaded ? TimecodeTakeRow::takePath(*m_loaded) : QString();
    LibraryTakeGroupState& state = LibraryTakeGroupState::shared();

    QList<LibraryRow> rows;
    for (int s = 0; s < m_visible.size(); ++s) {
        const TimecodeGroup& group = m_visible[s];
        LibraryRow header;
        header.kind = LibraryRow::Kind::timecodeSection;
        header.key = QStringLiteral("section|") + group.id;
        header.title = group.name;
        header.subtitle = LibraryPickerModel::sectionRangeText(group);
        // Only a named section has a length of its own: 3600 to 3725 gives 125 seconds, and an end
        // before the start gives 0 instead of a negative length. Unnamed runs get none, here and
        // in their take rows.
        const std::optional<double> sectionLength =
            group.isNamed() ? std::optional<double>(std::max(0.0, group.endSeconds - group.startSeconds))
                            : std::nullopt;
        if (sectionLength)
            header.monoSubtitle = LibraryPickerModel::formatTakeDuration(*sectionLength);
        // The section's own colour when it is six hex digits, else the accent.
        header.barColor = CorvalletKit::colorFromHex(group.colorHex);
        header.trailing = LibraryPickerModel::takeCountText(group.takes.size());
        header.help = group.isNamed()
                          ? QStringLiteral("A named section from the Timecode panel. Every take below carries "
                                           "timecode inside it.")
                          : QStringLiteral("Timecode runs that start within a minute of each other. Double-click "
                                           "to name it.");
        // Buttons depend on the section: an unnamed one with three takes gets name, compare and
        // exportAll, a named one with a single take gets none. The first string of each is the
        // action that buttonClicked() matches.
        if (!group.isNamed())
            header.buttons.append({QStringLiteral("name"), QStringLiteral("bookmark"), QStringLiteral("Name…"),
                                   QStringLiteral("Name this section (or double-click the header)"), false});
        if (group.takes.size() >= 2)
            header.buttons.append({QStringLiteral("compare"), QStringLiteral("arrow.left.arrow.right"),
                                   QStringLiteral("Compare"), QStringLiteral("Compare the two newest takes"), false});
        if (group.takes.size() >= 2)
            header.buttons.append({QStringLiteral("exportAll"), QStringLiteral("square.and.arrow.up.on.square"),
                                   QStringLiteral("Export all"), QStringLiteral("Export one clip per take to a folder"),
                                   false});
        // The header's trailing count capsule sits right of its buttons.
        header.indent = 0;
        header.sectionIndex = s;
        rows.append(header);

        // Positions are grouped instead of the takes themselves, so each row can still carry its
        // take's index in group.takes, whatever session it lands in.
        QList<int> indices;
        for (int t = 0; t < group.takes.size(); ++t)
            indices.append(t);
        const auto sessions =
            groupTakesByBase(indices, [&](int t) { return group.takes[t].url; });
        const auto takeRow = [&](int t, int indent) {
            TimecodeTakeRow::Inputs in;
            in.take = &group.takes[t];
            in.sectionID = group.id;
            in.sectionDuration = sectionLength;
            // The check for an empty path keeps a take whose own path is empty from being marked
            // as loaded when nothing is.
            in.isLoaded = !loadedPath.isEmpty() && loadedPath == TimecodeTakeRow::takePath(group.takes[t].url);
            in.indent = indent;
            in.sectionIndex = s;
            in.takeIndex = t;
            return TimecodeTakeRow::row(in);
        };
        for (const auto& session : sessions) {
            // A session with one take in this section gets no header; its row stands unindented
            // and can't be folded away.
            if (session.items.size() == 1) {
                rows.append(takeRow(session.items.first(), 0));
                continue;
            }
            LibraryTakeGroup block;
            // The section id is part of the block id, so a session that appears in two sections
            // folds separately in each. The prefix is what the constructor's expandedChanged
            // handler looks for.
            block.id = QStringLiteral("timecode|") + group.id + QLatin1Char('|') + session.key;
            block.sessionKey = session.key;
            const auto title = recordingTitleFromFilename(session.key);
            // Without a title parsed from the key, the key itself is shown: "Stage_left_cam" reads
            // "Stage left cam".
            block.title = title ? title->label : QString(session.key).replace(QLatin1Char('_'), QLatin1Char(' '));
            block.date = group.takes[session.items.first()].date;
            block.count = int(session.items.size());
            // While a search is on, blocks are asked to open regardless of the stored fold state,
            // so that matches aren't hidden under a closed header.
            block.forceExpanded = searching;
            double total = 0;
            for (int t : session.items) {
                // Adds up coverage, not file length: takes covering 40 and 25 give the header a
                // total of 65.
                total += group.takes[t].coverage;
                block.containsLoaded = block.containsLoaded ||
                                          (!loadedPath.isEmpty() && TimecodeTakeRow::takePath(group.takes[t].url) == loadedPath);
            }
            block.total = total;
            block.sectionIndex = s;
            const LibraryRow head = block.header(state);
            rows.append(head);
            // A closed block adds its header alone; its takes have no rows, though they still
            // count in the header's total and loaded mark.
            if (head.expanded) {
                for (int t : session.items)
                    rows.append(takeRow(t, LibraryTakeGroup::kRowIndent));
            }
        }
    }
    // No visible section has three outcomes. Building with no groups yet shows the reading
    // message; building with groups that the filters all hide shows no message, as more may come;
    // a finished build shows the empty message. So m_building inside this block means there are no
    // groups at all.
    if (m_visible.isEmpty() && !(m_building && !m_groups.isEmpty())) {
        LibraryRow message;
        message.kind = LibraryRow::Kind::message;
        if (m_building) {
            message.key = QStringLiteral("building");
            message.symbol = QStringLiteral("timer");
            message.title = QStringLiteral("Reading timecode from recordings…");
        } else {
            message.key = QStringLiteral("empty");
            message.symbol = m_search.isEmpty() ? QStringLiteral("timer") : QStringLiteral("magnifyingglass");
            message.title = LibraryPickerModel::timecodeEmptyMessage(m_search, notesOnly);
        }
        rows.append(message);
    }
    m_list->rowModel()->setRows(rows);
    const QString footnote = LibraryPickerModel::withoutTimecodeFootnote(m_withoutTimecode);
    m_footnote->setText(footnote);
    m_footnote->setVisible(!footnote.isEmpty());
}

void LibraryTimecodeView::rowClicked(int row)
{
    // The pointer leads into the model's rows, which rebuild() replaces, so it must not be read
    // after a call that can change the fold state or emit a signal.
    const LibraryRow* r = m_list->rowModel()->row(row);
    if (!r)
        return;
    if (r->kind == LibraryRow::Kind::sessionHeader) {
        LibraryTakeGroup::click(*r, LibraryTakeGroupState::shared());
        return;
    }
    if (r->kind == LibraryRow::Kind::timecodeTake) {
        // A copy: opening may rebuild the rows.
        const TimecodeTake take = m_visible[r->sectionIndex].takes[r->takeIndex];
        emit openRequested(take);
    }
}

void LibraryTimecodeView::doubleClicked(int row)
{
    const LibraryRow* r = m_list->rowModel()->row(row);
    // Named sections and other kinds of row ignore a double-click. The kind is tested first, since
    // only then is sectionIndex known to point into m_visible.
    if (r && r->kind == LibraryRow::Kind::timecodeSection && !m_visible[r->sectionIndex].isNamed()) {
        const TimecodeGroup group = m_visible[r->sectionIndex];
        emit nameRequested(group);
    }
}

void LibraryTimecodeView::buttonClicked(int row, const QString& action)
{
    const LibraryRow* r = m_list->rowModel()->row(row);
    // A message row is given no section, and a negative index must not reach m_visible.
    if (!r || r->sectionIndex < 0)
        return;
    // Copies: an action may rebuild the rows.
    const TimecodeGroup group = m_visible[r->sectionIndex];
    // "export" comes from a take's row and needs its take index; the other actions concern the
    // whole group. Actions are compared as whole strings, so "exportAll" doesn't match here, and
    // an unknown action emits nothing.
    if (action == QLatin1String("export") && r->takeIndex >= 0)
        emit exportRequested(group.takes[r->takeIndex]);
    else if (action == QLatin1String("name"))
        emit nameRequested(group);
    else if (action == QLatin1String("compare"))
        emit compareRequested(group);
    else if (action == QLatin1String("exportAll"))
        emit exportAllRequested(group);
}

}  // namespace corvallet
