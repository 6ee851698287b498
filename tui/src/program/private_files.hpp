#pragma once
// The terminal's own records (the order journal, the session and debug logs)
// are for the user alone: their folders are created 0700 and their files
// 0600. A folder or file of ours that an earlier version created looser is
// tightened, and the caller is told so once, in `notices`, so that the user
// learns their trading records were readable.
//
// Only what is ours changes: a folder above ours that already exists is
// left as it is, and a file is tightened only when it is a regular file the
// process owns.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vornix::tui {

// Creates the missing folders up to `folder`, each 0700 (before the umask);
// the ones that exist stay as they are. Gives the reason the first one that
// cannot be made fails with ("Not a directory", "Permission denied", ...).
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder);

// Our own folder, which exists: tightened to 0700 when it is looser.
// Refused, without following it, when it is a symbolic link
// ("{folder} is a symbolic link") or not a folder ("{folder} is not a
// folder").
std::expected<void, std::string> tighten_private_folder(const std::filesystem::path& folder,
                                                        std::vector<std::string>& notices);

// An existing file of ours: tightened to 0600 when it is looser. Refused
// when it is a symbolic link ("{path} is a symbolic link") or anything but a
// regular file ("{path} is not a regular file"); a missing file is fine.
std::expected<void, std::string> check_private_file(const std::filesystem::path& path,
                                                    std::vector<std::string>& notices);

// Tightens the open file to 0600 when it is a regular file the process owns
// and others may read or write it; notes it under `path`.
void tighten_open_file(int fd, const std::filesystem::path& path, std::vector<std::string>& notices);

}  // namespace vornix::tui
