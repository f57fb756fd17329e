#pragma once

#include "ui/mainwindow/SourceWarningRows.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QMenu;
class QVBoxLayout;

namespace corvallet {

// One warning row per missing input source the operator has not hidden,
// across the main window under the toolbar: which source is gone, that it
// is retried, a "Reassign…" menu of the sources connected now and a hide
// button. Without rows it is hidden and takes no room.
class SourceWarningBanner : public QWidget {
    Q_OBJECT

public:
    using CatalogSource = std::function<SourceWarningRows::Catalog()>;

    // `catalog` is asked each time a menu opens.
    SourceWarningBanner(SourceAvailabilityManager& sources, CatalogSource catalog, QWidget* parent = nullptr);

    int rowCount() const { return m_rows.size(); }
    const QList<SourceWarningRows::Missing>& rows() const { return m_rows; }
    // The reassign menu of row `index`, rebuilt as when it opens.
    QMenu* reassignMenu(int index);

private:
    void rebuild();
    void fillMenu(QMenu* menu, const SourceWarningRows::Slot& slot);

    QPointer<SourceAvailabilityManager> m_sources;
    CatalogSource m_catalog;
    QVBoxLayout* m_layout = nullptr;
    QList<SourceWarningRows::Missing> m_rows;
    QList<QMenu*> m_menus;
};

}  // namespace corvallet
