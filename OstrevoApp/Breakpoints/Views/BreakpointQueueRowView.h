#pragma once

#include "Breakpoints/BreakpointState.h"
#include "Traffic/TrafficEntry.h"

#include <QWidget>

#include <optional>

// One paused item in the editor's queue: an orange dot, the method badge, the path (or URL) over
// "Breakpoint · request" or "· response", and the status code.
class BreakpointQueueRowView : public QWidget {
    Q_OBJECT

public:
    BreakpointQueueRowView(const BreakpointState& breakpoint, const std::optional<TrafficEntry>& entry,
                           bool isSelected, QWidget* parent = nullptr);

    // GET blue, POST green, PUT and PATCH orange, DELETE red, others grey.
    static QColor methodColor(const QString& method);
};
