#pragma once

class HostInterception;

namespace Platform {
class Scheduler;
}

// Hands the inspector's Body tabs the body previews (JSON view and tree, media, image, binary card, tunnel
// prompt) in place of its plain formatted text.
void installInspectorBodyPreviews(HostInterception& interception, Platform::Scheduler& scheduler);
