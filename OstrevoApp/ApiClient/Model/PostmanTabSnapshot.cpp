#include "ApiClient/Model/PostmanTabSnapshot.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;

PostmanTabSnapshot PostmanTabSnapshot::fromTab(const PostmanTabState& tab) {
    PostmanTabSnapshot s;
    s.id = tab.id();
    s.title = tab.title();
    s.method = tab.method();
    s.url = tab.url();
    s.query = tab.query();
    s.headers = tab.headers();
    s.body = tab.body();
    s.bodyType = tab.bodyType();
    s.selectedReqTab = tab.selectedReqTab();
    s.selectedRespTab = tab.selectedRespTab();
    s.authType = tab.authType();
    s.authConfig = tab.authConfig();
    s.preRequestScript = tab.preRequestScript();
    s.testScript = tab.testScript();
    s.collectionScopeKey = tab.collectionScopeKey();
    s.savedRequestID = tab.savedRequestID();
    return s;
}

PostmanTabRef PostmanTabState::restoreFromSnapshot(const PostmanTabSnapshot& snapshot) {
    return snapshot.restore();
}

PostmanTabRef PostmanTabSnapshot::restore() const {
    PostmanTabRef tab = PostmanTabState::create(id);
    tab->setTitle(title);
    tab->setMethod(method);
    tab->setUrl(url);
    tab->setQuery(query);
    tab->setHeaders(headers);
    tab->setBody(body);
    tab->setBodyType(bodyType);
    tab->setSelectedReqTab(selectedReqTab);
    tab->setSelectedRespTab(selectedRespTab);
    tab->setAuthType(authType.value_or(AuthType::none));
    tab->setAuthConfig(authConfig.value_or(std::map<QString, QString>{}));
    tab->setPreRequestScript(preRequestScript.value_or(QString()));
    tab->setTestScript(testScript.value_or(QString()));
    tab->setCollectionScopeKey(collectionScopeKey);
    tab->setSavedRequestID(savedRequestID);
    return tab;
}

json PostmanTabSnapshot::toJson() const {
    json out{{"id", ApiClientJson::uuidText(id).toStdString()},
             {"title", title.toStdString()},
             {"method", method.toStdString()},
             {"url", url.toStdString()},
             {"query", rowsToJson(query)},
             {"headers", rowsToJson(headers)},
             {"body", body.toStdString()},
             {"bodyType", rawValue(bodyType).toStdString()},
             {"selectedReqTab", selectedReqTab},
             {"selectedRespTab", selectedRespTab}};
    if (authType)
        out["authType"] = rawValue(*authType).toStdString();
    if (authConfig)
        out["authConfig"] = ApiClientJson::stringMapToJson(*authConfig);
    if (preRequestScript)
        out["preRequestScript"] = preRequestScript->toStdString();
    if (testScript)
        out["testScript"] = testScript->toStdString();
    if (collectionScopeKey)
        out["collectionScopeKey"] = collectionScopeKey->toStdString();
    if (savedRequestID)
        out["savedRequestID"] = ApiClientJson::uuidText(*savedRequestID).toStdString();
    return out;
}

PostmanTabSnapshot PostmanTabSnapshot::read(const json& value) {
    using namespace ApiClientJson;
    requireObject(value);
    PostmanTabSnapshot s;
    s.id = requireUuid(value, "id");
    s.title = requireString(value, "title");
    s.method = requireString(value, "method");
    s.url = requireString(value, "url");
    s.query = readRows(requireArray(value, "query"));
    s.headers = readRows(requireArray(value, "headers"));
    s.body = requireString(value, "body");
    const auto bodyType = bodyTypeFromRaw(requireString(value, "bodyType"));
    if (!bodyType)
        throw ReadError("unknown bodyType");
    s.bodyType = *bodyType;
    s.selectedReqTab = requireInteger(value, "selectedReqTab");
    s.selectedRespTab = requireInteger(value, "selectedRespTab");
    if (const auto auth = optionalString(value, "authType")) {
        s.authType = authTypeFromRaw(*auth);
        if (!s.authType)
            throw ReadError("unknown authType");
    }
    s.authConfig = optionalStringMap(value, "authConfig");
    s.preRequestScript = optionalString(value, "preRequestScript");
    s.testScript = optionalString(value, "testScript");
    s.collectionScopeKey = optionalString(value, "collectionScopeKey");
    // Best effort: an id this version cannot read only loses the link to the saved request.
    if (const auto it = value.find("savedRequestID"); it != value.end() && it->is_string())
        s.savedRequestID = uuidFromText(QString::fromStdString(it->get<std::string>()));
    return s;
}

QByteArray TabSessionSnapshot::encode() const {
    json tabsJson = json::array();
    for (const PostmanTabSnapshot& t : tabs)
        tabsJson.push_back(t.toJson());
    json out{{"tabs", tabsJson}};
    if (selectedTabID)
        out["selectedTabID"] = ApiClientJson::uuidText(*selectedTabID).toStdString();
    return QByteArray::fromStdString(out.dump());
}

std::optional<TabSessionSnapshot> TabSessionSnapshot::decode(const QByteArray& data) {
    const json value = json::parse(data.toStdString(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    try {
        TabSessionSnapshot s;
        for (const json& t : ApiClientJson::requireArray(value, "tabs"))
            s.tabs.append(PostmanTabSnapshot::read(t));
        if (const auto id = ApiClientJson::optionalString(value, "selectedTabID")) {
            s.selectedTabID = ApiClientJson::uuidFromText(*id);
            if (!s.selectedTabID)
                return std::nullopt;
        }
        return s;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
