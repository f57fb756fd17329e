#pragma once

#include <QString>
#include <QUuid>

namespace corvallet {

// The message strip across the top of the main window.
struct TopBanner {
    QUuid id;
    QString message;
    bool isWarning = false;
    bool isFailure = false;

    bool operator==(const TopBanner&) const = default;
};

// A banner waiting until the strip is free.
struct WaitingTopBanner {
    QString message;
    bool warning = false;
    double seconds = 0;

    bool operator==(const WaitingTopBanner&) const = default;
};

}  // namespace corvallet
