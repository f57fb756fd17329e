#pragma once

#include "platform/net/NetworkInterfaces.h"
#include "ui/kit/Binding.h"

#include <QWidget>

#include <functional>

class QComboBox;

namespace corvallet {

// The "Listen on" / "Send on" row of the DMX cards: the local IPv4
// interface sACN multicast uses. Offers "Automatic (default route)" (the
// empty address), the interfaces that are up (read each time the row comes on
// screen) and, for a stored address no interface carries now, that address
// with " (not present)", so it stays chosen and visible.
class DMXInterfacePicker : public QWidget {
    Q_OBJECT

public:
    using Lister = std::function<QList<NetworkInterfaceOption>()>;

    // `lister` none: listNetworkInterfaces().
    DMXInterfacePicker(const QString& label, Binding<QString> selection, Lister lister = {}, QWidget* parent = nullptr);

    // Shows the selection again (the owner calls it when the model changed).
    void refresh();
    // Reads the interfaces again.
    void reloadInterfaces();
    QComboBox* menu() const { return m_menu; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    Binding<QString> m_selection;
    Lister m_lister;
    QList<NetworkInterfaceOption> m_interfaces;
    QComboBox* m_menu = nullptr;
};

}  // namespace corvallet
