#include "support.h"
// Placeholder until the helpers are written.
void* MemAllocZeroed(int64_t, int64_t) { return nullptr; }
void MemFree(void*) {}
void* MemCopy(void* d, const void*, size_t) { return d; }
void* MemFill(void* d, int, size_t) { return d; }
int32_t RoundToInt(double) { return 0; }
double FloatAbs(double x) { return x; }
double FloatSin(double) { return 0; }
double FloatPow(double, double) { return 0; }
