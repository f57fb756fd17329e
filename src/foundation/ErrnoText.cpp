/*
 * Turns an errno value into a QString, decoding strerror's bytes as local 8-bit text.
 */
#include "ErrnoText.h"

#include <cstring>

namespace corvallet {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace corvallet
