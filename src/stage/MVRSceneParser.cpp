/*
 * Turns an MVR file into a list of scene objects. The bytes are opened as an archive, the scene
 * description is extracted, and its XML is streamed through a handler that keeps a stack of
 * unfinished objects. A start tag pushes a builder, the text of matrices and fixture specs fills
 * the innermost one, and the end tag pops it and decides whether it becomes an object. Objects
 * therefore appear in the order their elements close, children before the group around them.
 */
#include "stage/MVRSceneParser.h"

#include <QXmlStreamReader>

#include <algorithm>

#include <charconv>
#include <string>

namespace corvallet {

namespace {

// Besides giving the type, a match tells both tag handlers that the element owns a builder on the
// stack. Both must use this same test, or pushes and pops would no longer pair up.
std::optional<MVRObjectType> mvrElementType(const QString& element)
{
    // Exact names, no namespace handling: "mvr:Fixture" or "fixture" is not one.
    static const std::pair<QString, MVRObjectType> table[] = {
        {QStringLiteral("Fixture"), MVRObjectType::fixture},
        {QStringLiteral("SceneObject"), MVRObjectType::sceneObject},
        {QStringLiteral("Truss"), MVRObjectType::truss},
        {QStringLiteral("Support"), MVRObjectType::support},
        {QStringLiteral("VideoScreen"), MVRObjectType::videoScreen},
        {QStringLiteral("Projector"), MVRObjectType::projector},
        {QStringLiteral("GroupObject"), MVRObjectType::group},
        {QStringLiteral("FocusPoint"), MVRObjectType::focusPoint},
    };
    for (const auto& [name, type] : table) {
        if (name == element)
            return type;
    }
    return std::nullopt;
}

// `detail` is used only by the first two errors; the missing-description message is fixed.
Error mvrImportError(MVRImportError error, const QString& detail = {})
{
    QString message;
    switch (error) {
    case MVRImportError::cannotOpen:
        message = QStringLiteral("Can't open MVR: ") + detail;
        break;
    case MVRImportError::badXML:
        message = QStringLiteral("MVR scene XML error: ") + detail;
        break;
    case MVRImportError::noSceneDescription:
        message = QStringLiteral("MVR has no GeneralSceneDescription.xml");
        break;
    }
    return makeError(QString::fromLatin1(MVRSceneParser::errorDomain), int(error), message);
}

}  // namespace

// Any character that cannot belong to a number acts as a separator, so braces, commas and spaces
// need no handling of their own: "{1,0}{-0.5 2e-3}" gives "1", "0", "-0.5" and "2e-3".
QStringList MVRSceneParser::splitNumberTokens(const QString& text)
{
    QStringList tokens;
    QString run;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool numeric = (u >= u'0' && u <= u'9') || u == u'-' || u == u'.' || u == u'e' || u == u'E';
        if (numeric) {
            run += c;
        } else if (!run.isEmpty()) {
            tokens << run;
            run.clear();
        }
    }
    // Text that ends in a digit has no separator to close the last run.
    if (!run.isEmpty())
        tokens << run;
    return tokens;
}

// A token that is not wholly a number, or is out of float range such as "1e99", is left out. The
// result can be shorter than the input, so callers check its size before indexing.
std::vector<float> MVRSceneParser::numbersOf(const QStringList& tokens)
{
    std::vector<float> numbers;
    numbers.reserve(size_t(tokens.size()));
    for (const QString& token : tokens) {
        const std::string text = token.toStdString();
        float value = 0.0f;
        const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value,
                                                   std::chars_format::general);
        if (status == std::errc() && end == text.data() + text.size())
            numbers.push_back(value);
    }
    return numbers;
}

