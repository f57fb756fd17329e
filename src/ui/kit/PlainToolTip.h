#pragma once

#include <QString>

namespace corvallet {

// A tooltip that shows `text` exactly as written. Qt takes tooltip text that
// looks like markup as rich text, so a label from a console, a phone or the
// cloud ("<b>Haze</b>") would otherwise be formatted; such text is escaped
// and wrapped so it reads literally. Other text is returned unchanged.
QString plainToolTip(const QString& text);

}  // namespace corvallet
