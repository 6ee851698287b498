// The configuration file on arbitrary bytes. The loader reads a path, so each
// input is written to one file of this process first.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "targets.hpp"
#include "vornix/core/config.hpp"

extern "C" int vornix_fuzz_config(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("vornix-fuzz-config-" + std::to_string(::getpid()) + ".toml");
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  (void)vornix::core::load_config(path);
  // Removed each time: under a fork server every input runs in a new process.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
  return 0;
}
