/*
 * Builds the support form and its thank-you page, and carries one request at a time from the
 * fields to the service and back. Edits run refresh(), which opens or closes the Send button
 * through canSend(). send() marks the sheet busy and hands requestBody() to postFeedbackJSON;
 * sent() then turns the reply into either a ticket or an error text. The widgets follow three
 * pieces of state, m_isSending, m_errorText and m_ticket, so a change to one of them shows only
 * after refresh() has run.
 */
#include "ui/feedback/SupportRequestSheet.h"

#include "account/AccountManager.h"
#include "account/CrashReporter.h"
#include "foundation/AppInfo.h"
#include "foundation/UserDefaults.h"
#include "shared-client/CloudService.h"
#include "ui/feedback/FeedbackPost.h"
#include "ui/feedback/FeedbackSettingsKeys.h"
#include "ui/kit/PlainLabel.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>

namespace corvallet {

namespace {

constexpr int kSupportTimeoutMs = 30'000;

PlainLabel* groupLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainLabel(text, parent);
    label->setFont(Typography::font(Typography::TextStyle::Caption, Typography::Weight::Bold));
    label->setStyleSheet(QStringLiteral("color: rgba(255,255,255,150);"));
    return label;
}

}  // namespace

// The word the request carries for a category. The constructor stores it as the picker's item data
// and requestBody() reads it back from there, so label() can be reworded without changing what the
// service receives. The switch has no default, which lets a compiler warn when a new enumerator
// lacks a case; the empty string after it is reached only by a value outside the enum.
QString SupportRequestSheet::rawValue(Category category)
{
    switch (category) {
    case Category::question: return QStringLiteral("question");
    case Category::problem: return QStringLiteral("problem");
    case Category::billing: return QStringLiteral("billing");
    case Category::education: return QStringLiteral("education");
    case Category::other: return QStringLiteral("other");
    }
    return {};
}

QString SupportRequestSheet::label(Category category)
{
    switch (category) {
    case Category::question: return QStringLiteral("Question");
    case Category::problem: return QStringLiteral("Something isn't working");
    case Category::billing: return QStringLiteral("Billing or licence");
    case Category::education: return QStringLiteral("Education licences");
    case Category::other: return QStringLiteral("Other");
    }
    return {};
}

// Works as the category's raw value does: item data of the urgency picker, sent as it stands.
QString SupportRequestSheet::rawValue(Urgency urgency)
{
    switch (urgency) {
    case Urgency::later: return QStringLiteral("later");
    case Urgency::soon: return QStringLiteral("soon");
    case Urgency::now: return QStringLiteral("now");
    }
    return {};
}

QString SupportRequestSheet::label(Urgency urgency)
{
    switch (urgency) {
    case Urgency::later: return QStringLiteral("Not urgent");
    case Urgency::soon: return QStringLiteral("This week");
    case Urgency::now: return QStringLiteral("In a venue now");
    }
    return {};
}

