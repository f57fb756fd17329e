#include "stage/GDTFDescription.h"

#include "stage/MVRSceneParser.h"

#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace corvallet {

namespace {

// The whole text must be a number in the C locale; anything else is 0.
float gdtfDimension(const QXmlStreamAttributes& attributes, QLatin1String key)
{
    if (!attributes.hasAttribute(key))
        return 0.0f;
    const std::string text = attributes.value(key).toString().toStdString();
    float value = 0.0f;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (status != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0.0f;
    return value;
}

}  // namespace

QMatrix4x4 GDTFDescription::parseMatrix(const QString& text)
{
    const std::vector<float> n = MVRSceneParser::numbersOf(MVRSceneParser::splitNumberTokens(text));
    if (n.size() < 16)
        return QMatrix4x4();
    // QMatrix4x4 takes its values row by row, as GDTF writes them; the fourth
    // row is always (0, 0, 0, 1).
    return QMatrix4x4(n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11], 0.0f, 0.0f, 0.0f, 1.0f);
}

std::optional<GDTFDescription> GDTFDescription::parse(const QByteArray& xml)
{
    GDTFDescription description;
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    bool inGeometries = false;
    // One entry per open element below Geometries: the geometry it pushed,
    // or -1. Remembering it per start tag keeps an unpositioned element from
    // closing the node of a positioned one of the same name.
    std::vector<int> open;
    const auto currentParent = [&open]() {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (*it >= 0)
                return *it;
        }
        return -1;
    };

    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QString name = reader.qualifiedName().toString();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("Model")) {
                if (inGeometries)
                    open.push_back(-1);
                if (attributes.isEmpty() || !attributes.hasAttribute(QLatin1String("Name")))
                    continue;
                const QString model = attributes.value(QLatin1String("Name")).toString();
                const QString file = attributes.value(QLatin1String("File")).toString();
                if (!file.isEmpty())
                    description.modelFile.insert(model, file);
                description.modelSize.insert(model, std::max({gdtfDimension(attributes, QLatin1String("Width")),
                                                               gdtfDimension(attributes, QLatin1String("Height")),
                                                               gdtfDimension(attributes, QLatin1String("Length"))}));
            } else if (name == QLatin1String("Geometries")) {
                inGeometries = true;
                open.clear();
            } else if (inGeometries) {
                int pushed = -1;
                if (!attributes.isEmpty() && attributes.hasAttribute(QLatin1String("Position"))) {
                    Geometry geometry;
                    geometry.element = name;
                    geometry.local = parseMatrix(attributes.value(QLatin1String("Position")).toString());
                    geometry.parent = currentParent();
                    pushed = int(description.geometries.size());
                    description.geometries.push_back(std::move(geometry));
                    const QString model = attributes.value(QLatin1String("Model")).toString();
                    if (attributes.hasAttribute(QLatin1String("Model")) && description.modelFile.contains(model))
                        description.parts.push_back(Part{pushed, model});
                }
                open.push_back(pushed);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QString name = reader.qualifiedName().toString();
            if (name == QLatin1String("Geometries")) {
                inGeometries = false;
                open.clear();
            } else if (inGeometries && !open.empty()) {
                open.pop_back();
            }
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return description;
}

QMatrix4x4 GDTFDescription::bodyTransform(int geometry) const
{
    QMatrix4x4 transform;
    // Parents come before their children, so the walk ends.
    for (int at = geometry; at >= 0 && at < int(geometries.size()); at = geometries[size_t(at)].parent)
        transform = geometries[size_t(at)].local * transform;
    return transform;
}

}  // namespace corvallet
