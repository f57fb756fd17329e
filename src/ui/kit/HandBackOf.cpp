#include "ui/kit/HandBackOf.h"

#include <QObject>

namespace corvallet {

namespace {

class OwnedHandBack final : public QObject {
public:
    using QObject::QObject;
    MainHandBack handBack;
};

}  // namespace

MainHandBack::Way handBackOf(QObject& owner)
{
    static const QString kName = QStringLiteral("mainHandBack");
    for (QObject* child : owner.children())
        if (child->objectName() == kName)
            if (auto* owned = dynamic_cast<OwnedHandBack*>(child))
                return owned->handBack.way();
    auto* owned = new OwnedHandBack(&owner);
    owned->setObjectName(kName);
    return owned->handBack.way();
}

}  // namespace corvallet
