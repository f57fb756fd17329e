#pragma once

#include "foundation/Expected.h"
#include "stage/MVRArchive.h"
#include "stage/MVRScene.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QXmlStreamAttributes;

namespace corvallet {

// The failures of an MVR import; an Error of domain `errorDomain` carries the
// case as its code and the user-facing description as its message.
enum class MVRImportError { cannotOpen = 1, badXML = 2, noSceneDescription = 3 };

// Reads an MVR file's "GeneralSceneDescription.xml" in one streaming pass:
// every fixture, scene object, truss, support, video screen, projector,
// focus point and group that can be placed or drawn, with its layer, its own
// matrix (never composed with a group's), its GDTF file and geometry file.
// Synchronous and self-contained: callers run it off the interface thread.
class MVRSceneParser {
public:
    static constexpr const char* errorDomain = "MVRImport";

    static Expected<MVRScene> parse(const QByteArray& mvrBytes);
    // The scene description itself (the archive already opened).
    static Expected<MVRScene> parseArchive(const MVRArchive& archive);
    static Expected<MVRScene> parseDescription(const QByteArray& xml);

    // Twelve numbers (u, v, w, then the origin in millimetres) or none.
    static std::optional<MVRTransform> parseMatrix(const QString& text);
    // Maximal runs of "-0123456789.eE", in order.
    static QStringList splitNumberTokens(const QString& text);
    // The numbers among `tokens` that convert whole to single precision
    // (a token out of range, such as 1e99, does not).
    static std::vector<float> numbersOf(const QStringList& tokens);

private:
    struct Builder {
        QString uuid;
        QString name;
        MVRObjectType type = MVRObjectType::sceneObject;
        QString layer;
        MVRTransform transform;
        std::optional<QString> gdtfSpec;
        std::optional<QString> geometryFile;
        std::optional<MVRTransform> geometryTransform;
        bool hasMatrix = false;
    };

    void startElement(const QString& name, const QXmlStreamAttributes& attributes);
    void endElement(const QString& name);

    MVRScene m_scene;
    std::vector<Builder> m_stack;
    QString m_layerName;
    bool m_sawGroup = false;
    std::optional<QString> m_capturing;
    // Inside a Geometry3D or Symbol: a Matrix there places that geometry
    // within its object, never the object. One entry per open geometry
    // element: whether it names a file (a Matrix of one that does not places
    // nothing).
    std::vector<bool> m_geometryNamesFile;
    bool m_capturingGeometryMatrix = false;
    QString m_buffer;
};

}  // namespace corvallet
