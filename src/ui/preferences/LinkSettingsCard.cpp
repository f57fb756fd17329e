/*
 * Builds a settings card from a set of callbacks and keeps its controls in step with the link
 * behind them. The constructor lays out the controls, connects them and ends with a first
 * refresh(). An edit goes through commit(), which checks the text, writes it with the field's
 * setter, runs `apply` and refreshes; refresh() reads everything back through the getters. A
 * control sits in `m_edits` at the index of its field in `m_link.fields`, so both lists must keep
 * the same order. Filling a control must not count as an edit, so the code blocks signals or
 * listens to signals that only the user causes.
 */
#include "ui/preferences/LinkSettingsCard.h"

#include "ui/kit/Palette.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/kit/Typography.h"
#include "ui/preferences/PreferenceWidgets.h"
#include "ui/preferences/StatusDot.h"
#include "ui/preferences/TrackingReceiverCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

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
    // Each pass appends exactly one control, whatever the kind, which keeps `m_edits[i]` paired
    // with `fields[i]`; the lambdas keep the index, not the control.
    for (int i = 0; i < m_link.fields.size(); ++i) {
        const Field& f = m_link.fields[i];
        grid->addWidget(PreferenceWidgets::caption(f.label, Typography::font(Typography::TextStyle::Body), 130, this),
                        i, 0);
        QWidget* control = nullptr;
        if (f.kind == Field::Kind::choice) {
            auto* menu = new QComboBox(this);
            menu->setFixedWidth(f.width);
            // `activated` comes only from a user's choice, so showField() can rebuild the menu
            // without writing to the link.
            connect(menu, &QComboBox::activated, this, [this, i] { commit(i); });
            control = menu;
        } else if (f.kind == Field::Kind::check) {
            auto* box = new QCheckBox(this);
            connect(box, &QAbstractButton::clicked, this, [this, i] { commit(i); });
            control = box;
        } else {
            auto* edit = new QLineEdit(this);
            // Port and decimal fields are always 70 wide; `width` counts only for the other line
            // edits and the menus.
            edit->setFixedWidth(f.kind == Field::Kind::port || f.kind == Field::Kind::decimal ? 70 : f.width);
            if (f.kind == Field::Kind::secret)
                edit->setEchoMode(QLineEdit::Password);
            // Return and a later loss of focus can both end the same edit. The comparison in
            // commit() keeps the second one from applying again once the getter returns the stored
            // value.
            connect(edit, &QLineEdit::editingFinished, this, [this, i] { commit(i); });
            control = edit;
        }
        control->setAccessibleName(f.label);
        grid->addWidget(control, i, 1, Qt::AlignLeft);
        m_edits.append(control);
    }
    grid->setColumnStretch(2, 1);
    rows->addLayout(grid);
    if (m_link.extra) {
        if (QWidget* extra = m_link.extra(this))
            rows->addWidget(extra);
    }
    if (!m_link.actions.isEmpty()) {
        auto* buttons = new QHBoxLayout;
        for (const auto& [title, run] : m_link.actions) {
            auto* button = new QPushButton(title, this);
            // action() finds the button by this object name, so titles must be unique within a
            // card for refresh() to reach each button.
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
    if (m_link.detail) {
        m_detailText = PreferenceWidgets::label(QString(), QFontDatabase::systemFont(QFontDatabase::FixedFont),
                                                Palette::secondary(), this);
        m_detailText->setObjectName(QStringLiteral("detail"));
        m_detailText->setTextFormat(Qt::PlainText);
        m_detailText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rows->addWidget(m_detailText);
    }

    // Switching writes, applies and then reads back: if the link does not take the new state,
    // refresh() sets the switch to what `enabled` reports.
    connect(m_toggle, &QAbstractButton::toggled, this, [this](bool on) {
        m_link.setEnabled(on);
        if (m_link.apply)
            m_link.apply();
        refresh();
    });
    if (m_link.observe)
        m_link.observe(this, [this] { refresh(); });
    // The controls are still empty at this point; this first pass fills the menus, texts and
    // status.
    refresh();
}

// The first field with the label decides. If it is of another kind the cast gives null, and a
// later field with the same label is not tried.
QLineEdit* LinkSettingsCard::field(const QString& label) const
{
    for (int i = 0; i < m_link.fields.size(); ++i)
        if (m_link.fields[i].label == label)
            return qobject_cast<QLineEdit*>(m_edits[i]);
    return nullptr;
}

QComboBox* LinkSettingsCard::choice(const QString& label) const
{
    for (int i = 0; i < m_link.fields.size(); ++i)
        if (m_link.fields[i].label == label)
            return qobject_cast<QComboBox*>(m_edits[i]);
    return nullptr;
}

QCheckBox* LinkSettingsCard::check(const QString& label) const
{
    for (int i = 0; i < m_link.fields.size(); ++i)
        if (m_link.fields[i].label == label)
            return qobject_cast<QCheckBox*>(m_edits[i]);
    return nullptr;
}

QPushButton* LinkSettingsCard::action(const QString& title) const
{
    return findChild<QPushButton*>(title);
}

// Formats with up to ten significant digits, so a stored "29.970" shows as "29.97". Text that is
// no number is returned unchanged, so the user sees what is stored.
QString LinkSettingsCard::decimalText(int index) const
{
    // Locale-independent: a frame rate is typed and stored with a dot.
    bool ok = false;
    const double value = m_link.fields[index].get().toDouble(&ok);
    return ok ? QString::number(value, 'g', 10) : m_link.fields[index].get();
}

// Turns the control's state into the field's text form, then writes it only if it passes the
// checks of its kind and differs from the stored value.
void LinkSettingsCard::commit(int index)
{
    const Field& f = m_link.fields[index];
    QString value;
    if (f.kind == Field::Kind::choice) {
        auto* menu = qobject_cast<QComboBox*>(m_edits[index]);
        // The item's data is the stored value; its title may carry the "(not available)" suffix,
        // which must not reach the setter.
        value = menu->currentData().toString();
    } else if (f.kind == Field::Kind::check) {
        value = qobject_cast<QCheckBox*>(m_edits[index])->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    } else {
        auto* edit = qobject_cast<QLineEdit*>(m_edits[index]);
        const QString text = edit->text();
        value = text.trimmed();
        if (f.kind == Field::Kind::port) {
            // A text that gives no port changes nothing and shows the link's port again.
            const auto port = TrackingReceiverCard::portFromText(text);
            if (!port) {
                edit->setText(f.get());
                return;
            }
            value = QString::number(*port);
        } else if (f.kind == Field::Kind::decimal) {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok || !std::isfinite(number) || number < f.minimum || number > f.maximum) {
                edit->setText(decimalText(index));
                return;
            }
            value = QString::number(number, 'g', 10);
        } else if (f.kind == Field::Kind::secret) {
            // Spaces can belong to a secret, so it is taken exactly as typed, while the other line
            // edits are trimmed.
            value = text;
        }
    }
    // Leaving a field unchanged must not run `apply`, which may restart the link.
    if (value == f.get())
        return;
    f.set(value);
    if (m_link.apply)
        m_link.apply();
    refresh();
}

