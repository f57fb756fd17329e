#pragma once

#include <QDialog>
#include <QPointer>
#include <QJsonObject>
#include <QUrl>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace corvallet {

class AccountManager;
class PlainLabel;
class UserDefaults;

// "Contact Support": an address to answer to, a category, an urgency, a
// subject, a message and optionally the versions, posted as one JSON object
// to "/api/support/request" (no token; straight to the service, not through
// the cloud gate). An accepted request shows its ticket number; a refused
// one its text in red, with the form kept.
class SupportRequestSheet : public QDialog {
    Q_OBJECT

public:
    enum class Category { question, problem, billing, education, other };
    enum class Urgency { later, soon, now };
    static QString rawValue(Category category);
    static QString label(Category category);
    static QString rawValue(Urgency urgency);
    static QString label(Urgency urgency);

    struct Environment {
        AccountManager* account = nullptr;        // fills the address when known
        UserDefaults* defaults = nullptr;         // none: the standard defaults
        std::function<QUrl()> baseURL;            // none: the cloud service's base address
        QNetworkAccessManager* nam = nullptr;     // none: one of its own
    };

    explicit SupportRequestSheet(Environment environment, QWidget* parent = nullptr);

    static bool canSend(const QString& email, const QString& subject, const QString& message);
    // What the failure texts name.
    QString supportAddress() const;
    // The request body of the form as it stands.
    QJsonObject requestBody() const;
    void send();

    bool isSending() const { return m_isSending; }
    const std::optional<QString>& ticket() const { return m_ticket; }
    const std::optional<QString>& errorText() const { return m_errorText; }

    QLineEdit* emailField() const { return m_email; }
    QComboBox* categoryPicker() const { return m_category; }
    QComboBox* urgencyPicker() const { return m_urgency; }
    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* messageField() const { return m_message; }
    QCheckBox* versionsSwitch() const { return m_versions; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    PlainLabel* thanksLabel() const { return m_thanks; }
    PlainLabel* errorLabel() const { return m_error; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sent(QNetworkReply* reply);
    void refresh();

    Environment m_env;
    QPointer<AccountManager> m_account;
    QNetworkAccessManager* m_ownNam = nullptr;
    bool m_isSending = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_ticket;

    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_email = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_urgency = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QCheckBox* m_versions = nullptr;
    PlainLabel* m_error = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_send = nullptr;
    PlainLabel* m_thanks = nullptr;
};

}  // namespace corvallet
