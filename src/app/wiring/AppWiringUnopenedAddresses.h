#pragma once

namespace corvallet {

// An address the desktop could not open (Help's pages, a link: no browser
// would start, or the one started refused, as browsers do for root) is said
// at once with why: a warning in the log (the address without its query) and
// an alert over the active window saying where the page is (for Help's, that
// the documentation is on the web there) and holding the address in a field
// to select, with a button that copies it.
void wireUnopenedAddresses();

}  // namespace corvallet
