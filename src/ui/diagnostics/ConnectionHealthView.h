#pragma once

#include "diagnostics/ConnectionHealth.h"
#include "foundation/Clock.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QTimer;
class QVBoxLayout;

namespace corvallet {

class CorvalletLiveServer;
class NotesCloudClient;
class NotesServer;
class OSCManager;

// The clocks the "… s ago" counts are taken from.
struct ConnectionHealthClocks {
    std::function<QDateTime()> wall = [] { return QDateTime::currentDateTimeUtc(); };
    const Clock* monotonic = &SystemClock::shared();  // the realtime hub's event stamps
};

// The "Connection Health" window's content: whether the cloud notes session,
// its realtime socket, the lighting console's cue input and the two local web
// servers work, as a read-only
// list. Redrawn when any of them publishes a change and once a second, so the
// "… s ago" counts advance.
class ConnectionHealthView : public QWidget {
    Q_OBJECT
public:
    using Clocks = ConnectionHealthClocks;

    ConnectionHealthView(NotesCloudClient& cloud, CorvalletLiveServer& liveServer, NotesServer& notesServer,
                         Clocks clocks = {}, QWidget* parent = nullptr);
    ~ConnectionHealthView() override;

    static QString windowTitleText() { return QStringLiteral("Connection Health"); }

    // The lighting console's cue input joins the list (its listener and the
    // last message heard).
    void setConsole(OSCManager* osc);

    ConnectionHealthSnapshot snapshot() const;
    // What the list shows now: "title" lines and "label: value" rows, a row
    // with a dot marked "(green)" or "(red)".
    QStringList shownLines() const;

    void refresh();

private:
    struct RowWidgets {
        QWidget* row = nullptr;
        QLabel* label = nullptr;
        QWidget* dot = nullptr;
        QLabel* value = nullptr;
    };
    struct SectionWidgets {
        QLabel* title = nullptr;
        std::vector<RowWidgets> rows;
        QVBoxLayout* rowsLayout = nullptr;
    };

    QPointer<NotesCloudClient> m_cloud;
    QPointer<CorvalletLiveServer> m_liveServer;
    QPointer<NotesServer> m_notesServer;
    QPointer<OSCManager> m_console;
    Clocks m_clocks;
    QVBoxLayout* m_layout = nullptr;
    std::vector<SectionWidgets> m_sections;
    QList<ConnectionHealthSection> m_shown;
    QTimer* m_ticker = nullptr;
};

}  // namespace corvallet
