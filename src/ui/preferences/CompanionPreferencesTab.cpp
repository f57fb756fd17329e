/*
 * Builds the Companion page and moves values between its controls and two managers, one for
 * polling and one for OSC feedback. Values flow in by two paths: loadFields() fills the text
 * fields, at construction and on each show, while refresh() updates switches, badge, status and
 * visibility, and also runs on status changes and switch clicks. Keeping them apart means a status
 * change never overwrites text being typed. Values flow out from the handlers connected in the
 * constructor, which check the manager pointer first, as the managers are not owned here.
 */
#include "ui/preferences/CompanionPreferencesTab.h"

#include "foundation/NumberText.h"
#include "links/CompanionManager.h"
#include "log/AppLogManager.h"
#include "osc/OSCManager.h"
#include "ui/kit/Palette.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/kit/Typography.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <climits>

namespace corvallet {

namespace {

using W = Typography::Weight;

// Returns the card and hands its layout back through `body`, which must not be null. The title is
// already in that layout, so whatever the caller adds comes below it.
QWidget* companionCard(const QString& title, QWidget* parent, QVBoxLayout** body)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("companionCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    // The id selector keeps the background and border on the card itself; a rule without a
    // selector would also reach the labels and fields inside it.
    card->setStyleSheet(QStringLiteral("#companionCard { background-color: rgba(255,255,255,10); border-radius: 10px; "
                                       "border: 1px solid rgba(255,255,255,15); }"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    column->addWidget(PreferenceWidgets::label(title, Typography::font(Typography::TextStyle::Subheadline, W::Semibold),
                                    Palette::accentBlue(), card));
    *body = column;
    return card;
}

// A field with its label above it.
QLineEdit* companionField(const QString& label, const QString& placeholder, int width, QWidget* parent, QHBoxLayout* row)
{
    // The layout has no parent widget until addLayout() hands it to the row, so the field gets its
    // parent from the argument.
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addWidget(PreferenceWidgets::label(label, Typography::font(Typography::TextStyle::Caption2), Palette::secondary(), parent));
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(width);
    column->addWidget(field);
    row->addLayout(column);
    return field;
}

}  // namespace

// None tells the caller to leave the setting alone. The range is tested on the 64-bit value before
// narrowing: 4294967297 is refused here, though cut to 32 bits it would pass as port 1.
std::optional<int> CompanionPreferencesTab::portFromText(const QString& text)
{
    const std::optional<qint64> value = parseInteger(text);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return int(*value);
}

std::optional<int> CompanionPreferencesTab::intervalFromText(const QString& text)
{
    // The lower bound turns away 49 and accepts 50; the upper bound keeps the narrowing to int
    // below free of overflow.
    const std::optional<qint64> value = parseInteger(text);
    if (!value || *value < 50 || *value > INT_MAX)
        return std::nullopt;
    return int(*value);
}

QString CompanionPreferencesTab::feedbackLogLine(int controlPort, const QString& host, int port)
{
    return QStringLiteral("Companion ports, commands arrive on the OSC Control listener IN :") + QString::number(controlPort)
         + QStringLiteral(" (enable it in OSC Control); feedback published OUT to ") + host + QStringLiteral(":")
         + QString::number(port)
         + QStringLiteral("; variables polled from Companion HTTP. On one machine the control-IN and feedback ports must "
                          "differ.");
}

CompanionPreferencesTab::CompanionPreferencesTab(const Environment& env, CompanionVariableLibrary::OverlayTexts overlayTexts,
                                                 QWidget* parent)
    : QWidget(parent), m_companion(env.companion), m_osc(env.oscManager), m_log(env.log)
{
    setObjectName(QStringLiteral("companionPreferences"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(PreferenceWidgets::label(QStringLiteral("Bitfocus Companion"),
                                    Typography::font(Typography::TextStyle::Title3, W::Semibold), Palette::primary(), this));
    QLabel* caption = PreferenceWidgets::label(QStringLiteral("Pull Companion variables into overlay text, and publish Corvallet state "
                                                   "back for live button feedback."),
                                    Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
    caption->setWordWrap(true);
    titles->addWidget(caption);
    header->addLayout(titles, 1);
    header->addSpacing(16);
    auto* badge = new QWidget(this);
    badge->setObjectName(QStringLiteral("companionBadge"));
    badge->setAttribute(Qt::WA_StyledBackground, true);
    badge->setStyleSheet(QStringLiteral("#companionBadge { background-color: rgba(255,255,255,15); border-radius: 10px; }"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 3, 8, 3);
    badgeRow->setSpacing(6);
    m_badgeDot = PreferenceWidgets::label(QStringLiteral("\u25CF"), Typography::systemFont(7), Palette::secondary(), badge);
    m_badge = PreferenceWidgets::label(QString(), Typography::systemFont(11, W::Medium), Palette::secondary(), badge);
    badgeRow->addWidget(m_badgeDot);
    badgeRow->addWidget(m_badge);
    header->addWidget(badge, 0, Qt::AlignTop);
    column->addLayout(header);

    QVBoxLayout* polling = nullptr;
    column->addWidget(companionCard(QStringLiteral("\u21C4 Variable Polling"), this, &polling));
    m_poll = new QCheckBox(QStringLiteral("Poll Companion for variable values"), this);
    polling->addWidget(m_poll);
    // The fields and their captions sit in a widget of their own because refresh() hides them with
    // a single setVisible(); a bare layout has no such call.
    m_pollFields = new QWidget(this);
    auto* pollRow = new QHBoxLayout(m_pollFields);
    pollRow->setContentsMargins(0, 0, 0, 0);
    pollRow->setSpacing(12);
    // The placeholders are hints shown while a field is empty. They are never written to a
    // manager; loadFields() puts the real values in.
    m_host = companionField(QStringLiteral("Host"), QStringLiteral("127.0.0.1"), 160, m_pollFields, pollRow);
    m_port = companionField(QStringLiteral("Port"), QStringLiteral("8000"), 80, m_pollFields, pollRow);
    m_interval = companionField(QStringLiteral("Poll (ms)"), QStringLiteral("200"), 80, m_pollFields, pollRow);
    pollRow->addStretch(1);
    polling->addWidget(m_pollFields);
    m_statusRow = new QWidget(this);
    auto* statusRow = new QHBoxLayout(m_statusRow);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    m_statusDot = PreferenceWidgets::label(QStringLiteral("\u25CF"), Typography::systemFont(7), Palette::red(), m_statusRow);
    m_status = PreferenceWidgets::label(QString(), Typography::systemFont(11), Palette::secondary(), m_statusRow);
    statusRow->addWidget(m_statusDot);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    polling->addWidget(m_statusRow);

    QVBoxLayout* feedback = nullptr;
    column->addWidget(companionCard(QStringLiteral("\u25B8 Send Feedback to Companion"), this, &feedback));
    m_feedback = new QCheckBox(QStringLiteral("Publish Corvallet state (record, timecode, fps, cue) over OSC"), this);
    feedback->addWidget(m_feedback);
    QLabel* help = PreferenceWidgets::label(
        QStringLiteral("Sent as /corvallet/state/* the instant a value changes, record state, cue, and show name update "
                       "immediately; timecode/fps update once per second. Point this at the machine running Companion "
                       "(the Corvallet module's feedback listen port)."),
        Typography::font(Typography::TextStyle::Caption), Palette::secondary(), this);
    help->setWordWrap(true);
    feedback->addWidget(help);
    m_feedbackFields = new QWidget(this);
    auto* feedbackRow = new QHBoxLayout(m_feedbackFields);
    feedbackRow->setContentsMargins(0, 0, 0, 0);
    feedbackRow->setSpacing(12);
    m_feedbackHost = companionField(QStringLiteral("Host"), QStringLiteral("127.0.0.1"), 160, m_feedbackFields, feedbackRow);
    m_feedbackPort = companionField(QStringLiteral("Port"), QStringLiteral("8002"), 80, m_feedbackFields, feedbackRow);
    feedbackRow->addStretch(1);
    feedback->addWidget(m_feedbackFields);

    m_library = new CompanionVariableLibrary(env.companion, std::move(overlayTexts), this);
    column->addWidget(m_library, 1);

    // Listens to clicked, which only the user triggers, and not to toggled, which setChecked() in
    // refresh() also emits; otherwise showing a state would write it back to the manager.
    connect(m_poll, &QCheckBox::clicked, this, [this](bool on) {
        if (m_companion)
            m_companion->setEnabled(on);
        // Takes the check mark back from the manager, so the box shows what the manager holds and,
        // with no manager, returns to unchecked.
        refresh();
    });
    // Written when editing ends, so polling never goes to a half-typed address.
    connect(m_host, &QLineEdit::editingFinished, this, [this] {
        // Editing ends on Return and again when focus leaves, so the comparison spares the manager
        // a second write of the same host.
        if (m_companion && m_host->text() != m_companion->host())
            m_companion->setHost(m_host->text());
    });
    connect(m_port, &QLineEdit::editingFinished, this, [this] {
        // Text that is no valid port changes nothing in the manager. It stays in the field until
        // loadFields() next runs, which puts the port in use back.
        const std::optional<int> port = portFromText(m_port->text());
        if (m_companion && port && *port != m_companion->port())
            m_companion->setPort(*port);
    });
    connect(m_interval, &QLineEdit::editingFinished, this, [this] {
        const std::optional<int> interval = intervalFromText(m_interval->text());
        if (m_companion && interval && *interval != m_companion->pollIntervalMs())
            m_companion->setPollIntervalMs(*interval);
    });
    connect(m_feedback, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_osc)
            return;
        // Switched on before the resend and the log line below, so both come after the new setting
        // is in place. Switching off skips both.
        m_osc->setCompanionFeedbackEnabled(on);
        if (on) {
            // Record state and cue are otherwise sent when they change, so a listener would not
            // learn the present values until the next change.
            m_osc->resendCompanionState();
            if (m_log)
                m_log->log(QStringLiteral("INFO"), QStringLiteral("companion"),
                           feedbackLogLine(m_osc->remoteControlPort(), m_osc->companionFeedbackHost(),
                                           m_osc->companionFeedbackPort()));
        }
        refresh();
    });
    // The new destination gets the current state at once.
    connect(m_feedbackHost, &QLineEdit::editingFinished, this, [this] {
        // An unchanged host returns early, so merely leaving the field does not send the whole
        // state again.
        if (!m_osc || m_feedbackHost->text() == m_osc->companionFeedbackHost())
            return;
        m_osc->setCompanionFeedbackHost(m_feedbackHost->text());
        m_osc->resendCompanionState();
    });
    connect(m_feedbackPort, &QLineEdit::editingFinished, this, [this] {
        const std::optional<int> port = portFromText(m_feedbackPort->text());
        if (!m_osc || !port || *port == m_osc->companionFeedbackPort())
            return;
        // The cast loses nothing, because portFromText() has already limited the value to 1 to
        // 65535.
        m_osc->setCompanionFeedbackPort(std::uint16_t(*port));
        m_osc->resendCompanionState();
    });
    // Only polling status arrives by signal. A feedback setting changed elsewhere appears at the
    // next refresh(), whether from a status change, a click on a switch or the page being shown.
    if (m_companion)
        connect(m_companion.data(), &CompanionManager::statusChanged, this, &CompanionPreferencesTab::refresh);
    loadFields();
    refresh();
}

void CompanionPreferencesTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The settings may have changed while the page was hidden. Reloading also replaces any refused
    // text left in a field.
    loadFields();
    refresh();
}

// setText() does not emit editingFinished, so filling the fields here never writes back to the
// managers. With a manager gone, its fields keep their last text.
void CompanionPreferencesTab::loadFields()
{
    if (m_companion) {
        m_host->setText(m_companion->host());
        m_port->setText(QString::number(m_companion->port()));
        m_interval->setText(QString::number(m_companion->pollIntervalMs()));
    }
    if (m_osc) {
        m_feedbackHost->setText(m_osc->companionFeedbackHost());
        m_feedbackPort->setText(QString::number(m_osc->companionFeedbackPort()));
    }
}

// The badge knows three states only: "Off" without a manager or with polling disabled, then
// "Connected" or "Connecting…". The manager's own message goes to statusText() instead.
QString CompanionPreferencesTab::badgeText() const
{
    if (!m_companion || !m_companion->enabled())
        return QStringLiteral("Off");
    return m_companion->isConnected() ? QStringLiteral("Connected") : QStringLiteral("Connecting\u2026");
}

QString CompanionPreferencesTab::statusText() const
{
    if (!m_companion)
        return QString();
    if (m_companion->isConnected())
        return QStringLiteral("Connected \u00B7 %1:%2").arg(m_companion->host()).arg(m_companion->port());
    return m_companion->statusMessage().isEmpty() ? QStringLiteral("Not connected") : m_companion->statusMessage();
}

// Reads everything afresh from the managers, so it can run at any time and in any number. A
// missing manager counts as switched off, which hides the fields that belong to it.
void CompanionPreferencesTab::refresh()
{
    const bool polling = m_companion && m_companion->enabled();
    const bool connected = m_companion && m_companion->isConnected();
    m_poll->setChecked(polling);
    m_badge->setText(badgeText());
    // Grey means polling is off, orange that it is on but not yet connected, green that it is
    // connected. The dot in the status row has no grey, since that row is hidden while polling is
    // off.
    PreferenceWidgets::setTextColor(m_badgeDot, !polling ? Palette::secondary() : (connected ? Palette::green() : Palette::orange()));
    m_pollFields->setVisible(polling);
    m_statusRow->setVisible(polling);
    m_status->setText(statusText());
    PreferenceWidgets::setTextColor(m_statusDot, connected ? Palette::green() : Palette::red());
    const bool publishing = m_osc && m_osc->companionFeedbackEnabled();
    m_feedback->setChecked(publishing);
    m_feedbackFields->setVisible(publishing);
}

}  // namespace corvallet
