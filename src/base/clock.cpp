#include "base/base.h"

int64_t ScaleToMicros(int64_t ticks, int64_t frequency)
{
    if (frequency <= 0) return 0;
    int64_t product;
    if (!__builtin_mul_overflow(ticks, 1000000, &product)) return product / frequency;
    // Beyond the product's range: whole seconds first, then the rest, and
    // the largest value when even the result does not fit.
    int64_t micros;
    if (__builtin_mul_overflow(ticks / frequency, 1000000, &micros)) {
        return ticks < 0 ? INT64_MIN : INT64_MAX;
    }
    return micros + ticks % frequency * 1000000 / frequency;
}
