#pragma once

class EditorRouter;
class PostmanWorkspaceViewModel;

// Registers the API client's editor of a captured request ("Edit and Repeat"): a request tab of its own,
// built afresh from the capture each time it opens.
void registerApiClientEditors(EditorRouter& router, PostmanWorkspaceViewModel& workspace);
