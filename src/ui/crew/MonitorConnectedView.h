#pragma once

#include "foundation/Clock.h"

#include <QWidget>

#include <functional>

class QBoxLayout;
class QPushButton;
class QSplitter;

namespace CorvalletKit {
class ChatStore;
class SessionStore;
}

namespace corvallet {

class MonitorChatColumn;
class MonitorHeaderStrip;
class MonitorNotesColumn;
class MonitorRailView;
class RefreshCoalescer;
class Ticker;

// The crew monitor while a show is joined: in full mode the header strip
// above the notes and chat columns, in compact mode the one-line rail. Its
// toolbar holds the compact switch and "Leave Show". One ticker drives the
// header's clocks; every other redraw follows the session store's changes.
class MonitorConnectedView : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        CorvalletKit::SessionStore* session = nullptr;
        CorvalletKit::ChatStore* chat = nullptr;
        Scheduler* scheduler = nullptr;        // the ticker's and the staleness clock
        std::function<double()> wallEpoch;      // the wall time the clocks run on
        double chatFontSize = 13;
        std::function<void(double)> storeChatFontSize;
    };

    MonitorConnectedView(Parts parts, bool compact, QWidget* parent = nullptr);
    ~MonitorConnectedView() override;

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

    MonitorHeaderStrip* header() const { return m_header; }
    MonitorRailView* rail() const { return m_rail; }
    MonitorNotesColumn* notes() const { return m_notes; }
    MonitorChatColumn* chat() const { return m_chatColumn; }
    QPushButton* compactButton() const { return m_compactButton; }
    QPushButton* leaveButton() const { return m_leave; }
    Ticker* ticker() const { return m_ticker; }

    void refresh();

signals:
    void compactToggled();
    void leaveRequested();

private:
    CorvalletKit::SessionStore& m_session;
    bool m_compact = false;
    QBoxLayout* m_fullColumn = nullptr;
    QBoxLayout* m_railRow = nullptr;
    QWidget* m_fullPage = nullptr;
    QWidget* m_railPage = nullptr;
    QWidget* m_toolbar = nullptr;
    QPushButton* m_compactButton = nullptr;
    QPushButton* m_leave = nullptr;
    MonitorHeaderStrip* m_header = nullptr;
    MonitorNotesColumn* m_notes = nullptr;
    MonitorChatColumn* m_chatColumn = nullptr;
    MonitorRailView* m_rail = nullptr;
    RefreshCoalescer* m_coalescer = nullptr;
    Ticker* m_ticker = nullptr;
};

}  // namespace corvallet