// Expects four groups of three: u, v, w, then the origin. Numbers after the twelfth are ignored.
std::optional<MVRTransform> MVRSceneParser::parseMatrix(const QString& text)
{
    const std::vector<float> n = numbersOf(splitNumberTokens(text));
    if (n.size() < 12)
        return std::nullopt;
    MVRTransform transform;
    transform.basisX = {n[0], n[1], n[2]};
    transform.basisY = {n[3], n[4], n[5]};
    transform.basisZ = {n[6], n[7], n[8]};
    // Only the origin is a length, so only it is scaled, from millimetres to metres: 2500 becomes
    // 2.5. The basis vectors stay as written.
    transform.origin = {n[9] / 1000.0f, n[10] / 1000.0f, n[11] / 1000.0f};
    return transform;
}

Expected<MVRScene> MVRSceneParser::parse(const QByteArray& mvrBytes)
{
    Expected<MVRArchive> archive = MVRArchive::open(mvrBytes);
    if (!archive)
        return mvrImportError(MVRImportError::cannotOpen, archive.error().message);
    return parseArchive(*archive);
}

Expected<MVRScene> MVRSceneParser::parseArchive(const MVRArchive& archive)
{
    const std::optional<MVRArchive::Entry> entry = archive.entryNamed(QStringLiteral("GeneralSceneDescription.xml"));
    if (!entry)
        return mvrImportError(MVRImportError::noSceneDescription);
    const std::optional<QByteArray> xml = archive.extract(*entry);
    // An entry that is present but cannot be unpacked is reported in the same way as a missing
    // one.
    if (!xml)
        return mvrImportError(MVRImportError::noSceneDescription);
    return parseDescription(*xml);
}

Expected<MVRScene> MVRSceneParser::parseDescription(const QByteArray& xml)
{
    MVRSceneParser handler;
    QXmlStreamReader reader(xml);
    // With this off, a prefix stays part of the element name, and the names are compared exactly
    // as written.
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            handler.startElement(reader.qualifiedName().toString(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            handler.endElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            // The reader may deliver one element's text in several pieces, so they are appended
            // and parsed only at the end tag. Text outside a capture is dropped.
            if (handler.m_capturing)
                handler.m_buffer += reader.text();
            break;
        default:
            break;
        }
    }
    // The loop also ends on an error, so this test must come before the scene is used; objects
    // read up to that point are discarded.
    if (reader.hasError()) {
        const QString detail = reader.errorString().isEmpty() ? QStringLiteral("unknown") : reader.errorString();
        return mvrImportError(MVRImportError::badXML, detail);
    }
    if (handler.m_sawGroup) {
        handler.m_scene.summary.notes << QStringLiteral(
            "Scene contains GroupObjects; nested matrix composition is not yet applied (objects use their own matrix).");
    }
    if (handler.m_scene.objects.empty())
        handler.m_scene.summary.notes << QStringLiteral("No fixtures or scene objects found in GeneralSceneDescription.xml.");
    // The scene is a member of a local object, so it would be copied without the explicit move.
    return std::move(handler.m_scene);
}

