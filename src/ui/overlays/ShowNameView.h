#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace corvallet {

class AppState;

// The show name widget over the live picture: the overlay draws the name in
// capitals in its layer order, this view lies over it as its click target
// and tooltip ("Click to rename show"); clicked, it becomes a borderless field holding the name as stored; Return or Escape
// stores a trimmed, non-blank draft as the show's name through its rename (a
// blank or unchanged one leaves the name) and shows the name again. Losing
// focus does not end editing.
// It lies over the overlay (which takes no clicks), at the widget's rectangle.
class ShowNameView : public QWidget {
    Q_OBJECT
public:
    // Renames the show to the name stored (the rename judges whether it is
    // the name the show already has).
    using Rename = std::function<void(const QString&)>;
    ShowNameView(AppState& state, Rename rename, QWidget* parent = nullptr);

    // The name's font in a picture `canvasHeight` high: bold,
    // fontScale × max(0.032 × height, 14), or 28 for no height.
    static double nameFontSize(double fontScale, double canvasHeight);
    static QFont nameFont(const std::optional<QString>& family, double fontScale, double canvasHeight);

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
    Rename m_rename;
    QLineEdit* m_field = nullptr;
    bool m_editing = false;
};

}  // namespace corvallet
