// A main() for fuzzing programs when no libFuzzer-style driver links: one
// input from standard input per run, as AFL++'s fork server hands it over.
#include <cstdint>
#include <iostream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main() {
  const std::vector<char> input{std::istreambuf_iterator<char>(std::cin),
                                std::istreambuf_iterator<char>()};
  static const std::uint8_t no_byte = 0;  // an empty input is still a valid pointer
  return LLVMFuzzerTestOneInput(
      input.empty() ? &no_byte : reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}
