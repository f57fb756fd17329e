/*
 * Passes the start of a take's disk work to UserFileWrites, returning its hold.
 */
#include "ui/live/LiveTakeWrites.h"

namespace corvallet {

std::shared_ptr<void> LiveTakeWrites::begin(const QString& fileName)
{
    return UserFileWrites::begin(fileName);
}

}  // namespace corvallet
