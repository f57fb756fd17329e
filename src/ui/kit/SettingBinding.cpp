/*
 * Keeps one key of the store in step with widgets and Binding objects. Reads go through value(),
 * which falls back on the default; writes go through setValue(), which first passes them through
 * convert(). The store's changed signal comes back as valueChanged, which reruns the show lambda
 * of each bound widget. Each show blocks the widget's signals while it sets the value, so a
 * refresh is not written back as an edit.
 */
#include "SettingBinding.h"

#include "SegmentedControl.h"

#include "foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <cmath>

namespace corvallet {

namespace {
// The type of the default fixes the kind for good: 5 gives Integer, 5.0 Double, true Bool.
// Everything else, an invalid variant included, counts as String.
SettingBinding::Kind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool: return SettingBinding::Kind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short: return SettingBinding::Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float: return SettingBinding::Kind::Double;
    default: return SettingBinding::Kind::String;
    }
}
}  // namespace

// convert() depends on m_kind, so it runs in the body. An int default of 5 is kept as a qint64,
// and a default that does not convert, such as a list, becomes an invalid QVariant.
SettingBinding::SettingBinding(UserDefaults& defaults, const QString& key, const QVariant& defaultValue, QObject* parent)
    : QObject(parent), m_defaults(&defaults), m_key(key), m_default(defaultValue), m_kind(kindOf(defaultValue))
{
    // Normalise the default to the stored kinds.
    m_default = convert(defaultValue).value_or(QVariant());
    connect(&defaults, &UserDefaults::changed, this, [this](const QStringList& keys) {
        if (keys.contains(m_key))
            emit valueChanged();
    });
}

// The keys are copied into the lambda, so the connection does not need the settings to stay alive;
// it ends with the store or with `context`.
QMetaObject::Connection SettingBinding::followAny(std::initializer_list<SettingBinding*> settings, QObject* context,
                                                 std::function<void()> changed)
{
    QStringList keys;
    UserDefaults* defaults = nullptr;
    for (SettingBinding* setting : settings) {
        keys.append(setting->m_key);
        defaults = setting->m_defaults.data();
    }
    if (!defaults)
        return {};
    return QObject::connect(defaults, &UserDefaults::changed, context,
                            [keys, changed = std::move(changed)](const QStringList& touched) {
                                // Stops at the first match, which is what limits a write touching
                                // three of the keys to one call.
                                for (const QString& key : keys) {
                                    if (touched.contains(key))
                                        return changed();
                                }
                            });
}

