#pragma once
// Whole-file reads and writes for the configuration file. Failures carry the
// system's error text ("No such file or directory", "Is a directory", ...).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vornix::core {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's content with `content`, creating the file when needed.
std::expected<void, std::string> write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace vornix::core
