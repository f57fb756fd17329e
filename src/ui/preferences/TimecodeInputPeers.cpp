/*
 * Defines the peers interface's virtual destructor out of line, with default behaviour.
 */
#include "ui/preferences/TimecodeInputPeers.h"

namespace corvallet {

TimecodeInputPeers::~TimecodeInputPeers() = default;

}  // namespace corvallet
