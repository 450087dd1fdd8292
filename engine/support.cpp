#include "support.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
[[noreturn]] void OutOfMemory(int64_t bytes) {
    std::fprintf(stderr, "out of memory: %lld bytes requested\n", static_cast<long long>(bytes));
    std::abort();
}
}  // namespace

void* MemAllocZeroed(int64_t count, int64_t size) {
    if (count <= 0 || size <= 0) return nullptr;
    // A product beyond what the address space can hold is as fatal as a failed request.
    if (count > INT64_MAX / size) OutOfMemory(INT64_MAX);
    int64_t bytes = count * size;
    if (static_cast<uint64_t>(bytes) > SIZE_MAX) OutOfMemory(bytes);
    void* block = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    if (block == nullptr) OutOfMemory(bytes);
    return block;
}

void MemFree(void* block) { std::free(block); }

void* MemCopy(void* destination, const void* source, size_t count) {
    // memcpy wants valid pointers even for 0 bytes.
    if (count != 0) std::memcpy(destination, source, count);
    return destination;
}

void* MemFill(void* destination, int value, size_t count) {
    if (count != 0) std::memset(destination, value & 0xFF, count);
    return destination;
}

int32_t RoundToInt(double x) {
    // Written out instead of relying on the current rounding mode, which a host may have changed.
    // The bounds are the halves around the int32 range: -2147483648.5 rounds to the even
    // -2147483648, 2147483647.5 to the even 2147483648, which no longer fits.
    if (!(x >= -2147483648.5 && x < 2147483647.5)) return INT32_MIN;
    double below = std::floor(x);
    double fraction = x - below;  // exact for |x| < 2^31
    int64_t n = static_cast<int64_t>(below);
    if (fraction > 0.5 || (fraction == 0.5 && (n & 1) != 0)) ++n;
    return static_cast<int32_t>(n);
}

double FloatAbs(double x) { return std::fabs(x); }

double FloatSin(double radians) { return std::sin(radians); }

double FloatPow(double x, double y) {
    // Evaluated in the widest type at hand so that the product y × log2 x loses no bits
    // before the exponential; the result is rounded to double once.
    long double exponent = static_cast<long double>(y) * std::log2(static_cast<long double>(x));
    return static_cast<double>(std::exp2(exponent));
}
