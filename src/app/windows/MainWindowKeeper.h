#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvallet {

// Watches the main window while a project is open: when the window is
// hidden without the user having closed it (code hiding it by mistake), it is
// put back on screen at once. Also tells whether the main window's views
// exist and observe the application state: one-shot requests are delivered
// at once only while they do; otherwise the window is brought back first
// (see AppState::raiseRequest). Main thread only.
class MainWindowKeeper : public QObject {
    Q_OBJECT
public:
    static MainWindowKeeper& shared();
    MainWindowKeeper() = default;

    // Whether a project is open; answers false until the application sets it.
    void setProjectLoaded(std::function<bool()> loaded) { m_projectLoaded = std::move(loaded); }
    // True when the user closed the watched window (window manager's close
    // button, or a close while a key or mouse button is held); false again
    // once the window shows or another window is attached.
    bool userClosed = false;
    bool viewsPresent = false;

    // Watches `window`; attaching the watched window again changes nothing.
    void attach(QWidget* window);
    // Stops watching (before quitting, when every window goes).
    void detach();
    QWidget* window() const { return m_window; }

    // Shows the window again unless no project is open, the user closed it,
    // it is minimised, the application is hidden or it is visible already.
    // Answers whether it did.
    bool restoreIfNeeded(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
    std::function<bool()> m_projectLoaded = [] { return false; };
};

}  // namespace corvallet
