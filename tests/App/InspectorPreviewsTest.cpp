#include "App/OstrevoApp.h"

#include "BodyPreview/Views/RequestBodyViewInline.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Inspector/InspectorBodyViews.h"
#include "TestSupport.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// The application hands the inspector's Body tabs the body previews, not the plain text views.
TEST(InspectorPreviews, TheApplicationShowsBodiesThroughThePreviews) {
    OstrevoApp app;
    QWidget parent;

    ResponseBodyTabInputs response;
    response.response.statusCode = 200;
    response.response.statusText = QStringLiteral("OK");
    response.response.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    response.response.body = QByteArrayLiteral("{\"a\":1}");
    response.decoded = ShownBody{QStringLiteral("{\n  \"a\" : 1\n}"), true, false};
    response.entryId = QStringLiteral("e1");
    response.requestMethod = QStringLiteral("GET");
    response.tunnelHost = QStringLiteral("api.test");
    response.scheme = QStringLiteral("http"); // plain HTTP: no interception prompt
    auto* responseView =
        qobject_cast<ResponseBodyViewInline*>(InspectorBodyViews::current().responseBody(response, &parent));
    ASSERT_NE(responseView, nullptr);
    EXPECT_EQ(responseView->presentation().branch, ResponseBodyBranch::Json);

    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.body = QByteArrayLiteral("{\"b\":2}");
    request.headers.insert(QStringLiteral("content-type"), QStringLiteral("application/json"));
    EXPECT_NE(qobject_cast<RequestBodyViewInline*>(
                  InspectorBodyViews::current().requestBody(request, QStringLiteral("e1"), &parent)),
              nullptr);
    EXPECT_TRUE(waitUntil([&] { return responseView->isSettled(); }));
}
