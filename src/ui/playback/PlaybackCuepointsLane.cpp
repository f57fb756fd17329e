/*
 * Lists the recording's cuepoints, those with a place in it first and the others under a heading,
 * and lets them be sought, renamed, edited and deleted. refresh() turns the cue manager's notes
 * into m_entries and gives their keys to the RowList, whose updater reads m_entries back by index.
 * Rows report clicks by cuepoint ID, and the lane looks the cuepoint up again before acting.
 * m_model holds the rename in progress, which the rows read when they update. Nothing here listens
 * for changed notes, so refresh() has to be called after they change elsewhere.
 */
#include "ui/playback/PlaybackCuepointsLane.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "cues/CueManager.h"
#include "playback/PlayerManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/RowList.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"
#include "ui/playback/PlaybackView.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Key of the heading's row. Cuepoint keys begin with "p:" or "u:", so it cannot clash with one.
constexpr auto kCuepointsHeaderKey = "notInRecording";

// Sets both roles because labels draw with WindowText and line edits with Text.
void cuepointsLaneColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// The rename field: Return commits, Escape cancels.
class CuepointRenameField : public QLineEdit {
public:
    std::function<void()> onEscape;

protected:
    // Escape is accepted here and goes no further, so no parent widget reacts to it as well.
    // Return passes to QLineEdit, whose returnPressed signal makes the row commit.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            if (onEscape)
                onEscape();
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

}  // namespace

// One widget class for both kinds of row: the heading and a cuepoint. The constructor's flag fixes
// the kind for the widget's life, and the event handlers ignore a heading.
class PlaybackCuepointsLane::Row : public QWidget {
public:
    Row(PlaybackCuepointsLane& lane, bool header) : m_lane(lane), m_header(header)
    {
        auto* row = new QHBoxLayout(this);
        if (header) {
            setObjectName(QStringLiteral("cuepointsNotInRecordingHeader"));
            row->setContentsMargins(12, 12, 12, 2);
            row->setSpacing(6);
            auto* symbol = new PlainLabel;
            symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("clock.badge.questionmark"), 10, Palette::tertiary()));
            auto* text = new PlainLabel(QStringLiteral("NOT IN THIS RECORDING"));
            text->setFont(Typography::monospacedFont(9, Typography::Weight::Bold));
            cuepointsLaneColour(text, Palette::tertiary());
            row->addWidget(symbol);
            row->addWidget(text);
            row->addStretch(1);
            // A heading stops here, so its cuepoint widgets stay null; update() must therefore
            // return early for it.
            return;
        }
        setObjectName(QStringLiteral("cuepointRow"));
        row->setContentsMargins(12, 6, 12, 6);
        row->setSpacing(10);
        m_number = new PlainLabel;
        m_number->setObjectName(QStringLiteral("cuepointNumber"));
        m_number->setFont(Typography::monospacedFont(13, Typography::Weight::Semibold));
        // A fixed width with right alignment lines the numbers up from row to row.
        m_number->setFixedWidth(26);
        m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* stack = new QVBoxLayout;
        stack->setSpacing(2);
        m_name = new PlainLabel;
        m_name->setObjectName(QStringLiteral("cuepointName"));
        m_name->setFont(Typography::systemFont(13, Typography::Weight::Medium));
        m_name->setWordWrap(true);
        m_field = new CuepointRenameField;
        m_field->setObjectName(QStringLiteral("cuepointRenameField"));
        m_field->setPlaceholderText(QStringLiteral("Cue name"));
        m_field->setFont(Typography::systemFont(13));
        // Hidden explicitly, so that showing the row does not show the field too; update() also
        // reads this state to tell whether a rename has just begun.
        m_field->hide();
        m_field->onEscape = [this] { m_lane.cancelRename(); };
        // textEdited comes from the user's typing and not from setText(), so filling the field in
        // update() does not write back to the model.
        QObject::connect(m_field, &QLineEdit::textEdited, this,
                         [this](const QString& text) { m_lane.m_model.setRenamingText(text); });
        // Return is what commits; merely losing the focus does not.
        QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] { m_lane.commitRename(); });
        m_fade = new PlainLabel;
        m_fade->setObjectName(QStringLiteral("cuepointFade"));
        m_fade->setFont(Typography::monospacedFont(10));
        cuepointsLaneColour(m_fade, Palette::tertiary());
        stack->addWidget(m_name);
        stack->addWidget(m_field);
        stack->addWidget(m_fade);
        m_timecode = new PlainLabel;
        m_timecode->setObjectName(QStringLiteral("cuepointTimecode"));
        m_timecode->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2)));
        cuepointsLaneColour(m_timecode, Palette::secondary());
        row->addWidget(m_number);
        row->addLayout(stack, 1);
        row->addSpacing(4);
        row->addWidget(m_timecode);
        // The effect fades the whole row with its children. The row owns it once it is set.
        m_opacity = new QGraphicsOpacityEffect(this);
        m_opacity->setOpacity(1.0);
        setGraphicsEffect(m_opacity);
    }

    void update(const CuepointLaneModel::Row& row)
    {
        if (m_header)
            return;
        m_id = row.note.id;
        m_number->setText(row.number);
        cuepointsLaneColour(m_number, row.placed() ? Palette::accentBlue() : Palette::tertiary());
        m_name->setText(row.name);
        cuepointsLaneColour(m_name, row.unnamed ? Palette::secondary() : Palette::primary());
        m_fade->setText(row.fadeText);
        m_fade->setVisible(!row.fadeText.isEmpty());
        m_timecode->setText(row.timecode);
        // With no rename under way the optional is empty and equals no ID, so this is false for
        // every row.
        const bool renaming = m_lane.m_model.renamingCuepoint() == row.note.id;
        // The field is filled only on its way from hidden to shown. A refresh during typing thus
        // leaves the text, the caret and the selection alone. It is shown before it takes the
        // focus, which a hidden widget cannot hold.
        if (renaming && m_field->isHidden()) {
            m_field->setText(m_lane.m_model.renamingText());
            m_field->show();
            m_field->setFocus(Qt::OtherFocusReason);
            m_field->selectAll();
        } else if (!renaming && !m_field->isHidden()) {
            m_field->hide();
        }
        m_name->setVisible(!renaming);
        // Cuepoints without a place in this recording are dimmed to 45 percent.
        m_opacity->setOpacity(row.placed() ? 1.0 : 0.45);
        setToolTip(plainToolTip(row.placed() ? QString() : QStringLiteral("This cuepoint's timecode wasn't recorded in this take.")));
    }

    QLineEdit* field() const { return m_field; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (!m_header && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_lane.clickRow(m_id);
    }
    // Qt sends the first click's release before the double click, so clickRow() has already run,
    // and may have sought, when a rename begins here.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (!m_header && event->button() == Qt::LeftButton)
            m_lane.doubleClickRow(m_id);
    }
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        if (!m_header)
            m_lane.contextMenuFor(m_id, event->globalPos());
    }

