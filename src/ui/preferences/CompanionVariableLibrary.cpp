/*
 * Shows the manager's known variable IDs in a table and lets the user filter, add, remove and scan
 * for them. The widget keeps no ID list of its own: adding, removing and scanning change the
 * manager, and refresh() then rebuilds the rows from it. That rebuild runs on three of the
 * manager's signals, on filter edits and at the end of the constructor. The only state kept
 * between calls is m_rescanning, which holds from the start of a scan until both of its chained
 * callbacks have run.
 */
#include "ui/preferences/CompanionVariableLibrary.h"

#include "links/CompanionManager.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvallet {

QString CompanionVariableLibrary::normalizedID(const QString& text)
{
    // Outer blanks go first, or the two end tests would miss a pasted reference. "$(atem:pgm)" has
    // 11 characters, so mid(2, 8) leaves "atem:pgm". "$()" becomes an empty ID, which isValidID()
    // refuses.
    QString id = text.trimmed();
    if (id.startsWith(QStringLiteral("$(")) && id.endsWith(QLatin1Char(')')))
        id = id.mid(2, id.size() - 3);
    return id;
}

// Expects the result of normalizedID(). The Add button's enabled state and addTyped() both use
// this test, so the Return key and the button follow one rule.
bool CompanionVariableLibrary::isValidID(const QString& normalized)
{
    return !normalized.isEmpty() && normalized.contains(QLatin1Char(':'));
}

// With a null companion the widgets are still built, but no manager signal is connected and
// refresh() returns at once, so the table stays empty and the texts stay as set here.
CompanionVariableLibrary::CompanionVariableLibrary(CompanionManager* companion, OverlayTexts overlayTexts,
                                                   QWidget* parent)
    : QWidget(parent), m_companion(companion), m_overlayTexts(std::move(overlayTexts))
{
    setObjectName(QStringLiteral("companionVariables"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(PreferenceWidgets::label(QStringLiteral("\u2630 Variable Library"),
                                               Typography::font(Typography::TextStyle::Subheadline, Typography::Weight::Semibold),
                                               Palette::primary(), this));
    m_count = PreferenceWidgets::label(QString(), Typography::monospacedFont(11, Typography::Weight::Semibold),
                                       Palette::secondary(), this);
    m_count->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(255,255,255,20); border-radius: 7px; padding: 1px 6px; }"));
    header->addWidget(m_count);
    header->addStretch(1);
    m_rescanButton = new QPushButton(QStringLiteral("Scan"), this);
    m_rescanButton->setObjectName(QStringLiteral("rescanCompanionVariables"));
    m_rescanButton->setToolTip(QStringLiteral("Re-scan Companion variables"));
    header->addWidget(m_rescanButton);
    m_filter = new QLineEdit(this);
    m_filter->setPlaceholderText(QStringLiteral("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_filter->setFixedWidth(150);
    header->addWidget(m_filter);
    rows->addLayout(header);

    QLabel* tip = PreferenceWidgets::label(
        QStringLiteral("Tip: paste $(connection:variable) straight into any Custom Text widget. It resolves live, so "
                       "you don't need to add it here. This library is just for discovery and previewing values."),
        Typography::systemFont(11), Palette::secondary(), this);
    tip->setWordWrap(true);
    tip->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(59,110,246,26); border-radius: 8px; padding: 7px 10px; }"));
    rows->addWidget(tip);

    m_table = new QTreeWidget(this);
    m_table->setColumnCount(3);
    m_table->setHeaderLabels({QStringLiteral("Variable ID"), QStringLiteral("Value"), QStringLiteral("Last Changed")});
    m_table->setRootIsDecorated(false);
    m_table->setAlternatingRowColors(true);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setMinimumHeight(140);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    m_table->header()->setStretchLastSection(true);
    m_table->setColumnWidth(0, 240);
    m_table->setColumnWidth(1, 160);
    // "Last Changed" does not sort: a click on it puts the order back on the ID.
    connect(m_table->header(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder) {
        // Sorting by column 0 emits this signal again with column 0, which fails the test, so the
        // handler does not loop.
        if (column == 2)
            m_table->sortByColumn(0, Qt::AscendingOrder);
    });
    rows->addWidget(m_table, 1);
    m_empty = new QWidget(this);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 40, 0, 40);
    empty->setSpacing(8);
    for (QLabel* line : {PreferenceWidgets::label(QStringLiteral("No variables yet"), Typography::systemFont(12),
                                                  Palette::secondary(), m_empty),
                         PreferenceWidgets::label(QStringLiteral("Scan once connected, or paste a variable below."),
                                                  Typography::systemFont(11), Palette::secondary(), m_empty)}) {
        line->setAlignment(Qt::AlignHCenter);
        empty->addWidget(line);
    }
    // The table and this panel have the same stretch, and refresh() shows just one of them, so
    // whichever is visible takes the free height.
    rows->addWidget(m_empty, 1);

    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_addField = new QLineEdit(this);
    m_addField->setPlaceholderText(QStringLiteral("connection:variable  or  $(connection:variable)"));
    m_addField->setAccessibleName(QStringLiteral("Add variable"));
    m_addField->setFont(Typography::monospacedFont(11));
    m_addField->setMaximumWidth(320);
    addRow->addWidget(m_addField, 1);
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_addButton->setObjectName(QStringLiteral("addCompanionVariable"));
    addRow->addWidget(m_addButton);
    m_removeButton = new QPushButton(QStringLiteral("Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeCompanionVariables"));
    addRow->addWidget(m_removeButton);
    addRow->addStretch(1);
    m_renameNote = PreferenceWidgets::label(QStringLiteral("If you rename a connection in Companion, update its ID here to match."),
                                            Typography::systemFont(10), Palette::secondary(), this);
    addRow->addWidget(m_renameNote);
    rows->addLayout(addRow);

    connect(m_addButton, &QPushButton::clicked, this, &CompanionVariableLibrary::addTyped);
    // Return also arrives while the Add button is disabled, so addTyped() checks the ID again
    // itself.
    connect(m_addField, &QLineEdit::returnPressed, this, &CompanionVariableLibrary::addTyped);
    connect(m_addField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_addButton->setEnabled(isValidID(normalizedID(text))); });
    // An empty field has sent no textChanged yet, so the starting state is set by hand.
    m_addButton->setEnabled(false);
    connect(m_removeButton, &QPushButton::clicked, this, &CompanionVariableLibrary::removeChosen);
    connect(m_rescanButton, &QPushButton::clicked, this, &CompanionVariableLibrary::rescan);
    connect(m_filter, &QLineEdit::textChanged, this, &CompanionVariableLibrary::refresh);
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, [this] {
        const bool chosen = !m_table->selectedItems().isEmpty();
        m_removeButton->setEnabled(chosen);
        m_removeButton->setVisible(chosen);
    });
    if (m_companion) {
        connect(m_companion.data(), &CompanionManager::knownIDsChanged, this, &CompanionVariableLibrary::refresh);
        connect(m_companion.data(), &CompanionManager::valuesChanged, this, &CompanionVariableLibrary::refresh);
        connect(m_companion.data(), &CompanionManager::statusChanged, this, &CompanionVariableLibrary::refresh);
    }
    refresh();
}

