/*
 * Builds the beta feedback form and sends it as JSON in a chain of asynchronous steps. submit()
 * checks for an account email, gathers the texts and logs, and waits for the diagnostics snapshot;
 * post() then hands the body to the request helper, and sent() waits for the server's reply.
 * m_isSending stays true along the whole chain and is cleared wherever it ends, in success or
 * failure. m_errorText and m_successText hold the outcome, and refresh() turns these fields into
 * the status line and button states.
 */
#include "ui/feedback/AlphaFeedbackSheet.h"

#include "account/AccountManager.h"
#include "account/CrashReporter.h"
#include "diagnostics/ReportRedaction.h"
#include "foundation/AppInfo.h"
#include "log/AppLogManager.h"
#include "shared-client/CloudService.h"
#include "ui/feedback/FeedbackPost.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/SegmentedControl.h"
#include "ui/kit/Typography.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvallet {

namespace {

// Time limit handed to the request helper, 60 seconds.
constexpr int kFeedbackTimeoutMs = 60'000;
// Keeps the success line readable for 0.9 seconds before the sheet closes itself.
constexpr int kCloseAfterSentMs = 900;

PlainLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    return label;
}

PlainLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Typography::font(Typography::TextStyle::Caption2));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    return label;
}

}  // namespace

// The account is taken from m_env, not from the parameter, which has been moved from by then.
AlphaFeedbackSheet::AlphaFeedbackSheet(Environment environment, Category category, std::optional<QString> subject,
                                       std::optional<QString> message, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment)), m_account(m_env.account)
{
    setObjectName(QStringLiteral("alphaFeedbackSheet"));
    setWindowTitle(QStringLiteral("Beta Feedback"));
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    auto* title = new PlainLabel(QStringLiteral("Beta Feedback"), this);
    title->setFont(Typography::font(Typography::TextStyle::Title3, Typography::Weight::Bold));
    column->addWidget(title);
    m_type = new SegmentedControl({QStringLiteral("Bug Report"), QStringLiteral("Feedback")}, this);
    // Index 0 is a bug report and index 1 is feedback. category() maps back the same way, so the
    // order of the segments and both mappings must change together.
    m_type->setCurrentIndex(category == Category::bug ? 0 : 1);
    column->addWidget(m_type);
    // Captures by reference, which holds only because it is called nowhere but inside this
    // constructor.
    const auto block = [&](const QString& text, QWidget* control) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(fieldLabel(text, this));
        box->addWidget(control);
        column->addLayout(box);
    };
    m_subject = new QLineEdit(this);
    m_subject->setPlaceholderText(QStringLiteral("Short summary"));
    block(QStringLiteral("Subject"), m_subject);
    m_message = new QPlainTextEdit(this);
    m_message->setFont(Typography::systemFont(12));
    m_message->setMinimumHeight(120);
    m_message->setMaximumHeight(160);
    block(QStringLiteral("Message"), m_message);
    m_steps = new QPlainTextEdit(this);
    m_steps->setFont(Typography::systemFont(11));
    m_steps->setMinimumHeight(58);
    m_steps->setMaximumHeight(80);
    block(QStringLiteral("Steps To Reproduce (optional)"), m_steps);
    m_expected = new QLineEdit(this);
    m_expected->setPlaceholderText(QStringLiteral("What should have happened?"));
    block(QStringLiteral("Expected Result (optional)"), m_expected);
    column->addWidget(note(QStringLiteral("Diagnostics + recent logs will be attached automatically."), this));
    column->addWidget(note(QStringLiteral("Thank you for taking the time to share this. Your report directly helps us "
                                          "make Corvallet more reliable."),
                           this));
    m_status = new PlainLabel(this);
    m_status->setObjectName(QStringLiteral("feedbackStatus"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_send = new QPushButton(QStringLiteral("Send"), this);
    m_send->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    column->addLayout(buttons);

    // The opening values: a prepared subject, else the category's; a prepared message.
    m_subject->setText(subject && !subject->isEmpty() ? *subject
                       : category == Category::feedback ? QStringLiteral("Beta feedback")
                                                        : QStringLiteral("Bug report"));
    if (message && !message->isEmpty())
        m_message->setPlainText(*message);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &AlphaFeedbackSheet::submit);
    // Connected after the opening values are set, so filling them in does not emit textsChanged as
    // if the person had typed. That is why refresh() is called once by hand below.
    const auto changed = [this] {
        emit textsChanged(m_subject->text(), m_message->toPlainText());
        refresh();
    };
    connect(m_subject, &QLineEdit::textChanged, this, changed);
    connect(m_message, &QPlainTextEdit::textChanged, this, changed);
    refresh();
}

// Any index other than 1 counts as a bug report, including the -1 many Qt controls use for no
// selection.
AlphaFeedbackSheet::Category AlphaFeedbackSheet::category() const
{
    return m_type->currentIndex() == 1 ? Category::feedback : Category::bug;
}

// Text made only of spaces or line breaks trims to nothing and keeps Send disabled. The steps and
// the expected result are optional and play no part.
bool AlphaFeedbackSheet::canSend(const QString& subject, const QString& message)
{
    return !subject.trimmed().isEmpty() && !message.trimmed().isEmpty();
}

