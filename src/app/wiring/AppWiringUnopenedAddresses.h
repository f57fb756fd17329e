#pragma once

namespace corvallet {

// An address the desktop could not open (Help's pages, a link: no browser
// would start) is said at once: a warning in the log (the address without
// its query) and an alert over the active window holding the address in a
// field to select, with a button that copies it.
void wireUnopenedAddresses();

}  // namespace corvallet
