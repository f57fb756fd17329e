/*
 * Shows the overlay layout library as a list of presets and a list of the selected preset's
 * widgets, and turns clicks into edits. The application state owns the library: an edit is handed
 * to it, and its change signal leads to refresh(), which brings the lists and buttons up to date.
 * A flag held during refresh() keeps the lists' own signals from being taken for user edits.
 * Import and export answer later through callbacks, which check that the view still exists.
 * Embedded in the editor, the view swaps most buttons for a menu on each preset's row.
 */
#include "ui/overlaylayouts/OverlayLayoutsView.h"
#include "ui/kit/PlainLabel.h"

#include "appstate/AppState.h"
#include "overlays/OverlayPresetFile.h"
#include "ui/kit/AlertPresenter.h"
#include "ui/kit/FadeIn.h"
#include "ui/kit/FilePanels.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/overlaylayouts/OverlayLayoutFiles.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvallet {

namespace {

// The dialogs used when the caller supplies none. Each returns nullopt when the user backs out,
// which the callers take as "do nothing".
OverlayLayoutsView::Choosers overlayLayoutsSystemChoosers()
{
    OverlayLayoutsView::Choosers choosers;
    choosers.importFile = [](QWidget* parent) -> std::optional<QString> {
        FilePanels::OpenOptions options;
        options.title = QStringLiteral("Import Layout");
        options.message = QStringLiteral("Import custom layout presets.");
        // Both extensions can be opened, while the export panel further down offers the first
        // alone.
        options.allowedExtensions = {QStringLiteral("qvlayout"), QStringLiteral("plimlayout")};
        const FilePanels::OpenResult chosen = FilePanels::shared().runOpenPanel(options, parent);
        if (!chosen || chosen->isEmpty())
            return std::nullopt;
        return chosen->first();
    };
    choosers.exportFile = [](QWidget* parent, const QString& proposed) -> std::optional<QString> {
        FilePanels::SaveOptions options;
        options.title = QStringLiteral("Export Layout");
        options.message = QStringLiteral("Export custom layout presets.");
        options.suggestedName = proposed;
        options.allowedExtensions = {QStringLiteral("qvlayout")};
        const FilePanels::SaveResult chosen = FilePanels::shared().runSavePanel(options, parent);
        if (!chosen)
            return std::nullopt;
        return FilePanels::withRequiredExtension(*chosen, options.allowedExtensions);
    };
    choosers.presetName = [](QWidget* parent, const QString& current) -> std::optional<QString> {
        AlertDialog::Spec spec;
        spec.style = AlertDialog::Style::informational;
        spec.messageText = QStringLiteral("Rename Layout");
        spec.informativeText = QStringLiteral("Enter a new preset name.");
        spec.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
        spec.hasTextField = true;
        spec.textFieldText = current;
        // The name is worked out once, so that opened() and closed() report the same dialog, one
        // just before the modal run and one right after it.
        const QString name = DialogTracker::alertDialogName(spec.messageText);
        DialogTracker::shared().opened(name);
        const AlertDialog::Result result = AlertPresenter::shared().runModal(spec, parent);
        DialogTracker::shared().closed(name);
        // The first button is Rename, by the order of the list above. Any other way out counts as
        // cancelling, and the typed text is dropped.
        if (result.response != AlertDialog::firstButton)
            return std::nullopt;
        return result.text;
    };
    return choosers;
}

// The object name is more than a label: button() finds the button by it later.
QPushButton* overlayLayoutsButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

OverlayLayoutsView::OverlayLayoutsView(AppState& state, Choosers choosers, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_choosers(std::move(choosers))
    , m_files(std::make_unique<OverlayLayoutFiles>(state))
{
    // Each chooser left empty is filled on its own, so a caller may replace just one. After this,
    // all three can be called without a check.
    const Choosers system = overlayLayoutsSystemChoosers();
    if (!m_choosers.importFile)
        m_choosers.importFile = system.importFile;
    if (!m_choosers.exportFile)
        m_choosers.exportFile = system.exportFile;
    if (!m_choosers.presetName)
        m_choosers.presetName = system.presetName;

    setObjectName(QStringLiteral("overlayLayoutsView"));
    auto* layout = new QVBoxLayout(this);
    auto* lists = new QHBoxLayout;
    m_presets = new QListWidget(this);
    m_presets->setObjectName(QStringLiteral("overlayLayoutPresets"));
    m_widgets = new QListWidget(this);
    m_widgets->setObjectName(QStringLiteral("overlayLayoutWidgets"));
    lists->addWidget(m_presets, 1);
    lists->addWidget(m_widgets, 1);
    layout->addLayout(lists, 1);

    auto* buttons = new QHBoxLayout;
    // The object names have to match those used in refresh() and setEmbedded(), which use what
    // button() finds without testing it for null. The order here is the order on screen.
    const struct {
        const char* name;
        const char* text;
        void (OverlayLayoutsView::*action)();
    } actions[] = {
        {"overlayLayoutNew", "New", &OverlayLayoutsView::addPreset},
        {"overlayLayoutDuplicate", "Duplicate", &OverlayLayoutsView::duplicateSelected},
        {"overlayLayoutRename", "Rename…", &OverlayLayoutsView::renameSelected},
        {"overlayLayoutDelete", "Delete", &OverlayLayoutsView::deleteSelected},
        {"overlayLayoutImport", "Import…", &OverlayLayoutsView::importPreset},
        {"overlayLayoutExport", "Export…", &OverlayLayoutsView::exportPreset},
        {"overlayLayoutReset", "Reset", &OverlayLayoutsView::resetLayouts},
    };
    for (const auto& entry : actions) {
        // The object names are plain ASCII, but some texts hold an ellipsis and must be read as
        // UTF-8.
        QPushButton* button = overlayLayoutsButton(QString::fromLatin1(entry.name), QString::fromUtf8(entry.text), this);
        connect(button, &QPushButton::clicked, this, entry.action);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    m_status = new PlainLabel(this);
    m_status->setObjectName(QStringLiteral("overlayLayoutStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    // Clearing and refilling the list also changes its current row. Without the flag, refresh()
    // would write those passing rows back to the state as selections.
    connect(m_presets, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!m_refreshing)
            selectRow(row);
    });
    // itemChanged is sent for any change to an item's data, not just its tick, so the handler
    // reads the tick as it now stands and passes that on.
    connect(m_widgets, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_refreshing)
            setWidgetShown(m_widgets->row(item), item->checkState() == Qt::Checked);
    });
    connect(&m_state, &AppState::overlayLayoutLibraryChanged, this, &OverlayLayoutsView::refresh);
    // Comes last, as refresh() fills both lists and looks up buttons that must exist by then.
    refresh();
}

OverlayLayoutsView::~OverlayLayoutsView() = default;

// Searches all descendants and gives null for an unknown name. Buttons hidden by the embedded mode
// are still found.
QPushButton* OverlayLayoutsView::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

// With nothing selected the built-in default is exported, so there is always a preset to write.
OverlayLayoutPreset OverlayLayoutsView::presetToExport(const OverlayLayoutLibrary& library)
{
    return library.selectedPreset().value_or(OverlayLayoutPreset::builtInDefault());
}

void OverlayLayoutsView::refresh()
{
    // Raised before either list is touched and lowered only at the very end, so it covers every
    // signal sent in between.
    m_refreshing = true;
    const OverlayLayoutLibrary library = m_state.overlayLayoutLibrary();
    // The rows stay as they are while the presets' names, order and the
    // selection do not change (a widget's edit): a menu or a focus on them
    // survives, and a slider tick costs no rows.
    QList<QStringList> shown;
    // One entry per preset with its id, name and built-in mark, in order. Moving a widget changes
    // none of these, so the comparison below finds them equal and the preset rows are kept.
    for (const OverlayLayoutPreset& preset : library.presets)
        shown.append({preset.id.toString(), preset.name, preset.isDefault ? QStringLiteral("1") : QString()});
    // A last entry holds the selected id and the display mode. Switching modes therefore rebuilds
    // the rows even when the library is unchanged.
    shown.append({library.selectedPresetID.toString(),
                  m_embedded ? QStringLiteral("embedded") : QString()});
    if (shown != m_shownPresets) {
        m_shownPresets = shown;
        // Where each preset's row showed, for the rows to glide from there.
        QHash<QUuid, int> shownTops;
        // Read before clear(), which removes the rows along with their positions. Only embedded
        // rows have a view, so in the plain mode the table stays empty and nothing glides.
        for (int row = 0; m_embedded && row < m_presets->count(); ++row) {
            QListWidgetItem* item = m_presets->item(row);
            if (m_presets->itemWidget(item))
                shownTops.insert(item->data(Qt::UserRole).toUuid(), m_presets->visualItemRect(item).top());
        }
        m_presets->clear();
        for (const OverlayLayoutPreset& preset : library.presets) {
            auto* item = new QListWidgetItem(preset.isDefault ? preset.name + QStringLiteral(" (built in)") : preset.name);
            // The id ties a row to its preset across rebuilds, as names may change and rows may
            // move.
            item->setData(Qt::UserRole, preset.id);
            // The locked default carries a yellow star, the others a stack.
            item->setIcon(preset.isDefault
                              ? SymbolIcon::icon(QStringLiteral("star.fill"), QColor(255, 204, 0))
                              : SymbolIcon::icon(QStringLiteral("square.stack.3d.up"), palette().color(QPalette::PlaceholderText)));
            m_presets->addItem(item);
        }
        // Done after all rows are in, because a row can only be made current once it exists.
        m_presets->setCurrentRow(library.selectedPresetIndex());
        if (m_embedded) {
            for (int row = 0; row < library.presets.size(); ++row) {
                QListWidgetItem* item = m_presets->item(row);
                // The row view draws the symbol and the name; the list draws
                // neither (a selected item's text would show in the
                // highlight colour under the row view's own).
                item->setData(Qt::AccessibleTextRole, item->text());
                // Emptied only after the accessible text has taken it over, so assistive tools can
                // still read the preset's name.
                item->setText(QString());
                item->setIcon(QIcon());
                QWidget* rowView = makePresetRow(library.presets.at(row), row == library.selectedPresetIndex());
                // The emptied item can no longer size itself by its text, so the row takes the
                // size its view asks for.
                item->setSizeHint(rowView->sizeHint());
                m_presets->setItemWidget(item, rowView);
            }
            glidePresetRows(shownTops);
        }
    }
    // Unlike the presets, this list is rebuilt at every refresh, because widget edits are just
    // what it shows.
    m_widgets->clear();
    const std::optional<OverlayLayoutPreset> selected = library.selectedPreset();
    if (selected) {
        // Rows follow the order of the preset's widgets, and setWidgetShown() uses the row as an
        // index into them.
        for (const OverlayWidgetConfig& widget : selected->widgets) {
            auto* item = new QListWidgetItem(overlayWidgetKindDisplayName(widget.kind));
            item->setData(Qt::UserRole, widget.id);
            // The built-in layout is read-only.
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (!selected->isDefault)
                flags |= Qt::ItemIsUserCheckable;
            // Without the checkable flag the tick is still drawn, but the user cannot change it.
            item->setFlags(flags);
            // Set before the item joins the list, so the list sends no itemChanged for it.
            item->setCheckState(widget.isVisible ? Qt::Checked : Qt::Unchecked);
            m_widgets->addItem(item);
        }
    }
    // For the built-in layout both Rename and Delete are off. For an editable one Rename is on,
    // and Delete is on only if another preset would remain.
    const bool editable = selected && !selected->isDefault;
    button(QStringLiteral("overlayLayoutRename"))->setEnabled(editable);
    button(QStringLiteral("overlayLayoutDelete"))->setEnabled(editable && library.presets.size() > 1);
    button(QStringLiteral("overlayLayoutDuplicate"))->setEnabled(selected.has_value());
    m_refreshing = false;
}

void OverlayLayoutsView::glidePresetRows(const QHash<QUuid, int>& shownTops)
{
    // The first fill shows at once; after that a new preset's row fades in
    // and every row the change moved glides from where it showed.
    const Motion::Animation animation = presetListAnimation();
    // Without earlier positions or any time to animate, the rows simply stand where the rebuild
    // put them.
    if (shownTops.isEmpty() || Motion::durationMs(animation) <= 0 || Motion::reduceMotion())
        return;
    // The list lays out its items lazily, so without this the new positions read below could be
    // out of date.
    m_presets->doItemsLayout();
    for (int row = 0; row < m_presets->count(); ++row) {
        QListWidgetItem* item = m_presets->item(row);
        // Every row has a view here, because refresh() calls this only after giving each item one.
        QWidget* rowView = m_presets->itemWidget(item);
        // An id without an earlier position is a new preset. A row that was at 60 and is now at 30
        // gets a shift of 30, so it starts 30 points lower, where it was, and moves up. A shift of
        // 0 needs no animation.
        const auto before = shownTops.constFind(item->data(Qt::UserRole).toUuid());
        if (before == shownTops.cend())
            fadeIn(*rowView, animation);
        else if (const int shift = *before - m_presets->visualItemRect(item).top(); shift != 0)
            fadeIn(*rowView, animation, QPoint(0, shift), 1.0);
    }
}

void OverlayLayoutsView::selectRow(int row)
{
    OverlayLayoutLibrary library = m_state.overlayLayoutLibrary();
    // The list reports row -1 when it has no current row. Picking the row already selected is left
    // out as well, which spares the state a change that changes nothing.
    if (row < 0 || row >= library.presets.size() || library.selectedPresetIndex() == row)
        return;
    // The whole library is copied, altered and handed back. The selection is kept as an id, so it
    // holds when presets change places.
    library.selectedPresetID = library.presets.at(row).id;
    m_state.setOverlayLayoutLibrary(library);
}

void OverlayLayoutsView::setWidgetShown(int row, bool shown)
{
    const std::optional<OverlayLayoutPreset> selected = m_state.overlayLayoutLibrary().selectedPreset();
    // The row comes from the list while the preset is fetched anew, so the index is checked
    // against the widgets it has now.
    if (!selected || row < 0 || row >= selected->widgets.size())
        return;
    m_state.setOverlayWidgetVisible(selected->widgets.at(row).id, shown);
}

void OverlayLayoutsView::markChanged()
{
    // The hook is optional, and without one an edit goes unannounced here.
    if (m_markChanged)
        m_markChanged();
}

void OverlayLayoutsView::setEmbedded(bool embedded)
{
    m_embedded = embedded;
    m_widgets->setVisible(!embedded);
    // New is not on this list, so it stays visible in both modes. The others are hidden rather
    // than removed, as refresh() goes on setting whether some of them are enabled.
    for (const char* name : {"overlayLayoutImport", "overlayLayoutExport", "overlayLayoutReset", "overlayLayoutDuplicate",
                             "overlayLayoutRename", "overlayLayoutDelete"})
        button(QString::fromLatin1(name))->setVisible(!embedded);
    // The editor's rows carry their own menus and draw their own selection.
    m_presets->setSpacing(embedded ? 3 : 0);
    m_presets->setFrameShape(embedded ? QFrame::NoFrame : QFrame::StyledPanel);
    // The row views paint the selection themselves, so the list's own highlight is made
    // transparent to keep it from showing behind them.
    m_presets->setStyleSheet(embedded ? QStringLiteral("QListWidget { background: transparent; }"
                                                       "QListWidget::item:selected { background: transparent; }")
                                      : QString());
    // m_embedded is part of what refresh() compares, so a change of mode rebuilds the preset rows
    // with or without their views.
    refresh();
}

// The row is created without a parent. refresh() hands it to setItemWidget(), and from then on the
// list owns it.
QWidget* OverlayLayoutsView::makePresetRow(const OverlayLayoutPreset& preset, bool selected)
{
    // Symbol, name cut in the middle, the accent dot of the selected preset
    // and the preset's own "…" menu, on the accent at 16 % when selected.
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("overlayLayoutPresetRow"));
    row->setAttribute(Qt::WA_StyledBackground, true);
    QColor fill = Palette::accent();
    fill.setAlphaF(0.16f);
    // The rule names the row's object, so its labels and button do not take the fill as well. The
    // colour is written with its alpha, since the plain form would lose the transparency.
    row->setStyleSheet(selected ? QStringLiteral("#overlayLayoutPresetRow { background: %1; border-radius: 6px; }")
                                      .arg(fill.name(QColor::HexArgb))
                                : QStringLiteral("#overlayLayoutPresetRow { background: transparent; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 7, 4, 7);
    layout->setSpacing(8);
    auto* symbol = new PlainLabel(row);
    symbol->setPixmap((preset.isDefault ? SymbolIcon::icon(QStringLiteral("star.fill"), QColor(255, 204, 0))
                                        : SymbolIcon::icon(QStringLiteral("square.stack.3d.up"),
                                                           palette().color(QPalette::PlaceholderText)))
                          .pixmap(11, 11));
    layout->addWidget(symbol);
    auto* name = new PlainLabel(row);
    name->setObjectName(QStringLiteral("overlayLayoutPresetName"));
    QFont font = name->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    name->setFont(font);
    // Measured with the very font the label uses: a name wider than 150 pixels loses its middle,
    // keeping both ends readable, and the tooltip carries it in full.
    name->setText(QFontMetrics(font).elidedText(preset.name, Qt::ElideMiddle, 150));
    name->setToolTip(plainToolTip(preset.name));
    layout->addWidget(name);
    layout->addStretch(1);
    auto* dot = new QWidget(row);
    dot->setObjectName(QStringLiteral("overlayLayoutSelectionDot"));
    dot->setFixedSize(6, 6);
    // A radius of half the fixed side of 6 makes the square a circle.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 3px;").arg(Palette::accent().name()));
    // The dot exists in every row and is only hidden in unselected ones, so rowSelectionDot()
    // finds it in either case.
    dot->setVisible(selected);
    layout->addWidget(dot);
    auto* more = new QToolButton(row);
    more->setObjectName(QStringLiteral("overlayLayoutRowMenu"));
    more->setText(QStringLiteral("\u2026"));
    more->setAutoRaise(true);
    more->setFixedSize(18, 18);
    more->setPopupMode(QToolButton::InstantPopup);
    // As a child of the button, the menu goes when the row does.
    auto* menu = new QMenu(more);
    more->setMenu(menu);
    // The id is kept rather than the preset or its row number, both of which may be out of date by
    // the time the menu opens. The entries are built at that moment from the library as it then
    // is.
    const QUuid id = preset.id;
    connect(menu, &QMenu::aboutToShow, this, [this, menu, id] { fillPresetMenu(menu, id); });
    layout->addWidget(more);
    return row;
}

// Null when there is no such row, and also outside the embedded mode, where rows have no view to
// search.
QToolButton* OverlayLayoutsView::rowMenuButton(int row) const
{
    QWidget* view = m_presets->item(row) ? m_presets->itemWidget(m_presets->item(row)) : nullptr;
    return view ? view->findChild<QToolButton*>(QStringLiteral("overlayLayoutRowMenu")) : nullptr;
}

// Null under the same conditions as rowMenuButton(). Whether the preset is selected shows in the
// dot's visibility, not in its being found.
QWidget* OverlayLayoutsView::rowSelectionDot(int row) const
{
    QWidget* view = m_presets->item(row) ? m_presets->itemWidget(m_presets->item(row)) : nullptr;
    return view ? view->findChild<QWidget*>(QStringLiteral("overlayLayoutSelectionDot")) : nullptr;
}

void OverlayLayoutsView::fillPresetMenu(QMenu* menu, const QUuid& id)
{
    // The menu is filled each time it opens, so the old entries must go first or they would pile
    // up.
    menu->clear();
    const OverlayLayoutLibrary library = m_state.overlayLayoutLibrary();
    const auto preset = std::find_if(library.presets.cbegin(), library.presets.cend(),
                                     [&id](const OverlayLayoutPreset& p) { return p.id == id; });
    // A preset that has left the library since its row was made gets an empty menu.
    if (preset == library.presets.cend())
        return;
    // The handlers copy the id, because the parameter is a reference that ends with this call,
    // well before an entry is chosen.
    connect(menu->addAction(QStringLiteral("Duplicate")), &QAction::triggered, this, [this, id] { duplicatePreset(id); });
    QAction* rename = menu->addAction(QStringLiteral("Rename\u2026"));
    // The built-in layout shows Rename greyed out but has no Delete entry at all.
    rename->setEnabled(!preset->isDefault);
    connect(rename, &QAction::triggered, this, [this, id] { renamePreset(id); });
    if (!preset->isDefault)
        connect(menu->addAction(QStringLiteral("Delete")), &QAction::triggered, this, [this, id] { deletePreset(id); });
}

// Answers for the selected preset; if the library gives no valid index for it, the list is empty.
QStringList OverlayLayoutsView::presetMenuItems()
{
    return presetMenuItems(m_state.overlayLayoutLibrary().selectedPresetIndex());
}

QStringList OverlayLayoutsView::presetMenuItems(int row)
{
    const OverlayLayoutLibrary library = m_state.overlayLayoutLibrary();
    if (row < 0 || row >= library.presets.size())
        return {};
    // A temporary menu that is never shown, filled by the function the real ones use, so the list
    // matches what a user would see. The built-in layout gives "Duplicate" and "Rename…
    // (disabled)".
    QMenu menu;
    fillPresetMenu(&menu, library.presets.at(row).id);
    QStringList items;
    for (QAction* action : menu.actions())
        items.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)")));
    return items;
}

void OverlayLayoutsView::addPreset()
{
    // With the locked default in use, "new" is an editable copy of it.
    const std::optional<OverlayLayoutPreset> selected = m_state.overlayLayoutLibrary().selectedPreset();
    // With nothing selected, an empty start under the fixed name is asked for, just as with an
    // editable preset selected.
    if (selected && selected->isDefault)
        m_state.duplicateOverlayPreset(selected->id);
    else
        m_state.addOverlayPreset(QStringLiteral("New Layout"));
    markChanged();
}

// The buttons act on the selection and the row menus on their own preset. Both end in the same
// functions taking an id, so the two ways cannot drift apart. With no selection nothing happens.
void OverlayLayoutsView::duplicateSelected()
{
    if (const std::optional<OverlayLayoutPreset> selected = m_state.overlayLayoutLibrary().selectedPreset())
        duplicatePreset(selected->id);
}

void OverlayLayoutsView::renameSelected()
{
    if (const std::optional<OverlayLayoutPreset> selected = m_state.overlayLayoutLibrary().selectedPreset())
        renamePreset(selected->id);
}

void OverlayLayoutsView::deleteSelected()
{
    if (const std::optional<OverlayLayoutPreset> selected = m_state.overlayLayoutLibrary().selectedPreset())
        deletePreset(selected->id);
}

void OverlayLayoutsView::duplicatePreset(const QUuid& id)
{
    m_state.duplicateOverlayPreset(id);
    markChanged();
}

void OverlayLayoutsView::renamePreset(const QUuid& id)
{
    // This copy lives until the function returns, so the preset found in it stays valid while the
    // dialog is open, even if the state's library changes meanwhile.
    const OverlayLayoutLibrary library = m_state.overlayLayoutLibrary();
    const auto preset = std::find_if(library.presets.cbegin(), library.presets.cend(),
                                     [&id](const OverlayLayoutPreset& p) { return p.id == id; });
    // Checked again here, whatever the button or menu showed, because the built-in layout must
    // keep its name.
    if (preset == library.presets.cend() || preset->isDefault)
        return;
    if (const std::optional<QString> name = m_choosers.presetName(this, preset->name)) {
        // Blanks around the name are dropped, so " Stage " becomes "Stage". Cancelling skips this
        // block, and nothing is marked as changed.
        m_state.renameOverlayPreset(id, name->trimmed());
        markChanged();
    }
}

void OverlayLayoutsView::deletePreset(const QUuid& id)
{
    m_state.deleteOverlayPreset(id);
    markChanged();
}

void OverlayLayoutsView::resetLayouts()
{
    m_state.resetOverlayLayouts();
    markChanged();
}

void OverlayLayoutsView::finishFileOperation(bool succeeded, const QString& text)
{
    // The text is set before the signal goes out, so a listener that looks at the status line
    // finds the new result there.
    m_status->setText(text);
    emit fileOperationFinished(succeeded);
}

void OverlayLayoutsView::importPreset()
{
    const std::optional<QString> path = m_choosers.importFile(this);
    // Cancelling the panel is not a failure: the status line keeps its text and no signal is sent.
    if (!path)
        return;
    // The answer arrives after this function has returned, when the view may have been closed. The
    // import itself does not depend on the view, as the preset is added to the state's library
    // before this callback runs.
    QPointer<OverlayLayoutsView> self(this);
    const QString file = *path;
    m_files->importFrom(file, [self, file](const Expected<OverlayLayoutPreset>& preset) {
        if (!self)
            return;
        if (!preset) {
            self->finishFileOperation(false, QStringLiteral("Import failed: ") + preset.error().message);
            return;
        }
        // The library already holds the preset at this point, and the list has its new row through
        // the change signal, so only the mark and the message are left to do.
        self->markChanged();
        self->finishFileOperation(true, QStringLiteral("Imported layouts from ") + QFileInfo(file).fileName());
    });
}

void OverlayLayoutsView::exportPreset()
{
    // The preset is copied before the panel opens, so the file holds the layout as it was when
    // Export was chosen, even if it is edited while the panel is up.
    const OverlayLayoutPreset preset = presetToExport(m_state.overlayLayoutLibrary());
    // Named after the show, not the preset.
    const std::optional<QString> path = m_choosers.exportFile(this, OverlayPresetFile::proposedFileName(m_state.showName()));
    if (!path)
        return;
    // Guards the later answer as in importPreset().
    QPointer<OverlayLayoutsView> self(this);
    const QString file = *path;
    m_files->exportTo(preset, file, [self, file](const Expected<void>& written) {
        if (!self)
            return;
        if (written) {
            self->finishFileOperation(true, QStringLiteral("Exported layouts to ") + QFileInfo(file).fileName());
            return;
        }
        // Said aloud as well as in the status line: the user must not believe
        // the file was saved.
        const QString text = QStringLiteral("Export failed: ") + written.error().message;
        // Reported before the alert opens, so the status line and the signal do not wait for the
        // user to dismiss it.
        self->finishFileOperation(false, text);
        DialogTracker::shared().runModalAlert(
            {text, QString(), DialogTracker::ModalAlert::Style::warning, {QStringLiteral("OK")}});
    });
}

OverlayLayoutsView* makeOverlayLayoutsView(AppState& state, QWidget* parent)
{
    // The empty choosers mean the system dialogs for all three. The parent owns the view, and
    // without a parent the caller has to delete it.
    auto* view = new OverlayLayoutsView(state, {}, parent);
    view->setWindowTitle(QStringLiteral("Overlay Layouts"));
    return view;
}

}  // namespace corvallet
