// The crash handler: on a fatal signal or an uncaught exception, the first
// crashing thread writes a dump (signal information, registers, a backtrace,
// the memory map) and a short text report into the "crashes" folder of the
// user folder, both named by the local time, then the process ends with exit
// code 3. Everything the
// handler does after installation is async-signal-safe: write(2) into
// static buffers, no allocation, no locks.
#pragma once

#include <signal.h>

#include <cstdint>
#include <ctime>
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
// The crash filter, installed for SEGV, BUS, ILL, FPE, TRAP and ABRT; runs
// on the crashing thread and never returns. The first crashing thread writes
// the dump and the report, shows the message and ends the process with code
// 3. A later crash ends at once: the process when the first one's files are
// written, else only its own thread, so that the first report is whole.
[[noreturn]] void CrashFilter(int signal, siginfo_t *info, void *context);
// The terminate handler (an uncaught exception, std::terminate): the filter
// with the abort code and no signal information.
[[noreturn]] void CrashSignalHandler();
// A crash file's name: the installed prefix, the local time as
// YYYYMMDD-HHMMSS and the suffix (".dmp", ".txt"), cut to the buffer.
void BuildCrashFileName(char *out, size_t size, const struct tm &local_time, const char *suffix);
// The local time of a UTC time stamp as the handler sees it: from the time
// zone's offsets taken at installation (covering the next year and a half),
// with no call that is unsafe in a signal handler.
void CrashLocalTime(int64_t utc_seconds, struct tm *local_time);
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
