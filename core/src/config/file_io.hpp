#pragma once
// Whole-file reads and writes for the configuration file. Failures carry the
// system's error text ("No such file or directory", "Is a directory", ...).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vornix::core {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file whole with `content`, creating it when needed. The new
// content is written and flushed to a file beside it first and then renamed
// over it, so a failed write (a full disk) leaves the old file untouched. A
// symbolic link is followed.
//
// The file is private to its owner: a new one is created 0600, and an old
// one keeps only its owner's permission bits. When the old file let other
// users in, the result holds the notice that says so, once:
// "{path} is now private (mode 0600; it was 0644)".
std::expected<std::optional<std::string>, std::string> write_whole_file(const std::filesystem::path& path,
                                                                        std::string_view content);

}  // namespace vornix::core
