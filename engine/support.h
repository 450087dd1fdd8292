// Memory and maths helpers shared by every engine subsystem.
#pragma once
#include <cstddef>
#include <cstdint>

// count × size bytes, all zero; nullptr for a request of 0 bytes or less.
// Running out of memory aborts the process: callers never test for nullptr after a
// non-zero request.
void* MemAllocZeroed(int64_t count, int64_t size);
// Releases a block from MemAllocZeroed; nullptr is allowed.
void MemFree(void* block);
// Copies count bytes; returns destination.
void* MemCopy(void* destination, const void* source, size_t count);
// Fills count bytes with the low 8 bits of value; returns destination.
void* MemFill(void* destination, int value, size_t count);

// Nearest 32-bit integer, halves to the even neighbour, without touching the
// floating-point mode. Values outside the int32 range (and NaN) give INT32_MIN,
// the value the x86 conversion instruction gives.
int32_t RoundToInt(double x);
double FloatAbs(double x);
double FloatSin(double radians);
// 2 to the power (y × log2 x); defined for x > 0.
double FloatPow(double x, double y);