SupportRequestSheet::SupportRequestSheet(Environment environment, QWidget* parent)
    : QDialog(parent), m_env(std::move(environment)), m_account(m_env.account)
{
    setObjectName(QStringLiteral("supportRequestSheet"));
    setWindowTitle(QStringLiteral("Contact Support"));
    setFixedWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    auto* title = new PlainLabel(QStringLiteral("Contact Support"), this);
    title->setFont(Typography::font(Typography::TextStyle::Title3, Typography::Weight::Bold));
    column->addWidget(title);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    auto* form = new QWidget(m_pages);
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(14);
    // Puts a caption above a control and appends the pair to the form, so the order of the calls
    // below is the order on screen.
    const auto group = [&](const QString& text, QWidget* control) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(groupLabel(text, form));
        box->addWidget(control);
        fields->addLayout(box);
    };
    m_email = new QLineEdit(form);
    m_email->setPlaceholderText(QStringLiteral("you@example.com"));
    group(QStringLiteral("Your email"), m_email);
    m_category = new QComboBox(form);
    // A new category has to be added to this list as well as to both switches, or the picker never
    // offers it. The first item added becomes the current one, so an untouched form sends
    // "question", and "later" for the urgency below.
    for (Category c : {Category::question, Category::problem, Category::billing, Category::education, Category::other})
        m_category->addItem(label(c), rawValue(c));
    group(QStringLiteral("What is it about?"), m_category);
    m_urgency = new QComboBox(form);
    for (Urgency u : {Urgency::later, Urgency::soon, Urgency::now})
        m_urgency->addItem(label(u), rawValue(u));
    group(QStringLiteral("How urgent is it?"), m_urgency);
    m_subject = new QLineEdit(form);
    m_subject->setPlaceholderText(QStringLiteral("Short summary"));
    group(QStringLiteral("Subject"), m_subject);
    m_message = new QPlainTextEdit(form);
    m_message->setFont(Typography::systemFont(12));
    m_message->setMinimumHeight(130);
    m_message->setMaximumHeight(180);
    group(QStringLiteral("Message"), m_message);
    // The system's own name and version, as the request carries them.
    m_versions = new QCheckBox(QStringLiteral("Include my Corvallet and %1 versions").arg(QSysInfo::prettyProductName()),
                               form);
    m_versions->setChecked(true);
    m_versions->setFont(Typography::font(Typography::TextStyle::Caption));
    fields->addWidget(m_versions);
    auto* note = new PlainLabel(QStringLiteral("This goes to the same place as email. For a crash or a recording that "
                                               "failed, use Send Feedback so the logs come with it."),
                                form);
    note->setWordWrap(true);
    note->setFont(Typography::font(Typography::TextStyle::Caption2));
    fields->addWidget(note);
    m_error = new PlainLabel(form);
    m_error->setObjectName(QStringLiteral("supportError"));
    m_error->setWordWrap(true);
    m_error->setStyleSheet(QStringLiteral("color: #ff453a;"));
    fields->addWidget(m_error);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), form);
    m_send = new QPushButton(QStringLiteral("Send"), form);
    // As the dialog's default button, Send also answers the Return key in the line edits; while
    // refresh() keeps it disabled, Return sends nothing.
    m_send->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    fields->addLayout(buttons);
    // The form must be added first and the thanks page second: the stack starts on index 0, and
    // refresh() switches to the thanks page by the fixed index 1.
    m_pages->addWidget(form);

    auto* thanks = new QWidget(m_pages);
    auto* thanksColumn = new QVBoxLayout(thanks);
    thanksColumn->setContentsMargins(0, 0, 0, 0);
    thanksColumn->setSpacing(8);
    m_thanks = new PlainLabel(thanks);
    m_thanks->setFont(Typography::font(Typography::TextStyle::Headline));
    thanksColumn->addWidget(m_thanks);
    auto* reply = new PlainLabel(QStringLiteral("Quote that number if you write to us again. We usually reply within "
                                                "one working day (AEST)."),
                                 thanks);
    reply->setWordWrap(true);
    thanksColumn->addWidget(reply);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), thanks);
    done->setObjectName(QStringLiteral("supportDone"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    doneRow->addWidget(done);
    thanksColumn->addLayout(doneRow);
    m_pages->addWidget(thanks);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_send, &QPushButton::clicked, this, &SupportRequestSheet::send);
    connect(m_email, &QLineEdit::textChanged, this, &SupportRequestSheet::refresh);
    connect(m_subject, &QLineEdit::textChanged, this, &SupportRequestSheet::refresh);
    connect(m_message, &QPlainTextEdit::textChanged, this, &SupportRequestSheet::refresh);
    // Comes last because refresh() touches widgets of both pages. It sets the starting state:
    // error line hidden, and Send disabled as long as the fields are empty.
    refresh();
}

// A light check of the form, not of the address: any text with an "@" passes. The message needs at
// least five characters after trimming, so " help " counts as 4 and is refused, while "help!"
// counts as 5 and passes.
bool SupportRequestSheet::canSend(const QString& email, const QString& subject, const QString& message)
{
    return email.contains(QLatin1Char('@')) && !subject.trimmed().isEmpty() && message.trimmed().size() > 4;
}

QString SupportRequestSheet::supportAddress() const
{
    // An address stored in the settings wins over the built-in one; the environment's defaults are
    // read if given, otherwise the standard ones.
    const UserDefaults& defaults = m_env.defaults ? *m_env.defaults : UserDefaults::standard();
    return defaults.stringValue(QString::fromLatin1(FeedbackSettingsKeys::supportEmail))
        .value_or(QStringLiteral("support@corvallet.app"));
}

QJsonObject SupportRequestSheet::requestBody() const
{
    // The texts are trimmed here just as canSend() trims the subject and message, so what was
    // checked is what is sent.
    QJsonObject body{
        {QStringLiteral("email"), m_email->text().trimmed()},
        {QStringLiteral("category"), m_category->currentData().toString()},
        {QStringLiteral("urgency"), m_urgency->currentData().toString()},
        {QStringLiteral("subject"), m_subject->text().trimmed()},
        {QStringLiteral("message"), m_message->toPlainText().trimmed()},
        // The service's channel names stay as they were first given.
        {QStringLiteral("channel"), QStringLiteral("macos")},
    };
    // Unticked, both version keys are left out altogether rather than sent empty. An empty
    // application version becomes "unknown", which makes the field "unknown (unknown)".
    if (m_versions->isChecked()) {
        const QString version = AppInfo::version().isEmpty() ? QStringLiteral("unknown") : AppInfo::version();
        body.insert(QStringLiteral("appVersion"), version + QStringLiteral(" (") + version + QLatin1Char(')'));
        body.insert(QStringLiteral("macosVersion"), CrashReporter::systemVersionText());
    }
    return body;
}

