#include "ApiClient/ImportExport/PostmanCollectionV21.h"

#include "ApiClient/Model/ApiClientJson.h"

using nlohmann::json;
using namespace ApiClientJson;

namespace {

using C = PostmanCollectionV21;

std::string text(const QString& s) {
    return s.toStdString();
}

json stringsToJson(const QStringList& list) {
    json out = json::array();
    for (const auto& s : list)
        out.push_back(text(s));
    return out;
}

// Absent or null gives nullopt; anything but an array throws.
const json* optionalArray(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw ReadError(std::string("not an array: ") + key);
    return &*it;
}

const json* optionalObject(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    if (!it->is_object())
        throw ReadError(std::string("not an object: ") + key);
    return &*it;
}

std::optional<bool> optionalBool(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_boolean())
        throw ReadError(std::string("not a boolean: ") + key);
    return it->get<bool>();
}

QStringList readStrings(const json& array) {
    QStringList out;
    for (const auto& element : array) {
        if (!element.is_string())
            throw ReadError("not a string in a list");
        out.append(QString::fromStdString(element.get<std::string>()));
    }
    return out;
}

std::optional<QStringList> optionalStrings(const json& object, const char* key) {
    if (const json* array = optionalArray(object, key))
        return readStrings(*array);
    return std::nullopt;
}

template <typename T, typename Fn> json listToJson(const QList<T>& list, Fn fn) {
    json out = json::array();
    for (const auto& element : list)
        out.push_back(fn(element));
    return out;
}

template <typename Fn> auto readList(const json& array, Fn fn) {
    QList<decltype(fn(array))> out;
    for (const auto& element : array) {
        requireObject(element);
        out.append(fn(element));
    }
    return out;
}

// Header and QueryParam have the same three members.
template <typename Row> json rowToJson(const Row& row) {
    json out = {{"key", text(row.key)}, {"value", text(row.value)}};
    if (row.disabled)
        out["disabled"] = *row.disabled;
    return out;
}

template <typename Row> Row readRow(const json& value) {
    return Row{requireString(value, "key"), requireString(value, "value"), optionalBool(value, "disabled")};
}

json paramsToJson(const QList<C::Auth::AuthParam>& params) {
    return listToJson(params, [](const C::Auth::AuthParam& p) {
        return json{{"key", text(p.key)}, {"value", text(p.value)}};
    });
}

std::optional<QList<C::Auth::AuthParam>> readParams(const json& object, const char* key) {
    const json* array = optionalArray(object, key);
    if (!array)
        return std::nullopt;
    return readList(*array, [](const json& p) {
        return C::Auth::AuthParam{requireString(p, "key"), requireString(p, "value")};
    });
}

json urlToJson(const C::URLValue& url) {
    json out = {{"raw", text(url.raw)}};
    if (url.protocolValue)
        out["protocol"] = text(*url.protocolValue);
    if (url.host)
        out["host"] = stringsToJson(*url.host);
    if (url.port)
        out["port"] = text(*url.port);
    if (url.path)
        out["path"] = stringsToJson(*url.path);
    if (url.query)
        out["query"] = listToJson(*url.query, rowToJson<C::QueryParam>);
    if (url.hash)
        out["hash"] = text(*url.hash);
    return out;
}

C::URLValue readURL(const json& value) {
    requireObject(value);
    C::URLValue url;
    url.raw = requireString(value, "raw");
    url.protocolValue = optionalString(value, "protocol");
    url.host = optionalStrings(value, "host");
    url.port = optionalString(value, "port");
    url.path = optionalStrings(value, "path");
    if (const json* query = optionalArray(value, "query"))
        url.query = readList(*query, readRow<C::QueryParam>);
    url.hash = optionalString(value, "hash");
    return url;
}

json requestToJson(const C::Request& request) {
    json out = {{"method", text(request.method)},
                {"header", listToJson(request.header, rowToJson<C::Header>)},
                {"url", urlToJson(request.url)}};
    if (request.body) {
        json body = {{"mode", text(request.body->mode)}};
        if (request.body->raw)
            body["raw"] = text(*request.body->raw);
        if (request.body->urlencoded)
            body["urlencoded"] = listToJson(*request.body->urlencoded, rowToJson<C::QueryParam>);
        out["body"] = body;
    }
    if (request.auth) {
        json auth = {{"type", text(request.auth->type)}};
        if (request.auth->bearer)
            auth["bearer"] = paramsToJson(*request.auth->bearer);
        if (request.auth->basic)
            auth["basic"] = paramsToJson(*request.auth->basic);
        if (request.auth->apikey)
            auth["apikey"] = paramsToJson(*request.auth->apikey);
        out["auth"] = auth;
    }
    return out;
}

