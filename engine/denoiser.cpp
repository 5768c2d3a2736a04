#include "denoiser.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "rnnoise.h"
// Private to the library; needed to clear the state without rnnoise_init,
// which allocates fresh GRU state arrays each time and loses the old ones.
#include "rnn_data.h"

extern "C" const struct RNNModel rnnoise_model_orig;

namespace OrvaneVocliss {

namespace {

// RNNState is the last member of DenoiseState. Its alignment is that of a
// pointer and its size a multiple of it, so the record has no tail padding
// and the RNNState sits at the very end.
static_assert(sizeof(RNNState) == 4 * sizeof(void*), "unexpected RNNState layout");
static_assert(alignof(RNNState) == alignof(void*), "unexpected RNNState alignment");

RNNState* rnnStateOf(DenoiseState* st)
{
    const int size = rnnoise_get_size();
    return reinterpret_cast<RNNState*>(reinterpret_cast<unsigned char*>(st) + size -
                                       sizeof(RNNState));
}

bool layoutHolds(DenoiseState* st)
{
    const int size = rnnoise_get_size();
    if (size < static_cast<int>(sizeof(RNNState)) || size % alignof(RNNState) != 0)
        return false;
    const RNNState* rnn = rnnStateOf(st);
    return rnn->model == &rnnoise_model_orig && rnn->vad_gru_state != nullptr &&
           rnn->noise_gru_state != nullptr && rnn->denoise_gru_state != nullptr;
}

} // namespace

std::unique_ptr<Denoiser> Denoiser::create()
{
    std::unique_ptr<Denoiser> d(new (std::nothrow) Denoiser());
    if (!d)
        return nullptr;
    d->state = rnnoise_create(nullptr);
    if (!d->state || !layoutHolds(d->state))
        return nullptr;
    return d;
}

Denoiser::~Denoiser()
{
    if (state)
        rnnoise_destroy(state);
}

int Denoiser::reset()
{
    if (!state)
        return -1;
    RNNState* rnnSlot = rnnStateOf(state);
    const RNNState rnn = *rnnSlot;
    if (rnn.model != &rnnoise_model_orig)
        return -1;
    std::memset(static_cast<void*>(state), 0, static_cast<std::size_t>(rnnoise_get_size()));
    *rnnSlot = rnn;
    std::memset(rnn.vad_gru_state, 0, sizeof(float) * static_cast<std::size_t>(rnn.model->vad_gru_size));
    std::memset(rnn.noise_gru_state, 0,
                sizeof(float) * static_cast<std::size_t>(rnn.model->noise_gru_size));
    std::memset(rnn.denoise_gru_state, 0,
                sizeof(float) * static_cast<std::size_t>(rnn.model->denoise_gru_size));
    std::memset(pending, 0, sizeof pending);
    pendingVoiceProbability = 0.0f;
    return 0;
}

float Denoiser::processFrame(float* out, const float* in)
{
    RnnoiseScratchScope scope(scratch);
    const float voiceProbability = rnnoise_process_frame(state, current, in);
    for (int i = 0; i < kFrameSamples; ++i) {
        out[i] = pending[i];
        pending[i] = current[i];
    }
    const float held = pendingVoiceProbability;
    pendingVoiceProbability = voiceProbability;
    return held;
}

} // namespace OrvaneVocliss
