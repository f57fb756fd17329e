#pragma once

#include "audio/AudioDevice.h"
#include "ui/kit/Typography.h"

#include <QColor>
#include <QFrame>
#include <QLineEdit>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace corvallet {

// The controls every page of the new-show wizard draws with, so the pages
// look alike: a selectable choice card, a field label, a port entry and a
// test's result row. They hold no state of the wizard; the page that shows
// one gives it its values and acts on its signals.

// One choice of a selection page: title and subtitle, filled with the
// accent and ticked while selected.
class OptionCard : public QFrame {
    Q_OBJECT
public:
    OptionCard(const QString& title, const QString& subtitle, bool selected, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QString title() const;

signals:
    void chosen();

protected:
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void keyPressEvent(class QKeyEvent* event) override;
    void paintEvent(class QPaintEvent* event) override;

private:
    void restyle();

    bool m_selected = false;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_check = nullptr;
};

OptionCard* optionCard(const QString& title, const QString& subtitle, bool selected, QWidget* parent);

// A field's label, with "required" after it in the accent when it is.
QWidget* fieldLabel(const QString& label, bool required, QWidget* parent);

// A port number entry: digits without grouping, whatever the locale; what is
// typed is clamped to 0..65535.
class PortField : public QLineEdit {
    Q_OBJECT
public:
    explicit PortField(quint16 port, QWidget* parent = nullptr);

    quint16 port() const { return m_port; }
    void setPort(quint16 port);
    static quint16 clampPort(qint64 typed);

signals:
    void portChanged(quint16 port);

private:
    void take();

    quint16 m_port = 0;
};

PortField* portField(quint16 port, QWidget* parent);

// One line of a page's test: a dotted circle until the check passes, then a
// green check mark; title and detail beside it.
class CheckRow : public QWidget {
    Q_OBJECT
public:
    CheckRow(bool passed, const QString& title, const QString& detail, QWidget* parent = nullptr);

    bool isPassed() const { return m_passed; }
    void setPassed(bool passed);
    void setDetail(const QString& detail);
    QString detail() const;
    QString symbolName() const;

private:
    bool m_passed = false;
    QLabel* m_symbol = nullptr;
    QLabel* m_detail = nullptr;
};

CheckRow* checkRow(bool passed, const QString& title, const QString& detail, QWidget* parent);

// The pieces of a page's layout: a wrapped text in a size and colour, the
// dim capitals over a group of fields, a field under its label and the
// page's own column.
QLabel* pageText(const QString& text, qreal size, const QColor& colour, QWidget* parent,
                 Typography::Weight weight = Typography::Weight::Regular);
QLabel* sectionLabel(const QString& title, QWidget* parent);
QVBoxLayout* labelledField(const QString& label, QWidget* field, QWidget* page);
QVBoxLayout* pageColumn(QWidget* page, int spacing);

// "Channel 1" ... "Channel N" for the device's channels, the current one
// chosen; a single channel leaves the picker disabled.
void fillChannelPicker(QComboBox* picker, const std::optional<AudioDevice>& device, int current);

}  // namespace corvallet
