#pragma once
// DXtrade push decoding in one include: frames, envelopes, messages -> events.
#include "vornix/dxtrade/envelope.hpp"
#include "vornix/dxtrade/frame.hpp"
#include "vornix/dxtrade/messages.hpp"
