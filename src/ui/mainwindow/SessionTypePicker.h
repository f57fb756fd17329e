#pragma once

#include "model/SessionType.h"

#include <QWidget>

class QMenu;

namespace corvallet {

class AppState;

// The toolbar's session type menu beside Record: its label is the type's
// custom label or short name ("Tech"); its items are the four full names,
// then "Setup Sheet…", which asks the live screen for the session set-up.
// A choice writes the application state's session type at once.
class SessionTypePicker : public QWidget {
    Q_OBJECT

public:
    explicit SessionTypePicker(AppState& appState, QWidget* parent = nullptr);

    static QString label(SessionType type) { return shortLabel(type); }
    QString labelText() const;
    // Builds the menu as it opens (the names may have changed).
    QMenu* buildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    AppState& m_appState;
};

}  // namespace corvallet
