#pragma once

#include "Binding.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace corvallet {

class SegmentedControl;
class UserDefaults;

// A stored setting seen by a view (a stored-setting property): one
// key of UserDefaults with a default, read with the kind of the default
// (Boolean, integer, real or text; a stored value of another kind reads as the
// default), written back on every change the view makes, and followed when
// anyone else changes the key. Widgets bound to it show the value and write
// the user's edits.
class SettingBinding : public QObject {
    Q_OBJECT

public:
    enum class Kind { Bool, Integer, Double, String };

    SettingBinding(UserDefaults& defaults, const QString& key, const QVariant& defaultValue, QObject* parent = nullptr);

    QString key() const { return m_key; }
    Kind kind() const { return m_kind; }
    QVariant defaultValue() const { return m_default; }

    // The stored value of the setting's kind, or the default.
    QVariant value() const;
    bool boolValue() const;
    qint64 integerValue() const;
    double doubleValue() const;
    QString stringValue() const;

    // Stores `value` converted to the setting's kind (a value that does not
    // convert is refused, with a log line).
    bool setValue(const QVariant& value);
    void reset();

    Binding<bool> boolBinding();
    Binding<int> intBinding();
    Binding<qint64> integerBinding();
    Binding<double> doubleBinding();
    Binding<QString> stringBinding();

    // Two-way widget bindings. The widget shows the value now and whenever
    // the key changes; user edits are written at once.
    void bind(QAbstractButton* checkable);
    void bind(QLineEdit* edit);
    void bind(QSpinBox* spin);
    void bind(QDoubleSpinBox* spin);
    void bind(QSlider* slider);
    // Combo boxes and segmented pickers store the item's data (or segment's
    // tag) when it has one, else the index.
    void bind(QComboBox* combo);
    void bind(SegmentedControl* picker);

    // Calls `changed` once for each write of the store that touches any of
    // `settings` (an import changing three of them calls it once). The
    // settings share one store.
    static QMetaObject::Connection followAny(std::initializer_list<SettingBinding*> settings, QObject* context,
                                             std::function<void()> changed);

signals:
    // The stored value changed (from this binding or anywhere else).
    void valueChanged();

private:
    std::optional<QVariant> convert(const QVariant& value) const;
    template <typename T>
    Binding<T> makeBinding();

    QPointer<UserDefaults> m_defaults;
    QString m_key;
    QVariant m_default;
    Kind m_kind;
    bool m_writing = false;
};

}  // namespace corvallet
