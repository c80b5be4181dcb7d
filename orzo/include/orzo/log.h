// Orzo: logging, reports, the library's 64-bit hash and whole-file reads.
//
// The library reports through two channels:
//  - the device's log file "orzo_log.txt" in the log folder given to the
//    device builder. It is created with "Start of Log\n" when the device is
//    made and then opened for appending at every line, so each line is on
//    disk at once, also when the program ends abnormally. No log folder, no
//    log file: log lines are dropped.
//  - standard output. Library warnings and errors are printed in bold yellow
//    ("\033[1;33m" ... "\033[0m").
// Vulkan failures are reported with the result's name (VK_ prefix dropped),
// the library source file and the line of the failing call; validation-layer
// messages go to the log, and, with device flags 0x20 / 0x40, to the console
// and the device's validation message table (device.h).
//
// orzo_Hash is XXH64. The library always uses the seed ORZO_HASH_SEED for its
// own keys (frame-graph names, pipeline and pool keys, shader cache names,
// validation messages).
#pragma once

#include <cstddef>
#include <cstdint>

struct orzo_device;

inline constexpr uint64_t ORZO_HASH_SEED = 0xABCDEF99ull;

// Streaming XXH64 state: four lane accumulators, the bytes of an unfinished
// 32-byte stripe, how many are buffered and the total length fed. The same
// layout as the runtime library's hasher.
struct orzo_hasher {
  uint64_t lanes[4];
  uint8_t stripe[32];
  uint64_t buffered;
  uint64_t total_length;
};

// XXH64 of length bytes with the seed (null data hashes as no bytes).
uint64_t orzo_Hash(const void *data, uint64_t length, uint64_t seed);

// Starts a streaming hash with the seed.
void orzo_HashBegin(orzo_hasher *hasher, uint64_t seed);
// Feeds bytes; null data or length 0 do nothing.
void orzo_HashUpdate(orzo_hasher *hasher, const void *data, uint64_t length);
// XXH64 of everything fed since orzo_HashBegin; feeding may go on afterwards.
uint64_t orzo_HashDigest(const orzo_hasher *hasher);

// Reads a whole file into an array from the device's allocator. The bytes
// are an orzo_vector (orzo_VectorCount gives the size; with zero_terminate a
// 0 byte follows the data and is counted). Null when the file cannot be
// opened, sized or fully read; no message is printed. Free the array with
// orzo_FreeEntireFile.
void *orzo_ReadEntireFile(orzo_device *device, const char *path, int zero_terminate);
// Gives an array of orzo_ReadEntireFile back (null is fine).
void orzo_FreeEntireFile(orzo_device *device, void *data);

// Prints the device's report list on standard output ("--- Orzo Reports ---"
// and one entry per distinct report with its count, file, function and line);
// nothing when the list is empty. Takes a context or the device itself.
void orzo_PrintReports(void *context_or_device);