QString CompanionVariableLibrary::countText() const
{
    return m_count->text();
}

bool CompanionVariableLibrary::showsEmptyState() const
{
    // isHidden() reads the panel's own flag, so the answer is right even while the window around
    // it is not shown; isVisible() would be false then.
    return !m_empty->isHidden();
}

// refresh() creates no row for an ID the filter rejects, so such IDs are missing here too.
QStringList CompanionVariableLibrary::shownIDs() const
{
    QStringList ids;
    for (int i = 0; i < m_table->topLevelItemCount(); ++i)
        ids.append(m_table->topLevelItem(i)->text(0));
    return ids;
}

void CompanionVariableLibrary::refresh()
{
    if (!m_companion)
        return;
    // clear() deletes the items, so the selection is carried over by ID. A chosen ID that the new
    // filter leaves out loses its selection, which keeps Remove limited to rows the user can see.
    QSet<QString> chosen;
    for (const QTreeWidgetItem* item : m_table->selectedItems())
        chosen.insert(item->text(0));
    // With sorting on, rows could move while their texts are being set. Turning it on again after
    // the loop sorts once, by the column and order the header still holds.
    m_table->setSortingEnabled(false);
    m_table->clear();
    const auto& values = m_companion->values();
    const auto& changed = m_companion->lastChanged();
    const QString filter = m_filter->text().toLower();
    QColor grey = Palette::secondary();
    grey.setAlphaF(0.4f);
    for (const QString& id : m_companion->knownIDs()) {
        // Kept apart from the text, so a variable whose value is empty still counts as having one
        // and does not get the dash.
        const bool hasValue = values.contains(id);
        const QString value = hasValue ? values.value(id) : QStringLiteral("\u2014");
        // A row stays when its ID or its value contains the filter, in either case: "PGM" finds
        // "atem:pgm". As values are searched too, a row can come or go when a value changes.
        if (!filter.isEmpty() && !id.toLower().contains(filter) && !value.toLower().contains(filter))
            continue;
        auto* item = new QTreeWidgetItem(m_table);
        item->setText(0, id);
        item->setText(1, value);
        item->setData(1, Qt::ToolTipRole, plainToolTip(value));
        item->setForeground(1, hasValue ? Palette::accentBlue() : Palette::secondary());
        item->setForeground(0, Palette::primary());
        item->setIcon(0, QIcon());
        // The item delegate paints a colour in this role as a small square. setIcon() writes the
        // same role, so this line has to come after it.
        item->setData(0, Qt::DecorationRole, hasValue ? Palette::green() : grey);
        // An ID with no recorded change gives an invalid time, shown as a dash.
        const QDateTime when = changed.value(id);
        item->setText(2, when.isValid() ? when.toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("\u2014"));
        item->setFont(0, Typography::monospacedFont(11));
        item->setFont(1, Typography::monospacedFont(11));
        item->setSelected(chosen.contains(id));
    }
    m_table->setSortingEnabled(true);
    // Judged by the manager's list, not by the rows: a filter that matches nothing leaves an empty
    // table, not the "No variables yet" text. The count follows the same list, so 12 known IDs
    // with 3 matching still show 12.
    const bool known = !m_companion->knownIDs().isEmpty();
    m_table->setVisible(known);
    m_empty->setVisible(!known);
    m_renameNote->setVisible(known);
    m_count->setText(QString::number(m_companion->knownIDs().size()));
    // Set here as well as in the selection handler, so that Remove starts hidden before any
    // selection signal has come.
    const bool chosenAny = !m_table->selectedItems().isEmpty();
    m_removeButton->setEnabled(chosenAny);
    m_removeButton->setVisible(chosenAny);
    m_rescanButton->setText(m_rescanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("\u21BB Scan"));
    m_rescanButton->setEnabled(m_companion->isConnected() && !m_rescanning);
}

