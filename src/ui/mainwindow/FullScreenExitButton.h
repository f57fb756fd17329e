#pragma once

#include <QAbstractButton>

namespace corvallet {

class AppState;

// The way out of the full-screen presentation: a small button at the
// top-trailing corner of its parent (14 points in), and the Escape key. Both
// show and work only while the application state's full-screen flag is on.
// The key is the window's "Close Overlay" menu item where there is one (two
// shortcuts of one key in a window cancel each other out); an Escape no
// shortcut took that reaches the parent is taken here.
class FullScreenExitButton : public QAbstractButton {
    Q_OBJECT

public:
    FullScreenExitButton(AppState& appState, QWidget* parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    AppState& m_appState;
};

}  // namespace corvallet