void MVRSceneParser::startElement(const QString& name, const QXmlStreamAttributes& attributes)
{
    // Keeps a missing attribute apart from an empty one: the fallbacks below apply only when it is
    // missing, and name="" stays an empty name.
    const auto attribute = [&attributes](const char* key) -> std::optional<QString> {
        if (!attributes.hasAttribute(QLatin1String(key)))
            return std::nullopt;
        return attributes.value(QLatin1String(key)).toString();
    };

    if (name == QLatin1String("Layer")) {
        m_layerName = attribute("name").value_or(attribute("uuid").value_or(QStringLiteral("Layer")));
        // Layers that share a name are listed once, in order of first appearance.
        if (!m_scene.summary.layers.contains(m_layerName))
            m_scene.summary.layers << m_layerName;
        return;
    }
    if (const std::optional<MVRObjectType> type = mvrElementType(name)) {
        if (*type == MVRObjectType::group)
            m_sawGroup = true;
        Builder builder;
        builder.uuid = attribute("uuid").value_or(QString());
        builder.name = attribute("name").value_or(name);
        builder.type = *type;
        builder.layer = m_layerName;
        // An object inside a group gets its own builder on top of the group's, so what follows is
        // stored on the innermost open object.
        m_stack.push_back(std::move(builder));
        return;
    }
    if (name == QLatin1String("Matrix") || name == QLatin1String("GDTFSpec")) {
        m_capturing = name;
        // Decided at the start tag: inside an open geometry element the matrix places that
        // geometry, otherwise the object itself.
        m_capturingGeometryMatrix = !m_geometryNamesFile.empty();
        m_buffer.clear();
        return;
    }
    if (name == QLatin1String("Geometry3D") || name == QLatin1String("Geometry") || name == QLatin1String("Symbol")) {
        const std::optional<QString> file = attribute("fileName") ? attribute("fileName") : attribute("file");
        // Pushed even without a file name or an open object, because the end tag pops one entry
        // for each geometry element.
        m_geometryNamesFile.push_back(file.has_value());
        if (file && !m_stack.empty()) {
            // When an object has several geometries with files, the last one wins; clearing the
            // transform keeps an earlier file's matrix from being applied to it.
            m_stack.back().geometryFile = *file;
            m_stack.back().geometryTransform.reset();  // this file's own Matrix follows, if any
        }
    }
}

void MVRSceneParser::endElement(const QString& name)
{
    if (m_capturing && *m_capturing == name) {
        // With no object open, as for a matrix directly under a layer, the captured text is
        // dropped.
        if (!m_stack.empty()) {
            Builder& builder = m_stack.back();
            if (name == QLatin1String("Matrix")) {
                // Text with fewer than twelve numbers changes nothing, and the object does not
                // count as having a matrix.
                if (const std::optional<MVRTransform> transform = parseMatrix(m_buffer)) {
                    if (m_capturingGeometryMatrix) {
                        // Only a geometry that names a file has a place of its own.
                        if (m_geometryNamesFile.back())
                            builder.geometryTransform = *transform;
                    } else {
                        builder.transform = *transform;
                        builder.hasMatrix = true;
                    }
                }
            } else {
                const QString spec = m_buffer.trimmed();
                // A blank spec counts as absent, so it cannot by itself keep an object in the
                // scene.
                if (!spec.isEmpty())
                    builder.gdtfSpec = spec;
            }
        }
        m_capturing.reset();
        m_buffer.clear();
        return;
    }
    if (name == QLatin1String("Geometry3D") || name == QLatin1String("Geometry") || name == QLatin1String("Symbol")) {
        if (!m_geometryNamesFile.empty())
            m_geometryNamesFile.pop_back();
        return;
    }
    if (!mvrElementType(name) || m_stack.empty())
        return;
    Builder builder = std::move(m_stack.back());
    m_stack.pop_back();
    // A group with neither matrix nor file is a mere container. It is dropped without being
    // counted as skipped, even if it has a uuid; its children have already been added.
    if (builder.type == MVRObjectType::group && !builder.hasMatrix && !builder.geometryFile)
        return;
    // A name alone is not enough: a Truss with only name="T1" is counted as skipped, while one
    // that also has a uuid is kept.
    if (!builder.uuid.isEmpty() || builder.hasMatrix || builder.gdtfSpec || builder.geometryFile) {
        MVRSceneObject object;
        object.uuid = builder.uuid;
        object.name = builder.name;
        object.type = builder.type;
        object.layer = builder.layer;
        object.transform = builder.transform;
        object.gdtfSpec = builder.gdtfSpec;
        object.geometryFile = builder.geometryFile;
        object.geometryTransform = builder.geometryTransform;
        m_scene.objects.push_back(std::move(object));
        ++m_scene.summary.totalParsed;
    } else {
        ++m_scene.summary.skipped;
    }
}

}  // namespace corvallet
