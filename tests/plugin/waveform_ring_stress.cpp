// Stand-alone form of the ring stress test, built with ThreadSanitizer.
#include <cstdio>

#include "ring_stress.h"

int main() {
    const auto result = OrvaneVocliss::Testing::runRingStress(400000);
    std::printf("%llu reads, %llu points checked\n", static_cast<unsigned long long>(result.reads),
                static_cast<unsigned long long>(result.pointsChecked));
    if (!result.error.empty() || result.reads == 0) {
        std::printf("FAILED: %s\n", result.error.c_str());
        return 1;
    }
    return 0;
}
