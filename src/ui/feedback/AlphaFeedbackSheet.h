#pragma once

#include "account/DiagnosticsSnapshot.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QLineEdit;
class QNetworkAccessManager;
class QNetworkReply;
class QPlainTextEdit;
class QPushButton;

namespace corvallet {

class AccountManager;
class AppLogManager;
class PlainLabel;
class SegmentedControl;

// "Beta Feedback": a bug report or feedback with the signed-in account's
// address, the versions, the project's name, a snapshot of the live set-up
// and the latest log lines through the bug report's redaction, posted to
// "/api/alpha-feedback-app" (no token; straight to the service). Sent, it
// thanks the user and closes 0.9 s later.
class AlphaFeedbackSheet : public QDialog {
    Q_OBJECT

public:
    enum class Category { bug, feedback };

    struct Environment {
        AccountManager* account = nullptr;
        DiagnosticsSources diagnostics;
        AppLogManager* log = nullptr;                 // none: the shared log
        std::function<QString()> projectName;         // "Untitled" without a project
        std::function<QUrl()> baseURL;                // none: the cloud service's base address
        QNetworkAccessManager* nam = nullptr;         // none: one of its own
    };

    AlphaFeedbackSheet(Environment environment, Category category, std::optional<QString> subject,
                       std::optional<QString> message, QWidget* parent = nullptr);

    static bool canSend(const QString& subject, const QString& message);
    void submit();

    bool isSending() const { return m_isSending; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    const std::optional<QString>& successText() const { return m_successText; }
    Category category() const;

    QLineEdit* subjectField() const { return m_subject; }
    QPlainTextEdit* messageField() const { return m_message; }
    QPlainTextEdit* stepsField() const { return m_steps; }
    QLineEdit* expectedField() const { return m_expected; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }
    PlainLabel* statusLabel() const { return m_status; }

signals:
    // The subject and message as they stand, for the application's forms state.
    void textsChanged(const QString& subject, const QString& message);

private:
    void sent(QNetworkReply* reply);
    void refresh();
    void post(QJsonObject body);

    Environment m_env;
    QPointer<AccountManager> m_account;
    QNetworkAccessManager* m_ownNam = nullptr;
    bool m_isSending = false;
    std::optional<QString> m_errorText;
    std::optional<QString> m_successText;

    SegmentedControl* m_type = nullptr;
    QLineEdit* m_subject = nullptr;
    QPlainTextEdit* m_message = nullptr;
    QPlainTextEdit* m_steps = nullptr;
    QLineEdit* m_expected = nullptr;
    PlainLabel* m_status = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_send = nullptr;
};

}  // namespace corvallet
