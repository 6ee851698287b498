#pragma once
// Whole-file reads and writes for the configuration file. Failures carry the
// system's error text ("No such file or directory", "Is a directory", ...).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornix::core {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file whole with `content`, creating it when needed. The new
// content is written and flushed to a file beside it first and then renamed
// over it, so a failed write (a full disk) leaves the old file untouched. A
// symbolic link is followed; the old file's permissions are kept.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace vornix::core
