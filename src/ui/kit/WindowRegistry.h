#pragma once

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace corvallet {

// The application's named windows ("welcome", "about", "new-show",
// "project-settings", ...), opened, raised and closed by identifier as
// SwiftUI's open-window and dismiss-window actions do. Opening an id whose
// window exists raises it instead of making a second one; a window closed by
// the user or by close(id) is deleted and made afresh on the next open.
// A window made afresh opens where it stood when it was last closed in this
// run, else centred on the window it is opened from (FrameOnScreen), its
// frame kept on the screen's free area.
class WindowRegistry : public QObject {
    Q_OBJECT

public:
    using Factory = std::function<QWidget*()>;

    explicit WindowRegistry(QObject* parent = nullptr);
    ~WindowRegistry() override;

    // The application's registry (created on first use, main thread).
    static WindowRegistry& shared();

    void registerWindow(const QString& id, Factory factory);
    bool isRegistered(const QString& id) const { return m_factories.contains(id); }
    QStringList registeredIds() const;

    // Shows, raises and activates the window of `id`, making it when needed.
    // Returns it, or nullptr for an unknown id (logged).
    QWidget* open(const QString& id);
    // Asks the window to close (it may refuse, as on close events); true when
    // it closed or was not open.
    bool close(const QString& id);
    void closeAll();

    QWidget* window(const QString& id) const;
    bool isOpen(const QString& id) const;
    QStringList openIds() const;

signals:
    // A window just made, before it first shows (window(id) is it).
    void windowMade(const QString& id);
    void windowOpened(const QString& id);
    void windowClosed(const QString& id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void forget(const QString& id, QWidget* widget);

    QHash<QString, Factory> m_factories;
    QHash<QString, QPointer<QWidget>> m_windows;
    // Each window's frame's top left when it last hid.
    QHash<QString, QPoint> m_lastFrames;
};

}  // namespace corvallet
