#pragma once

#include "preferences/NetworkRows.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace corvallet {

class RefreshCoalescer;
class SerialQueue;

// The "Network" tab: one read-only row per endpoint the application listens
// on or talks to, with its status dot, status text, endpoint and protocol,
// built from a snapshot of the managers (NetworkRows). A change of any
// watched object's properties schedules one refresh that updates the rows in
// place; the dots alone repaint every 0.1 s for the activity pulse.
class NetworkPreferencesTab : public QWidget {
    Q_OBJECT

public:
    using Snapshot = std::function<NetworkSnapshot()>;

    static QString tabTitle() { return QStringLiteral("Network"); }
    static QString tabSymbol() { return QStringLiteral("network"); }
    static QColor statusColor(NetStatus status);

    // Every notifying property of each of `watched` schedules a refresh.
    // `lookup` names the programs holding a port (the open-files tool by
    // default); it runs on the tab's own queue, never on the main thread.
    NetworkPreferencesTab(Snapshot snapshot, const QList<QObject*>& watched, QWidget* parent = nullptr,
                          OwnerLookup lookup = {});
    ~NetworkPreferencesTab() override;

    // "Check ports": looks up the owners of every inbound port; runs when
    // the tab shows, when the conflicts change while it shows, and on the
    // button. The result replaces the last one as a whole.
    void checkPortOwners();
    bool isCheckingOwners() const { return m_checking > 0; }
    const PortOwners& portOwners() const { return m_owners; }
    QPushButton* checkButton() const { return m_check; }
    QLabel* conflictBanner() const { return m_banner; }
    // The owner line under each row of a section, in order (empty: none).
    QStringList ownerLines(const QString& section) const;

    // Rebuilds the rows now (the coalesced refresh calls it).
    void refresh();
    QList<NetRow> inbound() const { return m_inbound; }
    QList<NetRow> outbound() const { return m_outbound; }
    QLabel* lanAddressLabel() const { return m_lan; }
    // The row widgets of a section, in order ("inbound" or "outbound").
    QList<QWidget*> rowWidgets(const QString& section) const;
    int rowRebuilds() const { return m_rebuilds; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Section;
    class RowWidget;
    void fill(Section& section, const QList<NetRow>& rows);

    Snapshot m_snapshot;
    OwnerLookup m_lookup;
    // Shared with the look-ups under way: a tab closed while one hangs
    // leaves the queue to end by itself.
    std::shared_ptr<SerialQueue> m_checks;
    PortOwners m_owners;
    int m_checking = 0;
    QSet<int> m_collisions;
    bool m_collisionsKnown = false;
    QPushButton* m_check = nullptr;
    QLabel* m_banner = nullptr;
    RefreshCoalescer* m_coalescer = nullptr;
    QTimer* m_pulse = nullptr;
    QLabel* m_lan = nullptr;
    QList<NetRow> m_inbound;
    QList<NetRow> m_outbound;
    struct Section {
        QString name;
        QVBoxLayout* rows = nullptr;
        QLabel* empty = nullptr;
        QList<RowWidget*> widgets;
    };
    Section m_inSection;
    Section m_outSection;
    int m_rebuilds = 0;
};

}  // namespace corvallet