void AlphaFeedbackSheet::submit()
{
    // Blocks a second submission while the snapshot or the request of the first is still under
    // way.
    if (m_isSending)
        return;
    // Both outcomes are cleared first, because refresh() lets an error win and an old one would
    // hide a later success.
    m_errorText.reset();
    m_successText.reset();
    // No account, an account without an email and a blank email all end up as an empty string, so
    // one check covers the three.
    const QString email = m_account && m_account->userEmail() ? m_account->userEmail()->trimmed() : QString();
    if (email.isEmpty()) {
        m_errorText = QStringLiteral("Sign in first so we can attach your account email.");
        refresh();
        return;
    }
    // Set before the snapshot is requested, so Send and Cancel are already disabled during that
    // wait and not just during the upload.
    m_isSending = true;
    refresh();
    AppLogManager& log = m_env.log ? *m_env.log : AppLogManager::shared();
    // The same text fills both halves of appVersion below, so an empty version is sent as "unknown
    // (unknown)".
    const QString version = AppInfo::version().isEmpty() ? QStringLiteral("unknown") : AppInfo::version();
    QJsonObject body{
        {QStringLiteral("email"), email},
        {QStringLiteral("subject"), m_subject->text().trimmed()},
        {QStringLiteral("message"), m_message->toPlainText().trimmed()},
        {QStringLiteral("category"), category() == Category::bug ? QStringLiteral("bug") : QStringLiteral("feedback")},
        {QStringLiteral("appVersion"), version + QStringLiteral(" (") + version + QLatin1Char(')')},
        {QStringLiteral("macosVersion"), CrashReporter::systemVersionText()},
        {QStringLiteral("projectName"), m_env.projectName ? m_env.projectName() : QStringLiteral("Untitled")},
        {QStringLiteral("stepsToReproduce"), m_steps->toPlainText().trimmed()},
        {QStringLiteral("expectedResult"), m_expected->text().trimmed()},
        // The log lines with what the bug report blanks blanked here too.
        {QStringLiteral("logsText"), ReportRedaction().apply(log.recentEntriesText(300, 160'000))},
    };
    // The snapshot's volume reads run off the main thread; the request
    // leaves when they are back.
    const QPointer<AlphaFeedbackSheet> self(this);
    // The lambda is mutable because it adds the snapshot to its own copy of the body. The sheet
    // can be gone when the answer comes, and then nothing is sent.
    takeDiagnosticsSnapshot(m_env.diagnostics, this, [self, body](QJsonObject diagnostics) mutable {
        if (!self)
            return;
        body.insert(QStringLiteral("diagnostics"), diagnostics);
        self->post(body);
    });
}

void AlphaFeedbackSheet::post(QJsonObject body)
{
    // Made only when the environment supplies no manager, then kept for later attempts. As a child
    // of the sheet it is destroyed with it.
    if (!m_env.nam && !m_ownNam)
        m_ownNam = new QNetworkAccessManager(this);
    const QUrl base = m_env.baseURL ? m_env.baseURL() : CorvalletKit::CloudService::baseURL();
    const QPointer<AlphaFeedbackSheet> self(this);
    const auto sentTo = [self](QNetworkReply* reply) {
        if (self)
            self->sent(reply);
    };
    const bool formed = postFeedbackJSON(m_env.nam ? *m_env.nam : *m_ownNam, base, QStringLiteral("/api/alpha-feedback-app"),
                                         body, kFeedbackTimeoutMs, this, sentTo);
    // Ends the attempt at once. Clearing m_isSending lets the person press Send again, with the
    // texts still in the form.
    if (!formed) {
        m_errorText = QStringLiteral("Could not build feedback request.");
        m_isSending = false;
        refresh();
        return;
    }
}

void AlphaFeedbackSheet::sent(QNetworkReply* reply)
{
    const QPointer<AlphaFeedbackSheet> self(this);
    // A null reply is how the helper says that no request went out, so there is nothing to connect
    // to or delete.
    if (!reply) {
        m_errorText = QStringLiteral("Could not send: the server's address was not found.");
        m_isSending = false;
        refresh();
        return;
    }
    // The reply itself is the context object, not the sheet. With the sheet as context the
    // connection would vanish along with it, and deleteLater() would not run for a reply that
    // belongs to a longer-lived shared manager.
    connect(reply, &QNetworkReply::finished, reply, [self, reply] {
        reply->deleteLater();
        if (!self)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The status is tested before error(), because Qt also reports an error for HTTP failures.
        // A 204 counts as sent and a 503 reads "Submission failed (503).", while the errorString()
        // branch is left for replies without a status, such as a refused connection.
        if (status.isValid()) {
            const int code = status.toInt();
            if (code >= 200 && code <= 299) {
                self->m_successText = QStringLiteral("Sent. Thank you, diagnostics were attached.");
                // The sheet is the timer's context, so closing and deleting it within the delay
                // drops the pending accept().
                QTimer::singleShot(kCloseAfterSentMs, self, [self] {
                    if (self)
                        self->accept();
                });
            } else {
                self->m_errorText = QStringLiteral("Submission failed (%1).").arg(code);
            }
        } else if (reply->error() != QNetworkReply::NoError) {
            self->m_errorText = QStringLiteral("Submission failed: ") + reply->errorString();
        } else {
            self->m_errorText = QStringLiteral("No server response.");
        }
        self->m_isSending = false;
        self->refresh();
    });
}

// Called after each change of state or text. An error takes precedence over a success, and with
// neither the status label is hidden so that it takes no room in the column.
void AlphaFeedbackSheet::refresh()
{
    if (m_errorText) {
        m_status->setText(*m_errorText);
        m_status->setStyleSheet(QStringLiteral("color: #ff453a;"));
    } else if (m_successText) {
        m_status->setText(*m_successText);
        m_status->setStyleSheet(QStringLiteral("color: #32d74b;"));
    } else {
        m_status->clear();
    }
    m_status->setVisible(m_errorText || m_successText);
    m_cancel->setEnabled(!m_isSending);
    m_send->setText(m_isSending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"));
    // Send needs both an idle sheet and two non-blank texts, so a failed attempt enables it again
    // as soon as m_isSending is cleared.
    m_send->setEnabled(!m_isSending && canSend(m_subject->text(), m_message->toPlainText()));
}

}  // namespace corvallet
