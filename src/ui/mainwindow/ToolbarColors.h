#pragma once

#include "model/AppStateTypes.h"

#include <QColor>
#include <QString>

namespace corvallet {

// The toolbar's fixed colours and captions that several controls share: the
// LTC lock colours (the LTC chip and the meters' REC chip agree on them) and
// the three meter segment colours.
class ToolbarColors {
public:
    static QColor ltcStatusColor(LTCStatus status);
    // "LTC LOCK", "LTC WEAK", "NO LTC".
    static QString ltcStatusCaption(LTCStatus status);

    static QColor meterGreen();
    static QColor meterYellow();
    static QColor meterRed();

    // The standard red the stop control and chips use.
    static QColor stopRed();
};

}  // namespace corvallet
