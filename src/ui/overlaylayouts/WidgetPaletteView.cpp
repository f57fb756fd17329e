/*
 * Lists the widget kinds of one category as buttons and reports a click through the m_choose
 * callback, without changing the preset itself. A category chip leads to setCategory() and a new
 * preset or lock state to refresh(); both end in rebuild(), which works from m_category, m_active
 * and m_locked. The buttons are made again only when the kinds or the placed kinds differ from
 * those last shown.
 */
#include "ui/overlaylayouts/WidgetPaletteView.h"

#include "ui/kit/FlowLayout.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/overlaylayouts/InspectorRows.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvallet {

WidgetPaletteView::WidgetPaletteView(std::function<void(OverlayWidgetKind, bool)> choose, QWidget* parent)
    : QWidget(parent), m_choose(std::move(choose))
{
    setObjectName(QStringLiteral("widgetPalette"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new PlainLabel(QStringLiteral("Widgets"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    // The categories wrap onto a second row where the column is narrow (a
    // laptop at 200 %): in one row that could not scroll, the last was cut.
    auto* chips = new QWidget(this);
    auto* chipLayout = new FlowLayout(chips, 4, 4);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    QFont chipFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    chipFont.setPointSize(9);
    chipFont.setBold(true);
    for (WidgetCategory category : allWidgetCategories()) {
        auto* chip = new QPushButton(widgetCategoryName(category), chips);
        chip->setObjectName(QStringLiteral("widgetCategory") + widgetCategoryName(category));
        chip->setCheckable(true);
        chip->setFlat(true);
        chip->setFont(chipFont);
        // A checkable button toggles itself when clicked, so clicking the current category would
        // uncheck it; setCategory() checks it again.
        connect(chip, &QPushButton::clicked, this, [this, category] { setCategory(category); });
        chipLayout->addWidget(chip);
        m_chips.append(chip);
    }
    layout->addWidget(chips);

    m_rows = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(3);
    layout->addWidget(m_rows);
    // This must come last: it styles the chips and fills m_rowLayout, so both must exist by now.
    setCategory(WidgetCategory::all);
}

QPushButton* WidgetPaletteView::chip(WidgetCategory category) const
{
    // The chips stand in the order of allWidgetCategories(), so the index fits both lists. A
    // category not in the list gives index -1, for which value() returns null.
    return m_chips.value(allWidgetCategories().indexOf(category));
}

QPushButton* WidgetPaletteView::row(OverlayWidgetKind kind) const
{
    // The name must be put together just as rebuild() does it.
    return m_rows->findChild<QPushButton*>(QStringLiteral("paletteRow_") + overlayWidgetKindName(kind));
}

void WidgetPaletteView::setCategory(WidgetCategory category)
{
    m_category = category;
    for (int i = 0; i < m_chips.size(); ++i) {
        const bool current = allWidgetCategories().at(i) == category;
        m_chips[i]->setChecked(current);
        m_chips[i]->setStyleSheet(current ? QStringLiteral("QPushButton { color: %1; background: rgba(59,110,246,38); "
                                                           "border: 0.5px solid rgba(59,110,246,102); border-radius: 8px; "
                                                           "padding: 3px 7px; }")
                                                .arg(Palette::accentBlue().name())
                                          : QStringLiteral("QPushButton { background: rgba(255,255,255,13); border: none; "
                                                           "border-radius: 8px; padding: 3px 7px; }"));
    }
    rebuild();
}

void WidgetPaletteView::refresh(const OverlayLayoutPreset& active, bool locked)
{
    m_active = active;
    m_locked = locked;
    rebuild();
}

void WidgetPaletteView::rebuild()
{
    const QList<OverlayWidgetKind> kinds = paletteKinds(m_category, m_active);
    const QList<OverlayWidgetKind> placed = placedKinds(m_active);
    // The placed kinds are compared too, because placing a widget can leave the list of kinds the
    // same while its row needs a tick. The lock state isn't part of the test, as it changes no
    // row's content.
    if (kinds != m_kinds || placed != m_placed || m_rowLayout->isEmpty()) {
        m_kinds = kinds;
        m_placed = placed;
        retireRows(m_rowLayout);
        const QColor tint = palette().color(QPalette::ButtonText);
        for (OverlayWidgetKind kind : kinds) {
            // A secondary cue line is never shown as placed, so its row has no tick and reports
            // false even when the preset holds one.
            const bool isPlaced = kind != OverlayWidgetKind::secondaryCueLine && placed.contains(kind);
            auto* row = new QPushButton(m_rows);
            row->setObjectName(QStringLiteral("paletteRow_") + overlayWidgetKindName(kind));
            row->setIcon(SymbolIcon::icon(overlayWidgetKindSymbolName(kind), tint));
            row->setText(overlayWidgetKindDisplayName(kind) + (isPlaced ? QStringLiteral("  \u2713") : QString()));
            row->setProperty("placed", isPlaced);
            row->setStyleSheet(QStringLiteral("text-align: left; padding: 5px 8px;"));
            // The captured isPlaced stays in step with the tick, since a change of the placed
            // kinds makes new rows.
            connect(row, &QPushButton::clicked, this, [this, kind, isPlaced] {
                if (m_choose)
                    m_choose(kind, isPlaced);
            });
            m_rowLayout->addWidget(row);
        }
    }
    // Runs on each call, also when the rows were kept, so that a change of the lock alone takes
    // effect. A disabled button emits no clicked(), so a locked palette doesn't reach m_choose.
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        if (QWidget* row = m_rowLayout->itemAt(i)->widget())
            row->setEnabled(!m_locked);
    }
}

}  // namespace corvallet
