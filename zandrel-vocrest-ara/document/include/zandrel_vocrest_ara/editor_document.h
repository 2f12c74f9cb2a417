// The ARA document as the plug-in editor window sees it: a bound instance's editor draws and
// edits the document's session, and each edit marks the document edited and renders it again.
#pragma once

#include <memory>

#include "zandrel_vocrest_ara/extension.h"
#include "zandrel_vocrest_plugin/bound_document.h"

namespace zandrel_vocrest_ara {

class EditorDocument final : public zandrel_vocrest_plugin::EditedDocument {
public:
    explicit EditorDocument(AraEditor editor) : editor_(std::move(editor)) {}
    zandrel_vocrest_engine::Guarded<zandrel_vocrest_commands::Session>& session() override {
        return editor_.doc->session;
    }
    void edited() override { editor_.edited(); }
    const AraEditor& editor() const { return editor_; }

private:
    AraEditor editor_;
};

/// The document the editor of a bound instance works on; null for an unbound instance or a
/// controller that is gone (the editor then edits the instance's own session). Asked each
/// time an editor window opens.
std::shared_ptr<zandrel_vocrest_plugin::EditedDocument> editor_document(const Extension* extension);

}  // namespace zandrel_vocrest_ara
