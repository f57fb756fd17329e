#pragma once

#include "ui/recordings/LibraryFieldSheet.h"
#include "ui/recordings/SessionEdit.h"

namespace corvallet {

// Edits a session's title ("Rename Session": a one-line field whose
// placeholder is the default title, Return saves) or its note ("Session
// Note": a multi-line editor). The other field is passed on from the edit as
// it was when the sheet opened; the text goes to the edit's save as typed.
class SessionEditSheet : public LibraryFieldSheet {
    Q_OBJECT

public:
    SessionEditSheet(SessionEditField field, SessionEdit edit, QWidget* parent = nullptr);

    SessionEditField field() const { return m_field; }
    static Setup setupFor(SessionEditField field, const SessionEdit& edit);

private:
    SessionEditField m_field;
};

}  // namespace corvallet
