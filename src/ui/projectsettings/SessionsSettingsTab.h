#pragma once

#include "model/SessionType.h"

#include <QWidget>

#include <map>

class QLabel;
class QLineEdit;

namespace corvallet {

struct ProjectSettingsDraft;

// The Sessions tab: the four session types' own names and the next number
// of each numbered type. Everything here is staged until Save.
class SessionsSettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit SessionsSettingsTab(ProjectSettingsDraft& draft, QWidget* parent = nullptr);

    QLineEdit* nameField(SessionType type) const { return m_names.at(type); }
    QLineEdit* numberField(SessionType type) const { return m_numbers.at(type); }
    QLabel* numberLabel(SessionType type) const { return m_numberLabels.at(type); }
    // "Next Tech #", with the stored name when the type has one.
    static QString numberLabelText(SessionType type);

private:
    ProjectSettingsDraft& m_draft;
    std::map<SessionType, QLineEdit*> m_names;
    std::map<SessionType, QLineEdit*> m_numbers;
    std::map<SessionType, QLabel*> m_numberLabels;
};

}  // namespace corvallet
