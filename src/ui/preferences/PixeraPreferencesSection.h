#pragma once

#include "ui/preferences/MediaServerSection.h"

#include <QPointer>

class QCheckBox;

namespace corvallet {

class PixeraManager;
class LocaleNumberField;
class StatusDot;

// The Pixera link's card on the "Media Servers" page: the OSC channel (listen
// port, Pixera's address and OSC input port) and the optional poll of
// Pixera's native API with its live timeline line, the status line and the
// setup guide. Return stores a field ("API Port" also reconnects the API),
// "Apply & Restart" stores the OSC fields and restarts the link.
class PixeraPreferencesSection : public MediaServerSection {
    Q_OBJECT

public:
    explicit PixeraPreferencesSection(PixeraManager* manager, QWidget* parent = nullptr);

    static QColor pixeraTint() { return QColor::fromRgbF(0.83f, 0.68f, 0.21f); }
    // The native API's line: "API not connected", "Connected · idle", or the
    // playing timeline, its position and the time left to its next cue.
    static QString apiStatusText(bool connected, bool playing, const QString& timeline, double position, double remaining);

    void loadFields() override;
    void applyApiPort();

    QLineEdit* apiPortField() const { return m_apiPort; }
    QCheckBox* pollCheck() const { return m_poll; }
    QWidget* apiRows() const { return m_apiRows; }
    QLabel* apiStatus() const { return m_apiStatus; }
    LocaleNumberField* assumedRateField() const { return m_fps; }

protected:
    void refresh() override;

private:

    QPointer<PixeraManager> m_manager;
    QLineEdit* m_apiPort = nullptr;
    QCheckBox* m_poll = nullptr;
    QWidget* m_apiRows = nullptr;
    StatusDot* m_apiDot = nullptr;
    QLabel* m_apiStatus = nullptr;
    LocaleNumberField* m_fps = nullptr;
};

}  // namespace corvallet
