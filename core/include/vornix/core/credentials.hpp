#pragma once
// The DXtrade username and password in the Linux kernel key retention
// service: service "vornix", entries "username" and "password". Every failure
// is Error::Config with the store's error text inside.

#include <filesystem>
#include <string>
#include <utility>

#include "vornix/core/config.hpp"
#include "vornix/core/error.hpp"

namespace vornix::core {

Result<std::pair<std::string, std::string>> load_credentials();
Result<void> save_credentials(const std::string& username, const std::string& password);

// Start-up step: takes username and password out of config.broker; when both
// were present and non-empty, stores them and rewrites the file without them.
// Failures are ignored (the file then keeps its credentials).
void migrate_credentials(Config& config, const std::filesystem::path& loaded_from);

}  // namespace vornix::core
