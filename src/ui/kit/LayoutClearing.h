#pragma once

class QLayout;

namespace corvallet {

// Empties a layout that is rebuilt on refresh: its widgets leave the view at
// once and are deleted later (one may be handling the click that asked for
// the rebuild), its inner layouts emptied the same way and deleted.
void clearLayout(QLayout* layout);

}  // namespace corvallet
