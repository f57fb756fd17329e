#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace corvallet {

class PreferenceCard;

// One section of a grouped preferences form: a header row (a title, or the
// controls a section puts there instead) above a card holding its rows.
class FormSection : public QWidget {
    Q_OBJECT

public:
    // An empty title leaves the header row for the section's own controls.
    explicit FormSection(const QString& title, QWidget* parent = nullptr);

    QHBoxLayout* header() const { return m_header; }
    QLabel* titleLabel() const { return m_title; }
    PreferenceCard* card() const { return m_card; }
    QVBoxLayout* rows() const;

private:
    QHBoxLayout* m_header = nullptr;
    QLabel* m_title = nullptr;
    PreferenceCard* m_card = nullptr;
};

}  // namespace corvallet