void LinkSettingsCard::showField(int index)
{
    const Field& f = m_link.fields[index];
    QWidget* control = m_edits[index];
    // A refresh can arrive from the link in the middle of typing; a line edit with focus keeps its
    // unfinished text. Menus and check boxes hold no half-entered value and are always updated.
    if (control->hasFocus() && f.kind != Field::Kind::choice && f.kind != Field::Kind::check)
        return;
    const QString value = f.get();
    if (auto* menu = qobject_cast<QComboBox*>(control)) {
        const QSignalBlocker blocker(menu);
        menu->clear();
        const QList<std::pair<QString, QString>> options = f.options ? f.options() : QList<std::pair<QString, QString>>{};
        for (const auto& [optionValue, title] : options)
            menu->addItem(title, optionValue);
        // A stored value the list no longer offers (an interface that went
        // away) stays visible and chosen rather than silently replaced.
        if (menu->findData(value) < 0)
            menu->addItem(value + QStringLiteral(" (not available)"), value);
        menu->setCurrentIndex(menu->findData(value));
    } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        const QSignalBlocker blocker(box);
        box->setChecked(value == QStringLiteral("true"));
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setText(f.kind == Field::Kind::decimal ? decimalText(index) : value);
    }
}

void LinkSettingsCard::refresh()
{
    {
        // Without the blocker setChecked() would emit `toggled`, whose handler writes the setting,
        // applies it and calls refresh() again.
        const QSignalBlocker blocker(m_toggle);
        m_toggle->setChecked(m_link.enabled());
    }
    for (int i = 0; i < m_link.fields.size(); ++i)
        showField(i);
    const bool on = m_link.enabled();
    const QString problem = m_link.problem ? m_link.problem() : QString();
    const bool working = m_link.working && m_link.working();
    QString text = m_link.status ? m_link.status() : QString();
    // The cases are ordered: off wins over a problem, a problem over working. A link that is off
    // but still reports a problem shows a gray "Off"; one that is on, without a problem and not
    // yet working, keeps its own status text in orange.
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
    // The label exists only if the link came with a `detail` callback, so this test also guards
    // the call.
    if (m_detailText) {
        const QString detail = m_link.detail();
        m_detailText->setText(detail);
        m_detailText->setVisible(!detail.isEmpty());
    }
    for (const auto& [title, run] : m_link.actions)
        if (QPushButton* button = action(title))
            button->setEnabled(on && working);
}

}  // namespace corvallet
