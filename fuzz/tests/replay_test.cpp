// Every stored input of every fuzz target, run through the same harness
// function the fuzzer drives: the seed corpus must keep passing, and a crash
// the fuzzer once found must stay fixed. A fault shows as a crash or a
// sanitizer report naming the file (printed before each run).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.hpp"

namespace {

namespace fs = std::filesystem;
using vornix::fuzz::all_targets;
using vornix::fuzz::Target;

const fs::path fuzz_dir{VORNIX_FUZZ_DIR};

// The files of one folder, sorted; none when the folder does not exist.
std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.' &&
        entry.path().filename() != "README.md") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Fuzzing drivers hand over an empty input as a valid pointer and size 0,
// never as a null pointer; the replay does the same.
const std::uint8_t no_byte = 0;

class ReplayTest : public ::testing::TestWithParam<Target> {};

TEST_P(ReplayTest, EveryCorpusFileAndCrasherRunsCleanly) {
  const Target& target = GetParam();
  const auto corpus = files_in(fuzz_dir / "corpus" / target.name);
  EXPECT_FALSE(corpus.empty()) << "no seed corpus in fuzz/corpus/" << target.name;
  auto inputs = corpus;
  const auto crashers = files_in(fuzz_dir / "crashers" / target.name);
  inputs.insert(inputs.end(), crashers.begin(), crashers.end());
  for (const auto& path : inputs) {
    std::cerr << "replaying " << fs::relative(path, fuzz_dir).string() << '\n';
    const auto bytes = read_bytes(path);
    EXPECT_EQ(target.run(bytes.empty() ? &no_byte : bytes.data(), bytes.size()), 0) << path;
  }
  // The empty input is every parser's first edge case.
  EXPECT_EQ(target.run(&no_byte, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, ReplayTest, ::testing::ValuesIn(all_targets),
                         [](const ::testing::TestParamInfo<Target>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A folder named after no target would never be replayed.
TEST(ReplayFolders, EveryFolderNamesATarget) {
  for (const char* kind : {"corpus", "crashers"}) {
    for (const auto& entry : fs::directory_iterator(fuzz_dir / kind)) {
      if (!entry.is_directory()) continue;
      const auto name = entry.path().filename().string();
      const bool known = std::any_of(std::begin(all_targets), std::end(all_targets),
                                     [&](const Target& t) { return t.name == name; });
      EXPECT_TRUE(known) << "fuzz/" << kind << "/" << name << " names no target";
    }
  }
}

}  // namespace
