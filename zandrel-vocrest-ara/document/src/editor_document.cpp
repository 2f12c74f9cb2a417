/*
 * Wraps the editor of an extension for shared use, giving null when there is no extension or live
 * controller.
 */
#include "zandrel_vocrest_ara/editor_document.h"

namespace zandrel_vocrest_ara {

std::shared_ptr<zandrel_vocrest_plugin::EditedDocument> editor_document(const Extension* extension) {
    auto editor = AraEditor::of(extension);
    if (!editor) return nullptr;
    return std::make_shared<EditorDocument>(std::move(*editor));
}

}  // namespace zandrel_vocrest_ara