private:
    PlaybackCuepointsLane& m_lane;
    bool m_header = false;
    // Set by update(); the handlers pass it on instead of row data, so the lane works from its
    // current entries.
    QUuid m_id;
    QLabel* m_number = nullptr;
    QLabel* m_name = nullptr;
    CuepointRenameField* m_field = nullptr;
    QLabel* m_fade = nullptr;
    QLabel* m_timecode = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
};

PlaybackCuepointsLane::PlaybackCuepointsLane(PlaybackView& view, QWidget* parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("playbackCuepointsLane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("cuepointsHeader"));
    // A plain child widget paints its Window colour only with this on; the divider below needs it
    // too.
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::Window, Palette::gray10());
    header->setPalette(headerPalette);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(8);
    auto* title = new PlainLabel(QStringLiteral("CUEPOINTS"));
    QFont titleFont = Typography::monospacedFont(11, Typography::Weight::Semibold);
    // Spacing of 0.12 times the size 11, which is 1.32 pixels.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.12 * 11);
    title->setFont(titleFont);
    cuepointsLaneColour(title, Palette::secondary());
    m_drop = new QToolButton;
    m_drop->setObjectName(QStringLiteral("dropCuepoint"));
    m_drop->setAutoRaise(true);
    m_drop->setIcon(SymbolIcon::icon(QStringLiteral("plus"), Palette::secondary()));
    m_drop->setIconSize(QSize(11, 11));
    m_drop->setToolTip(QStringLiteral("Drop a cuepoint at the playhead (C)"));
    // Readiness is checked at the click as well, since the button's visibility changes only in
    // refresh().
    connect(m_drop, &QToolButton::clicked, this, [this] {
        if (m_view.isPlaybackReady())
            m_view.beginMarker(MarkerKind::cuepoint, NoteCategory::general);
    });
    m_count = new PlainLabel;
    m_count->setObjectName(QStringLiteral("cuepointsCount"));
    m_count->setFont(Typography::monospacedFont(Typography::pixelSize(Typography::TextStyle::Caption2)));
    cuepointsLaneColour(m_count, Palette::tertiary());
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_drop);
    // The factory is optional and may return null; m_exportMenu then stays null, and refresh()
    // checks for that.
    if (view.links().lanes.makeCuepointExportMenu) {
        m_exportMenu = view.links().lanes.makeCuepointExportMenu(view, header);
        if (m_exportMenu)
            row->addWidget(m_exportMenu);
    }
    row->addWidget(m_count);
    column->addWidget(header);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, Palette::white10());
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    m_list = new RowList;
    m_list->setObjectName(QStringLiteral("cuepointRows"));
    m_list->setSpacing(2);
    m_list->setRowMargins(QMargins(0, 4, 0, 4));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The key alone decides whether a heading or a cuepoint row is made.
    m_list->setRowFactory([this](const QString& key, int) -> QWidget* {
        return new Row(*this, key == QLatin1String(kCuepointsHeaderKey));
    });
    // The index points into m_entries, which must hold the same order as the keys given to the
    // list. The heading's entry carries an empty row, which Row::update() ignores.
    m_list->setRowUpdater([this](QWidget* widget, const QString&, int index) {
        if (index >= 0 && index < m_entries.size())
            static_cast<Row*>(widget)->update(m_entries[index].row);
    });
    column->addWidget(m_list, 1);
    // Comes last because it uses the list with its factory and updater, the drop button, the count
    // and the export menu.
    refresh();
}

