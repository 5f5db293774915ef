#pragma once

#include "Traffic/TrafficEntry.h"

#include <functional>

class QDialog;
class QWidget;

// Opens the Map Local editor on a paused response: it edits a rule for the entry, and saving hands the mock
// response it built to onSave. The application hands it in, so the breakpoint editor needs no Map Local
// internals; without one, "Save as Map Local…" opens nothing.
using PausedResponseMapLocalSheet = std::function<QDialog*(
    const TrafficEntry& entry, std::function<void(const HttpResponse& mock)> onSave, QWidget* parent)>;
