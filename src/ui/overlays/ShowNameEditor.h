#pragma once

#include <QWidget>

#include <optional>

class QLineEdit;

namespace corvallet {

class AppState;

// The show name widget's click target over the live picture: clicked, it
// becomes a borderless field holding the name as stored; Return or Escape
// stores a trimmed, non-blank draft as the show's name (a blank one leaves
// the name) and shows the name again. Losing focus does not end editing.
// It lies over the overlay (which takes no clicks), at the widget's rectangle.
class ShowNameEditor : public QWidget {
    Q_OBJECT
public:
    ShowNameEditor(AppState& state, QWidget* parent = nullptr);

    // The field's font, as the overlay draws the name.
    void setNameFont(const QFont& font);
    bool isEditing() const { return m_editing; }
    void beginEditing();
    void commit();
    QLineEdit* field() const { return m_field; }

signals:
    void editingChanged(bool editing);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& m_state;
    QLineEdit* m_field = nullptr;
    bool m_editing = false;
};

}  // namespace corvallet
