#pragma once

#include "appstate/OverlayLayoutEditorRules.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace corvallet {

// The editor's "Widgets" card: category chips and one row per kind of the
// chosen category, kinds not on the preset first (alphabetically), then the
// placed ones with a checkmark. A row reports its kind and whether it was
// placed; the tab adds or selects. Rows are disabled on the locked default.
class WidgetPaletteView : public QWidget {
    Q_OBJECT
public:
    explicit WidgetPaletteView(std::function<void(OverlayWidgetKind, bool placed)> choose, QWidget* parent = nullptr);

    // Shows the palette for the active preset.
    void refresh(const OverlayLayoutPreset& active, bool locked);
    WidgetCategory category() const { return m_category; }
    void setCategory(WidgetCategory category);
    QList<OverlayWidgetKind> shownKinds() const { return m_kinds; }
    QPushButton* row(OverlayWidgetKind kind) const;
    QPushButton* chip(WidgetCategory category) const;

private:
    void rebuild();

    std::function<void(OverlayWidgetKind, bool)> m_choose;
    WidgetCategory m_category = WidgetCategory::all;
    OverlayLayoutPreset m_active;
    bool m_locked = false;
    QList<OverlayWidgetKind> m_kinds;
    QList<OverlayWidgetKind> m_placed;
    QList<QPushButton*> m_chips;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
};

}  // namespace corvallet