// Rebuilds the entries from the cue manager's notes and updates the header's controls. Without a
// cue manager it returns at once and leaves the lane as it was.
void PlaybackCuepointsLane::refresh()
{
    const CueManager* cues = m_view.links().cueManager;
    if (!cues)
        return;
    m_rows = CuepointLaneModel::rows(cues->notes(), [cues](const NoteEvent& note) { return cues->cuepointVideoTime(note); });
    m_entries.clear();
    // The prefix tells the two groups apart, so a cuepoint that moves between them gets a new key.
    // Cuepoints a and b with a place and c without one give p:a, p:b, notInRecording, u:c.
    for (const CuepointLaneModel::Row& row : std::as_const(m_rows.placed))
        m_entries.append({QStringLiteral("p:") + row.note.id.toString(QUuid::WithoutBraces), false, row});
    // The heading appears only when there is something to list under it.
    if (!m_rows.notInRecording.isEmpty())
        m_entries.append({QLatin1String(kCuepointsHeaderKey), true, {}});
    for (const CuepointLaneModel::Row& row : std::as_const(m_rows.notInRecording))
        m_entries.append({QStringLiteral("u:") + row.note.id.toString(QUuid::WithoutBraces), false, row});
    QStringList keys;
    for (const Entry& entry : std::as_const(m_entries))
        keys.append(entry.key);
    // m_entries has to be complete by now, as the updater reads from it by index.
    m_list->setKeys(keys);
    m_drop->setVisible(m_view.isPlaybackReady());
    // Counted from m_rows because m_entries would include the heading.
    m_count->setText(QString::number(m_rows.count()));
    if (m_exportMenu)
        m_exportMenu->setVisible(m_rows.count() > 0);
}

QWidget* PlaybackCuepointsLane::notInRecordingHeader() const
{
    return m_list->row(QLatin1String(kCuepointsHeaderKey));
}

// The ID alone does not say which group the cuepoint is in, so the placed key is tried first and
// then the other.
QWidget* PlaybackCuepointsLane::rowWidget(const QUuid& id) const
{
    const QString tail = id.toString(QUuid::WithoutBraces);
    if (QWidget* placed = m_list->row(QStringLiteral("p:") + tail))
        return placed;
    return m_list->row(QStringLiteral("u:") + tail);
}

// Null when no rename is under way or the renamed cuepoint has no row.
QLineEdit* PlaybackCuepointsLane::renameField() const
{
    const std::optional<QUuid> id = m_model.renamingCuepoint();
    auto* row = id ? static_cast<Row*>(rowWidget(*id)) : nullptr;
    return row ? row->field() : nullptr;
}

