#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvallet {

// The application's state of the feedback and support forms: whether each is
// shown and what the feedback form opens with. The main window presents the
// forms while their flags are set.
class AppFeedbackForms : public QObject {
    Q_OBJECT
public:
    enum class Category { bug, feedback };

    using QObject::QObject;

    bool showAlphaFeedbackSheet() const { return m_showAlphaFeedbackSheet; }
    void setShowAlphaFeedbackSheet(bool value);
    bool showSupportRequestSheet() const { return m_showSupportRequestSheet; }
    void setShowSupportRequestSheet(bool value);
    Category alphaFeedbackCategory() const { return m_alphaFeedbackCategory; }
    const std::optional<QString>& alphaFeedbackSubject() const { return m_alphaFeedbackSubject; }
    const std::optional<QString>& alphaFeedbackMessage() const { return m_alphaFeedbackMessage; }
    // What a form filled in earlier left behind (the form writes these back).
    void setAlphaFeedbackSubject(const std::optional<QString>& value) { m_alphaFeedbackSubject = value; }
    void setAlphaFeedbackMessage(const std::optional<QString>& value) { m_alphaFeedbackMessage = value; }

    // Opens the feedback form afresh with `category` and empty fields, or
    // with a prepared subject and message.
    void presentFeedbackForm(Category category, std::optional<QString> subject = std::nullopt,
                             std::optional<QString> message = std::nullopt);

signals:
    void showAlphaFeedbackSheetChanged();
    void showSupportRequestSheetChanged();

private:
    bool m_showAlphaFeedbackSheet = false;
    bool m_showSupportRequestSheet = false;
    Category m_alphaFeedbackCategory = Category::bug;
    std::optional<QString> m_alphaFeedbackSubject;
    std::optional<QString> m_alphaFeedbackMessage;
};

}  // namespace corvallet
