/*
 * Supplies the default cancelDraft and leave, which succeed without contacting the host.
 */
#include "NotesAPI.h"

namespace CorvalletKit {

QCoro::Task<corvallet::Expected<void>> NotesAPI::cancelDraft(QString) const
{
    co_return corvallet::Expected<void>();
}

QCoro::Task<corvallet::Expected<void>> NotesAPI::leave() const
{
    co_return corvallet::Expected<void>();
}

}  // namespace CorvalletKit
