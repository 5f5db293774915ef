#include "ApiClient/Views/ApiClientStatusColor.h"

#include "ApiClient/Views/ApiClientStyle.h"

QColor apiClientStatusColor(qint64 code) {
    return ApiClientStyle::statusColor(code);
}
