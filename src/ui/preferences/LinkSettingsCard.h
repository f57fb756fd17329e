#pragma once

#include <QGroupBox>
#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvallet {

class StatusDot;
class ToggleSwitch;

// One show-control or media-server link's card on the show control settings
// page: its switch, its addresses and ports, and a status dot with the
// link's own status line. The card edits the link directly and keeps no copy
// of its own; a field is written when its editing ends, and after every
// written setting the card asks the link to apply it (most links restart, so
// switching one off stops it and a new port takes effect).
class LinkSettingsCard : public QGroupBox {
    Q_OBJECT

public:
    struct Field {
        // A choice is a menu of `options`; a check hands over "true" or
        // "false"; a decimal field hands over only a finite number within
        // [minimum, maximum], written with a dot.
        enum class Kind { text, port, secret, choice, check, decimal };
        QString label;
        Kind kind = Kind::text;
        std::function<QString()> get;
        // A port field hands over only a valid port's decimal text.
        std::function<void(const QString&)> set;
        int width = 160;
        // Choice: the values with their titles, read again at every refresh
        // (a list of interfaces changes while the page is open).
        std::function<QList<std::pair<QString, QString>>()> options;
        double minimum = 0;
        double maximum = 0;
    };
    struct Link {
        std::function<bool()> enabled;
        std::function<void(bool)> setEnabled;
        QList<Field> fields;
        // Working (listening, connected, sending), and a problem to show in red.
        std::function<bool()> working;
        std::function<QString()> problem;
        std::function<QString()> status;
        // Runs after a setting was written; none when the setters apply themselves.
        std::function<void()> apply;
        // Calls the given refresh whenever the link publishes a change.
        std::function<void(QObject* context, std::function<void()>)> observe;
        // A wrapping note under the switch (how to set the peer up).
        QString note;
        // Buttons under the fields: title and what it does; usable while the
        // link works.
        QList<std::pair<QString, std::function<void()>>> actions;
        // Lines the link keeps for the operator (what a peer said last), shown
        // under the status in a fixed-width font; none hides them.
        std::function<QString()> detail;
        // Further controls of this link under the fields; they keep
        // themselves current.
        std::function<QWidget*(QWidget* parent)> extra;
    };

    LinkSettingsCard(const QString& title, const QString& toggleText, Link link, QWidget* parent = nullptr);

    ToggleSwitch* toggle() const { return m_toggle; }
    // The field labelled `label`, or none (a choice or check field is no line edit).
    QLineEdit* field(const QString& label) const;
    QComboBox* choice(const QString& label) const;
    QCheckBox* check(const QString& label) const;
    QLabel* detailText() const { return m_detailText; }
    QLabel* statusText() const { return m_statusText; }
    // The action button titled `title`, or none.
    QPushButton* action(const QString& title) const;
    StatusDot* statusDot() const { return m_dot; }

    void refresh();

private:
    void commit(int index);

    Link m_link;
    ToggleSwitch* m_toggle = nullptr;
    void showField(int index);
    QString decimalText(int index) const;

    QList<QWidget*> m_edits;
    StatusDot* m_dot = nullptr;
    QLabel* m_statusText = nullptr;
    QLabel* m_detailText = nullptr;
};

}  // namespace corvallet
