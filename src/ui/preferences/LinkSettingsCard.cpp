#include "ui/preferences/LinkSettingsCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TrackingReceiverCard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvallet {

LinkSettingsCard::LinkSettingsCard(const QString& title, const QString& toggleText, Link link, QWidget* parent)
    : QGroupBox(title, parent), m_link(std::move(link))
{
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(10);

    m_toggle = new ToggleSwitch(toggleText, this);
    m_toggle->setCheckable(true);
    rows->addWidget(m_toggle);
    if (!m_link.note.isEmpty())
        rows->addWidget(PreferenceWidgets::note(m_link.note, 11, Palette::secondary(), this));

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < m_link.fields.size(); ++i) {
        const Field& f = m_link.fields[i];
        grid->addWidget(PreferenceWidgets::caption(f.label, Typography::font(Typography::TextStyle::Body), 130, this),
                        i, 0);
        auto* edit = new QLineEdit(this);
        edit->setAccessibleName(f.label);
        edit->setFixedWidth(f.kind == Field::Kind::port ? 70 : f.width);
        if (f.kind == Field::Kind::secret)
            edit->setEchoMode(QLineEdit::Password);
        grid->addWidget(edit, i, 1, Qt::AlignLeft);
        m_edits.append(edit);
        connect(edit, &QLineEdit::editingFinished, this, [this, i] { commit(i); });
    }
    grid->setColumnStretch(2, 1);
    rows->addLayout(grid);
    if (!m_link.actions.isEmpty()) {
        auto* buttons = new QHBoxLayout;
        for (const auto& [title, run] : m_link.actions) {
            auto* button = new QPushButton(title, this);
            button->setObjectName(title);
            connect(button, &QPushButton::clicked, this, [this, run = run] {
                if (run)
                    run();
                refresh();
            });
            buttons->addWidget(button);
        }
        buttons->addStretch(1);
        rows->addLayout(buttons);
    }

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_dot = new StatusDot(9, this);
    statusRow->addWidget(m_dot);
    m_statusText = PreferenceWidgets::label(QString(), Typography::font(Typography::TextStyle::Caption),
                                            Palette::secondary(), this);
    m_statusText->setWordWrap(true);
    statusRow->addWidget(m_statusText, 1);
    rows->addLayout(statusRow);

    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) {
        m_link.setEnabled(on);
        if (m_link.apply)
            m_link.apply();
        refresh();
    });
    if (m_link.observe)
        m_link.observe(this, [this] { refresh(); });
    refresh();
}

QLineEdit* LinkSettingsCard::field(const QString& label) const
{
    for (int i = 0; i < m_link.fields.size(); ++i)
        if (m_link.fields[i].label == label)
            return m_edits[i];
    return nullptr;
}

QPushButton* LinkSettingsCard::action(const QString& title) const
{
    return findChild<QPushButton*>(title);
}

void LinkSettingsCard::commit(int index)
{
    const Field& f = m_link.fields[index];
    const QString text = m_edits[index]->text();
    QString value = text.trimmed();
    if (f.kind == Field::Kind::port) {
        // A text that gives no port changes nothing and shows the link's port again.
        const auto port = TrackingReceiverCard::portFromText(text);
        if (!port) {
            m_edits[index]->setText(f.get());
            return;
        }
        value = QString::number(*port);
    } else if (f.kind == Field::Kind::secret) {
        value = text;
    }
    if (value == f.get())
        return;
    f.set(value);
    if (m_link.apply)
        m_link.apply();
    refresh();
}

void LinkSettingsCard::refresh()
{
    {
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_link.enabled());
    }
    for (int i = 0; i < m_link.fields.size(); ++i)
        if (!m_edits[i]->hasFocus())
            m_edits[i]->setText(m_link.fields[i].get());
    const bool on = m_link.enabled();
    const QString problem = m_link.problem ? m_link.problem() : QString();
    const bool working = m_link.working && m_link.working();
    QString text = m_link.status ? m_link.status() : QString();
    QColor colour = Palette::gray();
    if (!on) {
        text = QStringLiteral("Off");
    } else if (!problem.isEmpty()) {
        colour = Palette::red();
        text = problem;
    } else if (working) {
        colour = Palette::green();
    } else {
        colour = Palette::orange();
    }
    m_dot->setColor(colour);
    m_statusText->setText(text);
    for (QPushButton* button : findChildren<QPushButton*>())
        button->setEnabled(on && working);
}

}  // namespace corvallet
