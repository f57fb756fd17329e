/*
 * Shows one row for each entry that SourceWarningRows::visibleRows returns, and hides itself when
 * there are none. Both signals of the availability manager lead to rebuild, which compares those
 * entries with m_rows and, when they differ, makes all the row widgets anew. m_rows, m_menus and
 * the layout's items run in the same order, which reassignMenu relies on. Clicks go back to the
 * manager by dismissing an id or applying a menu item, and the rows change when it signals.
 */
#include "SourceWarningBanner.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/PlainLabel.h"

#include "ui/kit/Palette.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/SymbolIcon.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvallet {

SourceWarningBanner::SourceWarningBanner(SourceAvailabilityManager& sources, CatalogSource catalog, QWidget* parent)
    : QWidget(parent), m_sources(&sources), m_catalog(std::move(catalog))
{
    setObjectName(QStringLiteral("sourceWarningBanner"));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::withOpacity(Palette::yellow(), 0.12));
    setPalette(palette);
    // Without this a plain child widget would not paint its Window colour.
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    connect(&sources, &SourceAvailabilityManager::missingChanged, this, &SourceWarningBanner::rebuild);
    connect(&sources, &SourceAvailabilityManager::dismissedIDsChanged, this, &SourceWarningBanner::rebuild);
    rebuild();
}

void SourceWarningBanner::rebuild()
{
    if (!m_sources)
        return;
    const QList<SourceWarningRows::Missing> rows =
        SourceWarningRows::visibleRows(m_sources->missing(), m_sources->dismissedIDs());
    // Every re-evaluation signals; unchanged rows keep their widgets (and an
    // open menu).
    if (rows == m_rows && m_layout->count() == rows.size()) {
        // Also reached by the first call when there is nothing to show: no rows and an empty
        // layout match, and the banner starts hidden.
        setVisible(!rows.isEmpty());
        return;
    }
    m_rows = rows;
    // The menus belong to buttons inside the rows, so the list lets go of them before those rows
    // are deleted.
    m_menus.clear();
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so the two are freed separately.
        // The widget waits for the event loop, since a click in that very row can be what led
        // here.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    for (const SourceWarningRows::Missing& source : m_rows) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("sourceWarningRow"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 5, 14, 5);
        line->setSpacing(10);

        auto* symbol = new PlainLabel(row);
        const int symbolSize = SymbolIcon::boxSizeForPointSize(12);
        symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), symbolSize,
                                             Palette::yellow(), devicePixelRatioF()));
        line->addWidget(symbol);

        auto* title = new PlainLabel(source.title, row);
        title->setObjectName(QStringLiteral("sourceTitle"));
        title->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
        line->addWidget(title);

        auto* detail = new PlainLabel(SourceWarningRows::detailText(source.expectedName), row);
        detail->setObjectName(QStringLiteral("sourceDetail"));
        detail->setFont(Typography::systemFont(12));
        QPalette secondary = detail->palette();
        secondary.setColor(QPalette::WindowText, Palette::secondary());
        detail->setPalette(secondary);
        line->addWidget(detail);
        line->addSpacing(8);
        line->addStretch(1);

        line->addWidget(new Spinner(Spinner::Size::Mini, row));

        auto* reassign = new QToolButton(row);
        reassign->setObjectName(QStringLiteral("reassignButton"));
        reassign->setText(QStringLiteral("Reassign\u2026"));
        reassign->setFont(Typography::systemFont(12, Typography::Weight::Semibold));
        reassign->setAutoRaise(true);
        reassign->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(reassign);
        reassign->setMenu(menu);
        // A copy, since m_rows can be replaced while the connection lives. The menu is filled at
        // each opening, so its choices come from the catalogue as it is then.
        const SourceWarningRows::Slot slot = source.slot;
        connect(menu, &QMenu::aboutToShow, this, [this, menu, slot] { fillMenu(menu, slot); });
        m_menus.append(menu);
        line->addWidget(reassign);

        auto* hide = new QToolButton(row);
        hide->setObjectName(QStringLiteral("hideButton"));
        hide->setAutoRaise(true);
        hide->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Palette::secondary()));
        hide->setIconSize(QSize(10, 10));
        hide->setToolTip(plainToolTip(SourceWarningRows::hideToolTip()));
        const QString id = source.id;
        connect(hide, &QToolButton::clicked, this, [this, id] {
            if (m_sources)
                m_sources->dismiss(id);
        });
        line->addWidget(hide);
        m_layout->addWidget(row);
    }
    setVisible(!m_rows.isEmpty());
}

// Opening is what otherwise fills a menu, so one handed out unopened is filled here. An index
// outside the list gives null.
QMenu* SourceWarningBanner::reassignMenu(int index)
{
    if (index < 0 || index >= m_menus.size())
        return nullptr;
    fillMenu(m_menus[index], m_rows[index].slot);
    return m_menus[index];
}

void SourceWarningBanner::fillMenu(QMenu* menu, const SourceWarningRows::Slot& slot)
{
    // Deletes the menu's own actions, and their connections with them, so repeated openings do not
    // pile up entries.
    menu->clear();
    // With no catalogue callback the menu is built from an empty catalogue.
    const SourceWarningRows::Catalog catalog = m_catalog ? m_catalog() : SourceWarningRows::Catalog{};
    for (const SourceWarningRows::MenuItem& item : SourceWarningRows::menu(slot, catalog)) {
        switch (item.kind) {
        case SourceWarningRows::MenuItem::Kind::section:
            menu->addSection(plainButtonText(item.title));
            break;
        case SourceWarningRows::MenuItem::Kind::note:
            menu->addAction(plainButtonText(item.title))->setEnabled(false);
            break;
        default: {
            QAction* action = menu->addAction(plainButtonText(item.title));
            // slot and item are captured by value, as the referenced slot and the loop variable
            // may be gone when the action fires.
            connect(action, &QAction::triggered, this, [this, slot, item] {
                if (m_sources)
                    SourceWarningRows::apply(*m_sources, slot, item);
            });
            break;
        }
        }
    }
}

}  // namespace corvallet
