#pragma once

#include "platform/net/NetworkInterfaces.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvallet {

class Popover;

// The QR code of an address, shown from a URL row's QR button: the code at
// 180 points with a 10-point white margin, and the address under it.
class QRCodePopover : public QWidget {
    Q_OBJECT

public:
    explicit QRCodePopover(const QString& urlString, QWidget* parent = nullptr);

    QWidget* code() const { return m_code; }
    QLabel* urlLabel() const { return m_url; }

private:
    QWidget* m_code = nullptr;
    QLabel* m_url = nullptr;
};

// One address with buttons to copy it, open it in the default browser and
// show its QR code (the code shows while the pointer rests on the button; a
// click toggles it).
class ServerURLValue : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QString&)> copy;
        std::function<void(const QString&)> open;
    };

    ServerURLValue(const QString& urlString, Actions actions, QWidget* parent = nullptr);

    QString urlString() const { return m_url; }
    QToolButton* copyButton() const { return m_copy; }
    QToolButton* openButton() const { return m_open; }
    QToolButton* qrButton() const { return m_qr; }
    Popover* qrPopover() const { return m_popover; }
    bool isShowingQR() const;

    // The system's pasteboard and browser.
    static Actions systemActions();

private:
    QString m_url;
    Actions m_actions;
    QToolButton* m_copy = nullptr;
    QToolButton* m_open = nullptr;
    QToolButton* m_qr = nullptr;
    Popover* m_popover = nullptr;
};

// The addresses a page of the stage display server is opened with: one row
// per IPv4 address of this computer's interfaces (not only the one the
// server listens on), "http://" + address + ":" + port + path. The list is
// read afresh at every refresh.
class ServerURLList : public QWidget {
    Q_OBJECT

public:
    using Interfaces = std::function<QList<NetworkInterfaceOption>()>;

    ServerURLList(quint16 port, QString pathSuffix, Interfaces interfaces = {},
                  ServerURLValue::Actions actions = ServerURLValue::systemActions(), QWidget* parent = nullptr);

    void setPort(quint16 port);
    quint16 port() const { return m_port; }
    // Reads the interfaces again and rebuilds the rows.
    void refresh();

    QList<ServerURLValue*> values() const;
    // The caption shown without any interface; null while rows are shown.
    QLabel* emptyCaption() const { return m_empty; }

    static QString urlFor(const QString& address, quint16 port, const QString& pathSuffix);

private:
    quint16 m_port;
    QString m_pathSuffix;
    Interfaces m_interfaces;
    ServerURLValue::Actions m_actions;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_empty = nullptr;
};

}  // namespace corvallet
