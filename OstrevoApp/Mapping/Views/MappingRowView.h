#pragma once

#include "Mapping/RequestMapping.h"

#include <QWidget>

// A compact two-line row for one Map Local rule: method, path and status; host and where the body comes from.
class MappingRowView : public QWidget {
    Q_OBJECT

public:
    enum class StatusTone { green, blue, orange, red, gray };

    explicit MappingRowView(const RequestMapping& mapping, QWidget* parent = nullptr);

    static StatusTone statusTone(qint64 statusCode);
    // The file's name, "Text Response", or empty when the rule has neither.
    static QString responseSourceText(const RequestMapping& mapping);

private:
    RequestMapping mapping_;
};
