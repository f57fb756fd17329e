/*
 * Defines the destructor of the abstract peers interface out of line.
 */
#include "ui/sections/TimecodeSectionsPeers.h"

namespace corvallet {

TimecodeSectionsPeers::~TimecodeSectionsPeers() = default;

}  // namespace corvallet
