#include "ui/preferences/CompanionVariableLibrary.h"

#include "links/CompanionManager.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace corvallet {

CompanionVariableLibrary::CompanionVariableLibrary(CompanionManager* companion, OverlayTexts overlayTexts,
                                                   QWidget* parent)
    : QWidget(parent), m_companion(companion), m_overlayTexts(std::move(overlayTexts))
{
    setObjectName(QStringLiteral("companionVariables"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);

    m_table = new QTreeWidget(this);
    m_table->setColumnCount(3);
    m_table->setHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Value"), QStringLiteral("Last change")});
    m_table->setRootIsDecorated(false);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setMinimumHeight(140);
    m_table->header()->setStretchLastSection(true);
    rows->addWidget(m_table);

    auto* addRow = new QHBoxLayout;
    m_addField = new QLineEdit(this);
    m_addField->setPlaceholderText(QStringLiteral("connection:variable"));
    m_addField->setAccessibleName(QStringLiteral("Add variable"));
    addRow->addWidget(m_addField, 1);
    m_addButton = new QPushButton(QStringLiteral("Add"), this);
    m_addButton->setObjectName(QStringLiteral("addCompanionVariable"));
    addRow->addWidget(m_addButton);
    m_removeButton = new QPushButton(QStringLiteral("Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeCompanionVariables"));
    addRow->addWidget(m_removeButton);
    m_rescanButton = new QPushButton(QStringLiteral("Re-scan"), this);
    m_rescanButton->setObjectName(QStringLiteral("rescanCompanionVariables"));
    addRow->addWidget(m_rescanButton);
    rows->addLayout(addRow);

    connect(m_addButton, &QPushButton::clicked, this, &CompanionVariableLibrary::addTyped);
    connect(m_addField, &QLineEdit::returnPressed, this, &CompanionVariableLibrary::addTyped);
    connect(m_removeButton, &QPushButton::clicked, this, &CompanionVariableLibrary::removeChosen);
    connect(m_rescanButton, &QPushButton::clicked, this, &CompanionVariableLibrary::rescan);
    connect(m_table, &QTreeWidget::itemSelectionChanged, this,
            [this] { m_removeButton->setEnabled(!m_table->selectedItems().isEmpty()); });
    if (m_companion) {
        connect(m_companion.data(), &CompanionManager::knownIDsChanged, this, &CompanionVariableLibrary::refresh);
        connect(m_companion.data(), &CompanionManager::valuesChanged, this, &CompanionVariableLibrary::refresh);
        connect(m_companion.data(), &CompanionManager::statusChanged, this, &CompanionVariableLibrary::refresh);
    }
    refresh();
}

void CompanionVariableLibrary::refresh()
{
    if (!m_companion)
        return;
    QSet<QString> chosen;
    for (const QTreeWidgetItem* item : m_table->selectedItems())
        chosen.insert(item->text(0));
    m_table->clear();
    const auto& values = m_companion->values();
    const auto& changed = m_companion->lastChanged();
    for (const QString& id : m_companion->knownIDs()) {
        auto* item = new QTreeWidgetItem(m_table);
        item->setText(0, id);
        item->setText(1, values.value(id));
        const QDateTime when = changed.value(id);
        item->setText(2, when.isValid() ? when.toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QString());
        item->setSelected(chosen.contains(id));
    }
    m_removeButton->setEnabled(!m_table->selectedItems().isEmpty());
    m_rescanButton->setEnabled(m_companion->enabled() && !m_rescanning);
}

void CompanionVariableLibrary::addTyped()
{
    if (!m_companion)
        return;
    const QString text = m_addField->text();
    if (text.trimmed().isEmpty())
        return;
    m_companion->addKnownID(text);
    m_addField->clear();
    m_companion->refreshWantedValues();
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
    QStringList kept;
    for (const QString& id : m_companion->knownIDs())
        if (!chosen.contains(id))
            kept.append(id);
    m_table->clearSelection();
    m_companion->setKnownIDs(kept);
}

void CompanionVariableLibrary::rescan()
{
    if (!m_companion || !m_companion->enabled() || m_rescanning)
        return;
    m_rescanning = true;
    refresh();
    if (m_overlayTexts)
        m_companion->registerReferences(m_overlayTexts());
    const QPointer<CompanionVariableLibrary> self(this);
    const QPointer<CompanionManager> companion(m_companion);
    m_companion->discoverVariables([self, companion] {
        if (!companion)
            return;
        companion->refreshWantedValues([self] {
            if (!self)
                return;
            self->m_rescanning = false;
            self->refresh();
        });
    });
}

}  // namespace corvallet
