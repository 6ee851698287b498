// The instrument description answer of the DXtrade web client, as the body of a successful answer.
#include "answers.hpp"
#include "targets.hpp"

extern "C" int vornix_fuzz_dxtrade_instrument(const std::uint8_t* data, std::size_t size) {
  (void)vornix::dxtrade::answers::decode_instrument(vornix::fuzz::as_text(data, size));
  return 0;
}
