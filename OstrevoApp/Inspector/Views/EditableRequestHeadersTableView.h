#pragma once

#include "Inspector/Binding.h"
#include "Traffic/CurlCommand.h"
#include "Traffic/TrafficEntry.h"

#include <QMap>
#include <QScrollArea>

class EditableHeaderField;
class QVBoxLayout;

// The headers of a paused request: a synthetic Host row when the request has none, one row per name
// ignoring case, values editable and written under the exact name shown, and "Add Header".
class EditableRequestHeadersTableView : public QScrollArea {
    Q_OBJECT

public:
    EditableRequestHeadersTableView(Binding<HttpRequest> request, const QString& host,
                                    QWidget* parent = nullptr);

    static QList<HeaderPair> displayRows(const HttpRequest& request, const QString& host);
    EditableHeaderField* field(const QString& name) const { return fields_.value(name); }
    void addHeader();

private:
    void rebuild();
    void refresh();
    void writeValue(const QString& name, const QString& value);

    Binding<HttpRequest> request_;
    QString host_;
    QVBoxLayout* column_ = nullptr;
    QWidget* rows_ = nullptr;
    QStringList shownNames_;
    QMap<QString, EditableHeaderField*> fields_;
};
