// The macro pack's unpacking: the input as the pack archive, unpacked into a
// private folder as the installer unpacks it, then removed.
#include "FuzzSupport.h"

#include "macropack/GrandMA3Pack.h"

#include <QDir>
#include <QFile>

using namespace corvallet;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString folder = fuzzsupport::privatePath(QStringLiteral("pack"));
    QDir().mkpath(folder);
    const QString archive = folder + QStringLiteral("/grandma3-pack.zip");
    {
        QFile file(archive);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(fuzzsupport::bytesOf(data, size));
    }
    const Expected<QString> library = GrandMA3Pack::unpackArchive(archive, folder);
    if (library)
        GrandMA3Pack::removeUnpackFolder(*library);
    QFile::remove(archive);
    return 0;
}
