#pragma once

#include "preferences/NetworkRows.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace corvallet {

class RefreshCoalescer;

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
    NetworkPreferencesTab(Snapshot snapshot, const QList<QObject*>& watched, QWidget* parent = nullptr);

    // Rebuilds the rows now (the coalesced refresh calls it).
    void refresh();
    QList<NetRow> inbound() const { return m_inbound; }
    QList<NetRow> outbound() const { return m_outbound; }
    QLabel* lanAddressLabel() const { return m_lan; }
    // The row widgets of a section, in order ("inbound" or "outbound").
    QList<QWidget*> rowWidgets(const QString& section) const;
    int rowRebuilds() const { return m_rebuilds; }

private:
    struct Section;
    class RowWidget;
    void fill(Section& section, const QList<NetRow>& rows);

    Snapshot m_snapshot;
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
