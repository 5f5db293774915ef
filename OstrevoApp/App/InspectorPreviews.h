#pragma once

#include "Inspector/InspectorBodyViews.h"

class HostInterception;

namespace Platform {
class Scheduler;
}

// The inspector's Body tabs as body previews (JSON view and tree, media, image, binary card, tunnel prompt)
// in place of the plain formatted text.
InspectorBodyViews inspectorBodyPreviews(HostInterception& interception, Platform::Scheduler& scheduler);
