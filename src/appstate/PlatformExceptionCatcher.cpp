/*
 * Runs a closure and folds what it throws into an error value: the two catch branches each fill a
 * name and a reason, and the shared tail builds the error from them.
 */
#include "appstate/PlatformExceptionCatcher.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace corvallet {

namespace {
QString demangledTypeName(const std::type_info& type)
{
    int status = 0;
    // __cxa_demangle returns a malloc buffer, hence std::free as the deleter; a nonzero status
    // falls back to the raw type name.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}
}  // namespace

PlatformException::PlatformException(QString name, QString reason)
    : m_name(std::move(name)), m_reason(std::move(reason))
{
    m_what = (m_reason.isEmpty() ? m_name : m_reason).toStdString();
}

std::optional<Error> PlatformExceptionCatcher::catching(const std::function<void()>& body, QString* exceptionName)
{
    QString name;
    QString reason;
    try {
        body();
        return std::nullopt;
    } catch (const PlatformException& e) {
        // PlatformException derives from std::exception, so its handler must stay first or its own
        // name would be lost.
        name = e.name();
        reason = e.reason();
    } catch (const std::exception& e) {
        name = demangledTypeName(typeid(e));
        reason = QString::fromUtf8(e.what());
    }
    if (exceptionName)
        *exceptionName = name;
    return makeError(errorDomain(), 0, reason.isEmpty() ? name : reason);
}

}  // namespace corvallet