void CompanionVariableLibrary::addTyped()
{
    if (!m_companion)
        return;
    const QString id = normalizedID(m_addField->text());
    // Refused text stays in the field, where it can be corrected.
    if (!isValidID(id))
        return;
    m_companion->addKnownID(id);
    // The new value shows at once when Companion is there, else at the next poll.
    if (m_companion->isConnected())
        m_companion->refreshWantedValues();
    // Clearing sends textChanged, which disables the Add button again.
    m_addField->clear();
    refresh();
}

void CompanionVariableLibrary::removeChosen()
{
    if (!m_companion)
        return;
    QSet<QString> chosen;
    for (const QTreeWidgetItem* item : m_table->selectedItems())
        chosen.insert(item->text(0));
    if (chosen.isEmpty())
        return;
    // Built from the manager's full list, so IDs hidden by the filter survive. With a:1, a:2 and
    // b:1 known, the filter "a" and a:1 chosen, a:2 and b:1 are kept.
    QStringList kept;
    for (const QString& id : m_companion->knownIDs())
        if (!chosen.contains(id))
            kept.append(id);
    m_table->clearSelection();
    m_companion->setKnownIDs(kept);
}

void CompanionVariableLibrary::rescan()
{
    if (!m_companion || !m_companion->isConnected() || m_rescanning)
        return;
    // Set before refresh(), which reads it to disable the button and show the scanning text.
    m_rescanning = true;
    refresh();
    // An empty function tests false, so a library built without overlay texts goes straight to
    // discovery.
    if (m_overlayTexts)
        m_companion->registerReferences(m_overlayTexts());
    // The callbacks may run after either object is gone, so they hold guarded pointers and not
    // "this". The outer one checks the manager alone: the values are still fetched if this widget
    // was closed during the scan.
    const QPointer<CompanionVariableLibrary> self(this);
    const QPointer<CompanionManager> companion(m_companion);
    m_companion->discoverVariables([self, companion] {
        if (!companion)
            return;
        companion->refreshWantedValues([self] {
            if (!self)
                return;
            // Cleared after the values have been fetched, not after discovery, so rescan() turns
            // away further calls through both steps.
            self->m_rescanning = false;
            self->refresh();
        });
    });
}

}  // namespace corvallet
