#pragma once

#include "Inspector/Binding.h"
#include "Inspector/Views/EditableHeaderRows.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/TrafficEntry.h"

#include <QScrollArea>

// The headers of a paused request: a synthetic Host row when the request has none, one row per name
// ignoring case, values editable and written under the exact name shown, and "Add Header".
class EditableRequestHeadersTableView : public QScrollArea {
    Q_OBJECT

public:
    EditableRequestHeadersTableView(Binding<HttpRequest> request, const QString& host,
                                    QWidget* parent = nullptr);

    static QList<HeaderPair> displayRows(const HttpRequest& request, const QString& host);
    EditableHeaderField* field(const QString& name) const { return rows_->field(name); }
    void addHeader();

private:
    void refresh();
    void writeValue(const QString& name, const QString& value);

    Binding<HttpRequest> request_;
    QString host_;
    EditableHeaderRows* rows_ = nullptr;
    // Whether the owner redrew the rows on its own signal since the last write (so they are not drawn twice).
    bool refreshed_ = false;
};
