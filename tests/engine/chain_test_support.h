#pragma once
// Shared set-up of the channel-chain tests.
#include <gtest/gtest.h>

#include <memory>

#include "channel_chain.h"

namespace OrvaneVocliss {

// Chains are far too large for the stack.
inline std::unique_ptr<ChannelChain> preparedChain(double rate)
{
    auto chain = std::make_unique<ChannelChain>();
    EXPECT_TRUE(chain->prepare(rate));
    return chain;
}

inline ResamplerPtr makeResampler(spx_uint32_t in, spx_uint32_t out)
{
    int err = 0;
    ResamplerPtr st(speex_resampler_init_frac(1, in, out, in, out, 5, &err));
    EXPECT_TRUE(st != nullptr && err == 0);
    return st;
}

} // namespace OrvaneVocliss