// Finds the cuepoint among the entries last listed, skipping the heading, whose row is empty. It
// returns a copy, which stays valid when refresh() replaces m_entries.
std::optional<CuepointLaneModel::Row> PlaybackCuepointsLane::rowOf(const QUuid& id) const
{
    for (const Entry& entry : m_entries)
        if (!entry.header && entry.row.note.id == id)
            return entry.row;
    return std::nullopt;
}

// Reads the cue manager rather than the listed rows, so renaming and editing start from the note
// as it is stored now. Empty when there is no manager or the note is gone.
std::optional<NoteEvent> PlaybackCuepointsLane::storedCuepoint(const QUuid& id) const
{
    const CueManager* cues = m_view.links().cueManager;
    if (!cues)
        return std::nullopt;
    for (const NoteEvent& note : cues->notes())
        if (note.id == id)
            return note;
    return std::nullopt;
}

void PlaybackCuepointsLane::clickRow(const QUuid& id)
{
    const std::optional<CuepointLaneModel::Row> row = rowOf(id);
    // The time is read unchecked below, so clickSeeks() must refuse a row without one.
    if (!row || !m_model.clickSeeks(*row))
        return;
    m_view.seekFromPanel(*row->time);
}

// Works for cuepoints outside this recording too, as only the click's seek depends on a time. The
// refresh is what brings up the field.
void PlaybackCuepointsLane::doubleClickRow(const QUuid& id)
{
    const std::optional<CuepointLaneModel::Row> row = rowOf(id);
    if (!row)
        return;
    m_model.beginRename(row->note);
    refresh();
}

// Saves the name typed in the field, then redraws the lane. Does nothing when no rename is under
// way.
void PlaybackCuepointsLane::commitRename()
{
    const std::optional<QUuid> id = m_model.renamingCuepoint();
    if (!id)
        return;
    const std::optional<NoteEvent> current = storedCuepoint(*id);
    // The model decides whether there is a name to save. Without one, or when the note has
    // meanwhile been deleted, nothing is written, yet the refresh and the focus call below still
    // run.
    const std::optional<QString> name = m_model.commitRename(current);
    if (name && current) {
        CueManager* cues = m_view.links().cueManager;
        const PlayerManager* player = m_view.links().player;
        // Without a player or a loaded recording, the edit is made with no file path.
        const std::optional<QUrl> loaded = player ? player->loadedURL() : std::nullopt;
        // A rename keeps the department and the fade; the spoken-call
        // settings are cleared (the sheet is where they are set).
        cues->editNote(*id, *name, current->category, current->fadeSeconds, std::nullopt, std::nullopt,
                       loaded ? std::optional<QString>(loaded->toLocalFile()) : std::nullopt);
        // Published after the edit, so the new name is already stored.
        if (m_view.links().publishDirectorCuepoints)
            m_view.links().publishDirectorCuepoints();
    }
    refresh();
    m_view.setFocused();
}

// The model is cleared first, because refresh() hides the field only once no rename is reported.
void PlaybackCuepointsLane::cancelRename()
{
    m_model.cancelRename();
    refresh();
}

// The titles depend on whether playback is ready and not on the cuepoint; Delete is offered either
// way.
QStringList PlaybackCuepointsLane::menuTitles(const QUuid&) const
{
    QStringList titles;
    if (m_view.isPlaybackReady())
        titles.append(QStringLiteral("Edit\u2026"));
    titles.append(QStringLiteral("Delete"));
    return titles;
}

void PlaybackCuepointsLane::triggerMenu(const QUuid& id, const QString& title)
{
    // Checked against the menu as it would be now: if playback stopped being ready while the menu
    // was open, Edit does nothing. Past the Delete branch, Edit is the only title left.
    if (!menuTitles(id).contains(title))
        return;
    if (title == QStringLiteral("Delete")) {
        m_view.deleteMarker(id);
        return;
    }
    if (const std::optional<NoteEvent> note = storedCuepoint(id))
        m_view.editMarker(*note);
}

void PlaybackCuepointsLane::contextMenuFor(const QUuid& id, const QPoint& globalPos)
{
    QMenu menu(this);
    // The ID and the title are copied into the action. The reference passed in belongs to a row,
    // which a refresh may replace while the menu is open.
    for (const QString& title : menuTitles(id))
        menu.addAction(plainButtonText(title), this, [this, id, title] { triggerMenu(id, title); });
    menu.exec(globalPos);
}

}  // namespace corvallet
