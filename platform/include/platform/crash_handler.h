// The crash handler: on a fatal signal or an uncaught exception, the first
// crashing thread writes a dump (signal information, registers, a backtrace,
// the memory map) and a short text report into the "crashes" folder of the
// user folder, then the process ends with exit code 3. Everything the
// handler does after installation is async-signal-safe: write(2) into
// static buffers, no allocation, no locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emb_platform {

inline constexpr int kCrashExitCode = 3;

// Report codes of the crash causes.
inline constexpr uint32_t kCrashAccessViolation = 0xC0000005u;
inline constexpr uint32_t kCrashIllegalInstruction = 0xC000001Du;
inline constexpr uint32_t kCrashFloatDivideByZero = 0xC000008Eu;
inline constexpr uint32_t kCrashFloatInvalid = 0xC0000090u;
inline constexpr uint32_t kCrashIntDivideByZero = 0xC0000094u;
inline constexpr uint32_t kCrashBreakpoint = 0x80000003u;
inline constexpr uint32_t kCrashAbort = 0xE0000001u;  // abort, terminate
inline constexpr uint32_t kCrashStackOverflow = 0xC00000FDu;

// Creates "<user folder>crashes/" and installs the hooks (SEGV, BUS, ILL,
// FPE, TRAP, ABRT on an alternate stack, and std::set_terminate). False when
// the folder cannot be made: the hooks are still installed and the process
// still ends with code 3, but nothing is written.
bool InstallCrashHandler(const std::string &user_folder, const char *version);
// Gives the calling thread its own signal stack, so that a stack overflow on
// it still reaches the handler (the installing thread has one already). Every
// thread the editor starts calls this first; the stack is freed when the
// thread ends. False when no stack could be had (the thread still runs).
bool InstallCrashStackForThread();
// The program that shows the crash message (called as "<program> --error
// --title=EMBEditor --no-markup --text=<message>" and waited for). Installation
// picks zenity while a display is there; call after InstallCrashHandler to
// replace it, with an empty text for none.
void SetCrashMessageProgram(const char *program);
// Copied into the report's "GPU:" line (up to 255 characters).
void SetCrashReportGpu(const char *text);
const char *CrashReportGpu();
// The "GPU:" line's text: "<name> | vendor 0x<vendor> device 0x<device> |
// Vulkan <major>.<minor>.<patch> | driver <name> <info> (raw <version>)",
// cut to 255 characters.
std::string FormatCrashGpu(const char *device_name, uint32_t vendor_id, uint32_t device_id, uint32_t api_version,
                           const char *driver_name, const char *driver_info, uint32_t driver_version);
// The crash folder ("<user folder>crashes/").
std::string CrashFolder(const std::string &user_folder);
// The name of a report code ("ACCESS_VIOLATION", ..., "UNKNOWN").
const char *CrashCodeName(uint32_t code);

// At the next start: the newest ".dmp" of the crash folder, when its file
// name differs from the one last reported.
bool FindNewestCrashDump(const std::string &user_folder, const std::string &last_seen, std::string *dump_path,
                         std::string *dump_name);
// Packs the dump, the report beside it and the extra files that exist into
// the dump's name with ".zip"; an existing archive is reused. True when the
// archive exists afterwards.
bool ZipCrashReport(const std::string &dump_path, const std::vector<std::string> &extra_files, std::string *zip_path);

}  // namespace emb_platform
