#pragma once

#include <QUuid>

namespace corvallet {

// A random (version 4) UUID from the kernel's random source, as
// QUuid::createUuid gives, but drawn a few kilobytes at a time for each
// thread: QUuid::createUuid asks the processor for each word, which costs
// microseconds on a virtual machine, once for every cue of a burst.
QUuid randomUuid();

}  // namespace corvallet