C::Request readRequest(const json& value) {
    C::Request request;
    request.method = requireString(value, "method");
    request.header = readList(requireArray(value, "header"), readRow<C::Header>);
    if (const json* body = optionalObject(value, "body")) {
        C::Body b;
        b.mode = requireString(*body, "mode");
        b.raw = optionalString(*body, "raw");
        if (const json* pairs = optionalArray(*body, "urlencoded"))
            b.urlencoded = readList(*pairs, readRow<C::QueryParam>);
        request.body = b;
    }
    const auto url = value.find("url");
    if (url == value.end())
        throw ReadError("missing url");
    request.url = readURL(*url);
    if (const json* auth = optionalObject(value, "auth")) {
        C::Auth a;
        a.type = requireString(*auth, "type");
        a.bearer = readParams(*auth, "bearer");
        a.basic = readParams(*auth, "basic");
        a.apikey = readParams(*auth, "apikey");
        request.auth = a;
    }
    return request;
}

json itemToJson(const C::Item& item) {
    json out = {{"name", text(item.name)}};
    if (item.item)
        out["item"] = listToJson(*item.item, itemToJson);
    if (item.request)
        out["request"] = requestToJson(*item.request);
    if (item.event) {
        out["event"] = listToJson(*item.event, [](const C::Event& e) {
            return json{{"listen", text(e.listen)},
                        {"script", {{"type", text(e.script.type)}, {"exec", stringsToJson(e.script.exec)}}}};
        });
    }
    if (item.response)
        out["response"] = stringsToJson(*item.response);
    return out;
}

// Items nest; a hostile document must not exhaust the stack.
constexpr int maxItemDepth = 64;

C::Item readItem(const json& value, int depth) {
    if (depth > maxItemDepth)
        throw ReadError("items nested too deeply");
    C::Item item;
    item.name = requireString(value, "name");
    if (const json* children = optionalArray(value, "item"))
        item.item = readList(*children, [depth](const json& v) { return readItem(v, depth + 1); });
    if (const json* request = optionalObject(value, "request"))
        item.request = readRequest(*request);
    if (const json* events = optionalArray(value, "event")) {
        item.event = readList(*events, [](const json& e) {
            const json* script = optionalObject(e, "script");
            if (!script)
                throw ReadError("missing script");
            return C::Event{
                requireString(e, "listen"),
                C::Script{requireString(*script, "type"), readStrings(requireArray(*script, "exec"))}};
        });
    }
    item.response = optionalStrings(value, "response");
    return item;
}

} // namespace

json PostmanCollectionV21::toJson() const {
    json out = {
        {"info",
         {{"_postman_id", text(info.postmanID)}, {"name", text(info.name)}, {"schema", text(info.schema)}}},
        {"item", listToJson(item, itemToJson)}};
    if (variable) {
        out["variable"] = listToJson(*variable, [](const Variable& v) {
            json j = {{"key", text(v.key)}, {"value", text(v.value)}};
            if (v.type)
                j["type"] = text(*v.type);
            if (v.disabled)
                j["disabled"] = *v.disabled;
            return j;
        });
    }
    return out;
}

PostmanCollectionV21 PostmanCollectionV21::read(const json& value) {
    requireObject(value);
    PostmanCollectionV21 doc;
    const json* info = optionalObject(value, "info");
    if (!info)
        throw ReadError("missing info");
    doc.info = Info{requireString(*info, "_postman_id"), requireString(*info, "name"),
                    requireString(*info, "schema")};
    doc.item = readList(requireArray(value, "item"), [](const json& v) { return readItem(v, 0); });
    if (const json* variables = optionalArray(value, "variable")) {
        doc.variable = readList(*variables, [](const json& v) {
            return Variable{requireString(v, "key"), requireString(v, "value"), optionalString(v, "type"),
                            optionalBool(v, "disabled")};
        });
    }
    return doc;
}

QByteArray PostmanCollectionV21::fileText() const {
    return documentText(toJson());
}

QByteArray PostmanCollectionV21::documentText(const json& root) {
    // nlohmann::json keeps object keys sorted; outside strings JSON text has no "/", so every slash is
    // one inside a string.
    const std::string dumped = root.dump(2, ' ', false, json::error_handler_t::replace);
    QByteArray out;
    out.reserve(qsizetype(dumped.size() + dumped.size() / 16));
    for (const char c : dumped) {
        if (c == '/')
            out.append("\\/");
        else
            out.append(c);
    }
    return out;
}
