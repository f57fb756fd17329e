#pragma once

#include <QColor>
#include <QString>
#include <QToolButton>

class QFrame;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace corvallet {

class DeptIcon;

// A department's glyph choice: a compact button showing the glyph in effect
// (the selection, or the department's default when the selection is empty),
// in the department's colour; pressing it opens a popup with a search field,
// the catalogue as a 7-column grid and "Use default". Choosing the default
// stores the empty text, so a show keeps only real departures.
class DepartmentIconPicker : public QToolButton {
    Q_OBJECT
public:
    DepartmentIconPicker(const QString& defaultName, const QColor& tint, QWidget* parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString& selection);
    // The department's colour changed (the settings' colour well).
    void setTint(const QColor& tint);
    QString iconInEffect() const { return m_selection.isEmpty() ? m_defaultName : m_selection; }

    // The popup (built on first use); for tests.
    void openPicker();
    QFrame* popup() const { return m_popup; }
    QLineEdit* searchField() const { return m_search; }
    // The names the grid shows now, in order, and which one is highlighted.
    QStringList shownNames() const { return m_shown; }
    QString highlightedName() const;
    void choose(const QString& name);
    void useDefault();
    bool useDefaultEnabled() const;

signals:
    void selectionChanged(const QString& selection);

private:
    void buildPopup();
    void fillGrid();

    QString m_defaultName;
    QColor m_tint;
    QString m_selection;
    DeptIcon* m_icon = nullptr;
    QFrame* m_popup = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QPushButton* m_useDefault = nullptr;
    QStringList m_shown;
};

}  // namespace corvallet
