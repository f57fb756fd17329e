#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;

namespace corvallet {

class RackDisplayDetector;

// The "Rack" menu's entries: open the rack display window ("Show Rack
// Display" with a panel attached, "Show Rack Display (Preview)…" without),
// the automatic takeover switch (only with a panel), and a line naming the
// detected panel. Follows the detector as it changes.
class RackDisplayMenuItem : public QObject {
    Q_OBJECT

public:
    RackDisplayMenuItem(QMenu& menu, RackDisplayDetector& detector, std::function<void()> openWindow,
                        QObject* parent = nullptr);

    QAction* showAction() const { return m_show; }
    QAction* takeoverAction() const { return m_takeover; }
    QAction* statusAction() const { return m_status; }

private:
    void update();

    RackDisplayDetector& m_detector;
    QPointer<QAction> m_show;
    QPointer<QAction> m_takeover;
    QPointer<QAction> m_status;
};

}  // namespace corvallet
