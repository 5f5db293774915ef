#include "App/InspectorPreviews.h"

#include "BodyPreview/Views/RequestBodyViewInline.h"
#include "BodyPreview/Views/ResponseBodyViewInline.h"
#include "Traffic/HostInterception.h"

InspectorBodyViews inspectorBodyPreviews(HostInterception& interception, Platform::Scheduler& scheduler) {
    InspectorBodyViews views;
    HostInterception* rules = &interception;
    views.responseBody = [rules, &scheduler](const ResponseBodyTabInputs& tab, QWidget* parent) -> QWidget* {
        ResponseBodyInputs inputs;
        inputs.response = tab.response;
        if (tab.decoded) {
            inputs.decoded = DisplayedBody{tab.decoded->content, tab.decoded->isJSON, tab.decoded->isBinary};
        }
        inputs.isDecodingBody = tab.isDecodingBody;
        inputs.entryId = tab.entryId;
        inputs.requestMethod = tab.requestMethod;
        inputs.tunnelHost = tab.tunnelHost;
        inputs.scheme = tab.scheme;
        auto* view = new ResponseBodyViewInline(scheduler, parent, rules);
        view->setInputs(inputs);
        return view;
    };
    views.requestBody = [&scheduler](const HttpRequest& request, const QString&,
                                     QWidget* parent) -> QWidget* {
        return new RequestBodyViewInline(request, scheduler, parent);
    };
    return views;
}
