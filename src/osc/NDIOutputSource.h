#pragma once

#include "model/NDIOutputSource.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace corvallet {

// The output a remote-control word names. Lower-cases first:
// "corvalletlive", "live", "show", "0" and "guimirror", "gui", "mirror", "1";
// nothing for any other text.
std::optional<NDIOutputSource> ndiOutputSourceFromText(QStringView text);

}  // namespace corvallet
