// libFuzzer target over the API client's readers of outside text: the cURL parser, the workspace bundle
// reader (envelope and both bare arrays) and the strict Postman document readers. The first byte picks the
// reader. A reader may refuse its input with its own error; anything else (a crash, another exception, a
// document that does not read back as itself) is a finding.
#include "ApiClient/ImportExport/CurlImportParser.h"
#include "ApiClient/ImportExport/PostmanCollectionV21.h"
#include "ApiClient/ImportExport/PostmanEnvironmentV21.h"
#include "ApiClient/ImportExport/WorkspaceBundle.h"
#include "ApiClient/Model/ApiClientJson.h"

#include <cstdint>
#include <cstdlib>

namespace {

using nlohmann::json;

void curl(const QString& text) {
    CurlImportParser::tokenize(text);
    try {
        const auto parsed = CurlImportParser::parse(text);
        if (parsed.query.isEmpty())
            std::abort(); // the query rows always end with a blank row
    } catch (const CurlImportError&) {
    }
}

void bundle(const json& value) {
    if (const auto envelope = QuenloftApiClientImportEnvelope::decode(value)) {
        const auto again =
            QuenloftApiClientImportEnvelope::decode(json::parse(envelope->encode().toStdString()));
        if (!again || again->workspace != envelope->workspace ||
            again->environments != envelope->environments || again->globals != envelope->globals)
            std::abort();
    }
    PostmanRequestDraft::listFromJson(value);
    ApiEnvironment::listFromJson(value);
}

template <typename Document> void postman(const json& value) {
    try {
        const Document doc = Document::read(value);
        const json written = json::parse(doc.fileText().toStdString());
        if (Document::read(written).toJson() != written)
            std::abort();
    } catch (const ApiClientJson::ReadError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 4 == 0) {
        curl(QString::fromUtf8(bytes));
        return 0;
    }
    const json value = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded())
        return 0;
    switch (data[0] % 4) {
    case 1:
        bundle(value);
        break;
    case 2:
        postman<PostmanCollectionV21>(value);
        break;
    default:
        postman<PostmanEnvironmentV21>(value);
        break;
    }
    return 0;
}
