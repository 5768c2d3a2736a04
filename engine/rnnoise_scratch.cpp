#include "rnnoise_scratch.h"

#include <cstdlib>

namespace {
// initial-exec: a plug-in is loaded with dlopen, and the default TLS model
// would allocate this thread's block on first access, on the audio thread.
__attribute__((tls_model("initial-exec"))) thread_local OrvaneVocliss::RnnoiseScratch* current = nullptr;

bool owns(const OrvaneVocliss::RnnoiseScratch* s, const void* p) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    return s && c >= s->block && c < s->block + OrvaneVocliss::RnnoiseScratch::kBytes;
}
} // namespace

extern "C" void* orvane_rnnoise_malloc(std::size_t size) {
    OrvaneVocliss::RnnoiseScratch* s = current;
    const std::size_t rounded = (size + 15) & ~std::size_t{15};
    if (s && rounded <= OrvaneVocliss::RnnoiseScratch::kBytes - s->used) {
        void* p = s->block + s->used;
        s->used += rounded;
        return p;
    }
    return std::malloc(size);
}

extern "C" void orvane_rnnoise_free(void* p) {
    // Scratch buffers are released all at once when the scope closes.
    if (!owns(current, p)) std::free(p);
}

namespace OrvaneVocliss {

RnnoiseScratchScope::RnnoiseScratchScope(RnnoiseScratch& scratch) : previous(current) {
    scratch.used = 0;
    current = &scratch;
}

RnnoiseScratchScope::~RnnoiseScratchScope() {
    current = previous;
}

} // namespace OrvaneVocliss