// Starts a request and returns at once; the outcome arrives in sent(). The fields are not checked
// here, only by the enabled state of the Send button, so a direct caller should ask canSend()
// first.
void SupportRequestSheet::send()
{
    if (m_isSending)
        return;
    m_errorText.reset();
    // Set before anything is posted, so that a second call meets the guard above instead of
    // sending the request twice. Each path that ends in failure has to clear it again, or the Send
    // and Cancel buttons stay disabled.
    m_isSending = true;
    refresh();
    // Made on the first send that needs it and kept for later tries. As a child of the sheet it is
    // destroyed together with it.
    if (!m_env.nam && !m_ownNam)
        m_ownNam = new QNetworkAccessManager(this);
    const QUrl base = m_env.baseURL ? m_env.baseURL() : CorvalletKit::CloudService::baseURL();
    const QPointer<SupportRequestSheet> self(this);
    const auto sentTo = [self](QNetworkReply* reply) {
        if (self)
            self->sent(reply);
    };
    const bool formed = postFeedbackJSON(m_env.nam ? *m_env.nam : *m_ownNam, base,
                                         QStringLiteral("/api/support/request"), requestBody(), kSupportTimeoutMs, this, sentTo);
    // On false the callback never runs, so the busy state is undone here and not in sent().
    if (!formed) {
        m_errorText = QStringLiteral("Could not build the request.");
        m_isSending = false;
        refresh();
        return;
    }
}

void SupportRequestSheet::sent(QNetworkReply* reply)
{
    const QPointer<SupportRequestSheet> self(this);
    // No reply means the host look-up found no address. Nothing was posted, so there is nothing to
    // wait for or delete.
    if (!reply) {
        m_errorText = QStringLiteral("Could not send: the server's address was not found.");
        m_isSending = false;
        refresh();
        return;
    }
    // The reply outlives a dismissed sheet; it is then dropped unread.
    connect(reply, &QNetworkReply::finished, reply, [self, reply] {
        // Asked for before the check on the sheet, so the reply is released on that path too.
        // Deletion waits for the event loop, which leaves the reply readable for the rest of this
        // handler.
        reply->deleteLater();
        if (!self)
            return;
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QByteArray bytes = reply->readAll();
        // The status is tested before error(), because Qt also reports an error for HTTP answers
        // such as 404. With a status the server did answer, and its own message can be shown;
        // without one the request failed on the way.
        if (!statusValue.isValid()) {
            if (reply->error() != QNetworkReply::NoError)
                self->m_errorText = QStringLiteral("Could not send: ") + reply->errorString() + QStringLiteral(". Email ")
                    + self->supportAddress() + QLatin1Char('.');
            else
                self->m_errorText = QStringLiteral("No response from the server.");
        } else {
            const int status = statusValue.toInt();
            // Bytes that are not a JSON object give an empty object here, so the look-ups below
            // fall back to their default texts instead of failing.
            const QJsonObject object = QJsonDocument::fromJson(bytes).object();
            if (status >= 200 && status <= 299) {
                const QJsonValue ticket = object.value(QStringLiteral("ticket"));
                // A 2xx answer counts as accepted even without a usable ticket. Only a JSON string
                // is taken: "T-12" is shown as it is, while the number 12 gives "received".
                self->m_ticket = ticket.isString() ? ticket.toString() : QStringLiteral("received");
            } else {
                const QJsonValue message = object.value(QStringLiteral("message"));
                // The server's own text is preferred. A 503 without one reads "Could not send
                // (503). Email", followed by supportAddress().
                self->m_errorText = message.isString()
                    ? message.toString()
                    : QStringLiteral("Could not send (%1). Email %2.").arg(status).arg(self->supportAddress());
            }
        }
        self->m_isSending = false;
        self->refresh();
    });
}

// Fills in the account's address only while the field is empty, so an address the user typed
// survives the sheet being shown again. setText() emits textChanged, which runs refresh().
void SupportRequestSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_email->text().isEmpty() && m_account && m_account->userEmail() && !m_account->userEmail()->isEmpty())
        m_email->setText(*m_account->userEmail());
}

void SupportRequestSheet::refresh()
{
    // Once a ticket is set the form is not brought back: every later refresh() ends here, and a
    // further request needs a new sheet.
    if (m_ticket) {
        m_thanks->setText(QStringLiteral("Thanks, we have your request: ") + *m_ticket);
        m_pages->setCurrentIndex(1);
        return;
    }
    m_error->setText(m_errorText.value_or(QString()));
    m_error->setVisible(m_errorText.has_value());
    m_cancel->setEnabled(!m_isSending);
    m_send->setText(m_isSending ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"));
    m_send->setEnabled(!m_isSending && canSend(m_email->text(), m_subject->text(), m_message->toPlainText()));
}

}  // namespace corvallet