// An empty result means refusal. setValue() relies on it to keep other kinds out of the store, and
// the combo and picker bindings use it to compare item data with the setting.
std::optional<QVariant> SettingBinding::convert(const QVariant& value) const
{
    switch (m_kind) {
    case Kind::Bool:
        if (value.typeId() == QMetaType::Bool)
            return QVariant(value.toBool());
        // An int or qint64 is taken as a Boolean: 2 gives true and 0 false, while 1.0 or "true" is
        // refused.
        if (value.canConvert<qint64>() && (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong))
            return QVariant(value.toLongLong() != 0);
        return std::nullopt;
    case Kind::Integer: {
        bool ok = false;
        // toLongLong() would round a fraction, so reals are tested first: 3.0 gives 3, while 3.5,
        // NaN and infinity are refused.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d))
                return std::nullopt;
            return QVariant(static_cast<qint64>(d));
        }
        // Text is turned away before toLongLong() could parse it, so "12" is refused.
        if (value.typeId() == QMetaType::QString)
            return std::nullopt;
        const qint64 n = value.toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    case Kind::Double: {
        if (value.typeId() == QMetaType::QString)
            return std::nullopt;
        bool ok = false;
        const double d = value.toDouble(&ok);
        return ok && std::isfinite(d) ? std::optional<QVariant>(QVariant(d)) : std::nullopt;
    }
    case Kind::String:
        if (value.typeId() == QMetaType::QString)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

QVariant SettingBinding::value() const
{
    if (!m_defaults)
        return m_default;
    switch (m_kind) {
    case Kind::Bool:
        // The test asks whether the store gave a result, not whether it is true, so a stored false
        // is returned instead of the default.
        if (auto v = m_defaults->boolValue(m_key))
            return *v;
        break;
    case Kind::Integer:
        if (auto v = m_defaults->integerValue(m_key))
            return *v;
        break;
    case Kind::Double:
        if (auto v = m_defaults->doubleValue(m_key))
            return *v;
        break;
    case Kind::String:
        if (auto v = m_defaults->stringValue(m_key))
            return *v;
        break;
    }
    return m_default;
}

// These convert whatever value() returns, so they work across kinds: an Integer setting of 3 reads
// as true or 3.0.
bool SettingBinding::boolValue() const { return value().toBool(); }
qint64 SettingBinding::integerValue() const { return value().toLongLong(); }
double SettingBinding::doubleValue() const { return value().toDouble(); }
QString SettingBinding::stringValue() const { return value().toString(); }

// Does not emit valueChanged itself; that follows only from the store's changed signal. An int 5
// written to a Double setting is saved as 5.0.
bool SettingBinding::setValue(const QVariant& value)
{
    const std::optional<QVariant> converted = convert(value);
    if (!converted) {
        qWarning("SettingBinding: value of another kind refused for \"%s\"", qPrintable(m_key));
        return false;
    }
    if (!m_defaults)
        return false;
    return m_defaults->set(m_key, *converted);
}

void SettingBinding::reset()
{
    if (m_defaults)
        m_defaults->removeObject(m_key);
}

template <typename T>
Binding<T> SettingBinding::makeBinding()
{
    // Each closure holds a guarded pointer, so a Binding may outlive this object: reads then give
    // T{}, writes do nothing and observing returns an empty connection.
    QPointer<SettingBinding> self(this);
    return Binding<T>(
        [self] { return self ? self->value().value<T>() : T{}; },
        [self](const T& v) {
            if (self)
                self->setValue(QVariant::fromValue(v));
        },
        [self](const QObject* context, std::function<void()> onChange) {
            if (!self)
                return QMetaObject::Connection();
            return QObject::connect(self.data(), &SettingBinding::valueChanged, context,
                                    [onChange = std::move(onChange)] { onChange(); });
        });
}

Binding<bool> SettingBinding::boolBinding() { return makeBinding<bool>(); }
Binding<qint64> SettingBinding::integerBinding() { return makeBinding<qint64>(); }
Binding<double> SettingBinding::doubleBinding() { return makeBinding<double>(); }
Binding<QString> SettingBinding::stringBinding() { return makeBinding<QString>(); }

Binding<int> SettingBinding::intBinding()
{
    QPointer<SettingBinding> self(this);
    return Binding<int>(
        [self] { return self ? static_cast<int>(self->integerValue()) : 0; },
        [self](const int& v) {
            if (self)
                self->setValue(QVariant(static_cast<qint64>(v)));
        },
        [self](const QObject* context, std::function<void()> onChange) {
            if (!self)
                return QMetaObject::Connection();
            return QObject::connect(self.data(), &SettingBinding::valueChanged, context,
                                    [onChange = std::move(onChange)] { onChange(); });
        });
}

void SettingBinding::bind(QAbstractButton* checkable)
{
    checkable->setCheckable(true);
    auto show = [this, checkable] {
        QSignalBlocker block(checkable);
        checkable->setChecked(boolValue());
        checkable->update();
    };
    show();
    connect(this, &SettingBinding::valueChanged, checkable, show);
    connect(checkable, &QAbstractButton::toggled, this, [this](bool on) { setValue(m_kind == Kind::Bool ? QVariant(on) : QVariant(qint64(on))); });
}

void SettingBinding::bind(QLineEdit* edit)
{
    auto show = [this, edit] {
        const QString v = value().toString();
        // setText() moves the cursor to the end, so it is skipped when a typed edit comes back
        // from the store unchanged.
        if (edit->text() != v) {
            QSignalBlocker block(edit);
            edit->setText(v);
        }
    };
    show();
    connect(this, &SettingBinding::valueChanged, edit, show);
    connect(edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_kind == Kind::String)
            setValue(text);
        else if (m_kind == Kind::Integer) {
            // Text that is no whole number in the C locale, such as "-" or "12a", is not stored,
            // so the last good number stays.
            bool ok = false;
            const qint64 n = QLocale::c().toLongLong(text, &ok);
            if (ok)
                setValue(n);
        } else if (m_kind == Kind::Double) {
            bool ok = false;
            const double d = QLocale::c().toDouble(text, &ok);
            if (ok && std::isfinite(d))
                setValue(d);
        }
    });
}

