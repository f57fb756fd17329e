#include "app/AppFeedbackForms.h"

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

void AppFeedbackForms::presentFeedbackForm(Category category)
{
    m_alphaFeedbackCategory = category;
    m_alphaFeedbackSubject.reset();
    m_alphaFeedbackMessage.reset();
    setShowAlphaFeedbackSheet(true);
}

}  // namespace corvallet
