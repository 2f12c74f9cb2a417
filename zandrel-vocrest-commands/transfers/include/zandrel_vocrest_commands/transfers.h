// The transfer folder: the default folder for transfer takes, a document's own folder, and
// the take files there with whether the document uses them. Reads the environment, the
// document and the file system afresh on every call; keeps no state.
#pragma once

#include <filesystem>
#include <vector>

#include "zandrel_vocrest_model/document.h"

namespace zandrel_vocrest_commands::transfers {

enum class FileStatus : unsigned char { used, not_used, missing };

struct TransferFile {
    std::filesystem::path path;
    FileStatus status = FileStatus::not_used;
    friend bool operator==(const TransferFile&, const TransferFile&) = default;
};

/// The default transfer folder: `user_paths::transfers_folder()`.
std::filesystem::path default_transfer_dir();

/// The document's `transfer_path` when set, else the default folder.
std::filesystem::path transfer_dir(const zandrel_vocrest_model::Document& document);

/// The take files ("transfer-*.wav") of the document's folder, used or not, and the takes the
/// document's sources name that no longer exist, sorted by path. Never fails.
std::vector<TransferFile> transfer_files(const zandrel_vocrest_model::Document& document);

}  // namespace zandrel_vocrest_commands::transfers
