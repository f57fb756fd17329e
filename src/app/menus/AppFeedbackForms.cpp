/*
 * Holds what the forms open with and signals on each assignment of a shown flag.
 */
#include "app/menus/AppFeedbackForms.h"

namespace corvallet {

void AppFeedbackForms::setShowAlphaFeedbackSheet(bool value)
{
    m_showAlphaFeedbackSheet = value;
    // Every assignment: a form already shown is filled in again.
    emit showAlphaFeedbackSheetChanged();
}

void AppFeedbackForms::setShowSupportRequestSheet(bool value)
{
    m_showSupportRequestSheet = value;
    emit showSupportRequestSheetChanged();
}

void AppFeedbackForms::presentFeedbackForm(Category category, std::optional<QString> subject,
                                           std::optional<QString> message)
{
    // Category and texts are stored before the flag is set, so listeners to its signal already
    // find them; std::nullopt clears a text left from earlier.
    m_alphaFeedbackCategory = category;
    m_alphaFeedbackSubject = std::move(subject);
    m_alphaFeedbackMessage = std::move(message);
    setShowAlphaFeedbackSheet(true);
}

}  // namespace corvallet
