#pragma once

#include <QString>

namespace corvallet {

// The system's text for an errno value, as the log and messages show it.
QString errnoText(int error);

}  // namespace corvallet
