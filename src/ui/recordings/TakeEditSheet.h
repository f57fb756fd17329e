#pragma once

#include "ui/recordings/LibraryFieldSheet.h"
#include "ui/recordings/SessionEdit.h"

namespace corvallet {

// Edits a take's label ("Take Label": one line, Return saves) or its note
// ("Take Note": a multi-line editor). The other value is passed on from the
// take as it was when the sheet opened; the text goes to the take's save as
// typed, once, on Save.
class TakeEditSheet : public LibraryFieldSheet {
    Q_OBJECT

public:
    TakeEditSheet(TakeEditField field, TakeEdit take, QWidget* parent = nullptr);

    TakeEditField field() const { return m_field; }
    static Setup setupFor(TakeEditField field, const TakeEdit& take);

private:
    TakeEditField m_field;
};

}  // namespace corvallet