// Set the spin box's range before binding. setValue() clamps to it: with a maximum of 99, a stored
// 500 shows as 99 while the store keeps 500.
void SettingBinding::bind(QSpinBox* spin)
{
    auto show = [this, spin] {
        QSignalBlocker block(spin);
        spin->setValue(static_cast<int>(integerValue()));
    };
    show();
    connect(this, &SettingBinding::valueChanged, spin, show);
    connect(spin, &QSpinBox::valueChanged, this, [this](int v) { setValue(qint64(v)); });
}

void SettingBinding::bind(QDoubleSpinBox* spin)
{
    auto show = [this, spin] {
        QSignalBlocker block(spin);
        spin->setValue(doubleValue());
    };
    show();
    connect(this, &SettingBinding::valueChanged, spin, show);
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        // convert() refuses fractions for an Integer setting, so the value is rounded first: 2.5
        // is stored as 3.
        setValue(m_kind == Kind::Integer ? QVariant(qint64(std::llround(v))) : QVariant(v));
    });
}

void SettingBinding::bind(QSlider* slider)
{
    auto show = [this, slider] {
        QSignalBlocker block(slider);
        // The slider has whole steps: a stored 2.6 shows as 3, and the store keeps 2.6 until the
        // slider moves.
        slider->setValue(static_cast<int>(std::lround(doubleValue())));
    };
    show();
    connect(this, &SettingBinding::valueChanged, slider, show);
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        setValue(m_kind == Kind::Double ? QVariant(double(v)) : QVariant(qint64(v)));
    });
}

void SettingBinding::bind(QComboBox* combo)
{
    auto show = [this, combo] {
        QSignalBlocker block(combo);
        const QVariant v = value();
        int index = -1;
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant data = combo->itemData(i);
            // Item data is converted to the setting's kind before comparing, so an int 2 equals a
            // stored qint64 2. An item without data matches by its position. The first match wins;
            // with none the index stays -1.
            if (data.isValid() ? convert(data) == std::optional<QVariant>(v) : v == QVariant(qint64(i))) {
                index = i;
                break;
            }
        }
        combo->setCurrentIndex(index);
    };
    show();
    connect(this, &SettingBinding::valueChanged, combo, show);
    // activated comes only from the user's choice, so filling or clearing the combo later writes
    // nothing.
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        const QVariant data = combo->itemData(index);
        setValue(data.isValid() ? data : QVariant(qint64(index)));
    });
}

void SettingBinding::bind(SegmentedControl* picker)
{
    auto show = [this, picker] {
        QSignalBlocker block(picker);
        const QVariant v = value();
        int index = -1;
        for (int i = 0; i < picker->count(); ++i) {
            // Tags are compared in the setting's kind, and the first match wins; with none the
            // picker shows no selection.
            if (convert(picker->segments()[i].tag) == std::optional<QVariant>(v)) {
                index = i;
                break;
            }
        }
        picker->setCurrentIndex(index);
    };
    show();
    connect(this, &SettingBinding::valueChanged, picker, show);
    connect(picker, &SegmentedControl::activated, this, [this, picker](int index) {
        const QVariant tag = picker->segments().value(index).tag;
        setValue(tag.isValid() ? tag : QVariant(qint64(index)));
    });
}

}  // namespace corvallet
