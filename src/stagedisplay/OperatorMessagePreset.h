#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace corvallet {

// One of the built-in stage messages (calls, holds, show stop), in the order
// of the messaging page's buttons.
struct OperatorMessagePreset {
    QString id;
    QString buttonLabel;
    QString displayText;
    QString colorHex;
    std::optional<double> duration;  // seconds
    bool isToggle = false;           // a second press of the same preset clears it
    bool flashes = false;

    static const QList<OperatorMessagePreset>& builtIn();
    // "house-is-open" is another name of "house-open".
    static std::optional<OperatorMessagePreset> find(const QString& id);
};

}  // namespace corvallet
