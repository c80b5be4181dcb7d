// Crash handler: installation, the signal and terminate hooks, and the dump
// and report writers. After installation only async-signal-safe calls are
// made: open, write, read, close, uname results taken at install time,
// backtrace (warmed up at install) and _exit.
#include "platform/crash_handler.h"

#include <sys/wait.h>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace emb_platform {

namespace {

// ---- static crash state -------------------------------------------------------

char g_prefix[260];  // crash folder + "EMBEditor-" + version + "-"; empty: write nothing
char g_version[64];
char g_os[256];  // from uname at install time
char g_gpu[256];
std::atomic<long> g_entered{0};  // thread id of the first crashing thread
std::atomic<bool> g_files_written{false};  // the first crash's dump and report are done
alignas(16) char g_alt_stack[64 * 1024];
// The message-box program (zenity, found at install time while a display is
// there); empty: the message goes to stderr only.
char g_box_program[512];
const char *g_box_kind = "--error";
char g_box_text[1024];
char g_box_text_arg[1040];

extern "C" char **environ;

// A fixed buffer that text is appended to and cut at its end.
struct Text {
  char data[4096];
  size_t size = 0;
  void Put(const char *s) {
    while (*s && size < sizeof data - 1) data[size++] = *s++;
    data[size] = 0;
  }
  void Hex(uint64_t v, int min_digits = 1) {
    char digits[17];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v && n < 16);
    while (n < min_digits) digits[n++] = '0';
    char out[18];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = 0;
    Put(out);
  }
  void Dec(uint64_t v) {
    char digits[21];
    int n = 0;
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    char out[22];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = 0;
    Put(out);
  }
  void Line(const char *s) {
    Put(s);
    Put("\r\n");
  }
};

void WriteAll(int fd, const char *data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= size_t(n);
  }
}

// Local time in the handler: localtime_r takes the time-zone lock and may
// read files, so installation records the offset from UTC now and at every
// change (daylight saving) over the next year and a half, and the handler
// looks the offset up. Past the table the last offset holds.
struct ZoneChange {
  int64_t from;  // UTC seconds from which `offset` holds
  int64_t offset;  // seconds east of UTC
};
constexpr int kZoneChanges = 16;
ZoneChange g_zone[kZoneChanges];
int g_zone_count = 0;

int64_t OffsetAt(int64_t utc) {
  time_t t = time_t(utc);
  struct tm local {};
  return localtime_r(&t, &local) ? int64_t(local.tm_gmtoff) : 0;
}

void RecordTimeZone(int64_t now) {
  tzset();
  g_zone_count = 0;
  int64_t offset = OffsetAt(now);
  g_zone[g_zone_count++] = {INT64_MIN, offset};
  // Probed every six hours (zones change at most a few times a year); a
  // change is narrowed to its second.
  const int64_t step = 6 * 3600, end = now + 550 * 86400;
  for (int64_t t = now + step; t <= end && g_zone_count < kZoneChanges; t += step) {
    const int64_t here = OffsetAt(t);
    if (here == offset) continue;
    int64_t before = t - step, after = t;
    while (after - before > 1) {
      const int64_t middle = before + (after - before) / 2;
      (OffsetAt(middle) == offset ? before : after) = middle;
    }
    g_zone[g_zone_count++] = {after, here};
    offset = here;
  }
}

// Days-from-civil inverse: the calendar fields of a time stamp in seconds,
// without the time zone machinery.
void CalendarOf(int64_t secs, struct tm *out) {
  int64_t days = secs / 86400, rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
  *out = {};
  out->tm_year = int(y - 1900);
  out->tm_mon = int(m - 1);
  out->tm_mday = int(d);
  out->tm_hour = int(rem / 3600);
  out->tm_min = int(rem / 60 % 60);
  out->tm_sec = int(rem % 60);
}

uint64_t StackPointer(const void *context) {
#if defined(__x86_64__)
  if (!context) return 0;
  return uint64_t(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RSP]);
#else
  (void)context;
  return 0;
#endif
}

// A fault just below the stack pointer is the thread running out of stack
// (the guard page), not a stray pointer.
bool IsStackOverflow(const siginfo_t *info, const void *context) {
  const uint64_t sp = StackPointer(context);
  if (!info || !sp) return false;
  const uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(info->si_addr));
  const uint64_t below = 256 * 1024, above = 4096;
  return address <= sp + above && address + below >= sp;
}

uint32_t CodeOf(int signal, const siginfo_t *info, const void *context) {
  switch (signal) {
    case SIGSEGV: return IsStackOverflow(info, context) ? kCrashStackOverflow : kCrashAccessViolation;
    case SIGBUS: return kCrashAccessViolation;
    case SIGILL: return kCrashIllegalInstruction;
    case SIGTRAP: return kCrashBreakpoint;
    case SIGFPE:
      if (info && (info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF)) return kCrashIntDivideByZero;
      if (info && info->si_code == FPE_FLTDIV) return kCrashFloatDivideByZero;
      return kCrashFloatInvalid;
    default: return kCrashAbort;
  }
}

uint64_t ProgramCounter(const void *context) {
#if defined(__x86_64__)
  if (!context) return 0;
  return uint64_t(static_cast<const ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
  return 0;
#endif
}

// The mapping of /proc/self/maps that holds an address: its range, its
// permissions ("r-xp"), its file ("" for an anonymous one) and the lowest
// start of that file's mappings (its load base). Read with open and read
// only, line by line through fixed buffers.
struct Mapping {
  uint64_t start = 0, end = 0, base = 0;
  char perms[5] = "";
  char path[512] = "";
};

bool FindMapping(uint64_t address, Mapping *found) {
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char last_path[512] = "";  // the file of the lines before, and its lowest start
  uint64_t last_base = 0;
  bool matched = false;
  auto take_line = [&](const char *text, size_t size) {
    // "start-end perms offset dev inode   path"
    uint64_t start = 0, end = 0;
    size_t i = 0;
    auto hex = [&](uint64_t *v) {
      for (; i < size; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) break;
        *v = *v * 16 + uint64_t(digit);
      }
    };
    hex(&start);
    if (i < size && text[i] == '-') ++i;
    hex(&end);
    const size_t perms = i + 1;
    // The path is what follows the fifth field.
    int fields = 1;
    for (; i < size && fields < 6; ++i)
      if (text[i] == ' ' && i + 1 < size && text[i + 1] != ' ') ++fields;
    const char *file = fields == 6 && i < size && text[i] == '/' ? text + i : nullptr;
    size_t file_size = file ? size - i : 0;
    if (file_size >= sizeof last_path) file_size = sizeof last_path - 1;
    if (file && (std::strncmp(last_path, file, file_size) != 0 || last_path[file_size] != 0)) {
      std::memcpy(last_path, file, file_size);
      last_path[file_size] = 0;
      last_base = start;
    }
    if (matched || address < start || address >= end) return;
    matched = true;
    found->start = start;
    found->end = end;
    for (size_t k = 0; k < 4; ++k) found->perms[k] = perms + k < size ? text[perms + k] : '-';
    found->perms[4] = 0;
    if (file) {
      std::memcpy(found->path, last_path, file_size + 1);
      found->base = last_base;
    } else {
      found->path[0] = 0;
      found->base = start;
    }
  };
  char line[1024];
  size_t used = 0;
  char buffer[4096];
  ssize_t n;
  while (!matched && (n = read(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t k = 0; k < n; ++k) {
      if (buffer[k] == '\n') {
        take_line(line, used);
        used = 0;
      } else if (used < sizeof line) {
        line[used++] = buffer[k];
      }
    }
  }
  close(fd);
  return matched;
}

// The module that holds `address`: the file name of its mapping and the
// address less the file's load base; false outside any file's mapping.
bool ModuleOf(uint64_t address, char *name, size_t name_size, uint64_t *offset) {
  Mapping mapping;
  if (!FindMapping(address, &mapping) || !mapping.path[0]) return false;
  const char *slash = std::strrchr(mapping.path, '/');
  const char *file_name = slash ? slash + 1 : mapping.path;
  const size_t length = std::strlen(file_name);
  if (length == 0 || length > 259 || length >= name_size) return false;
  std::memcpy(name, file_name, length + 1);
  *offset = address - mapping.base;
  return true;
}

void WriteDump(const char *path, int signal, const siginfo_t *info, const void *context) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  Text t;
  t.Put("signal ");
  t.Dec(uint64_t(signal));
  if (info) {
    t.Put(" code ");
    t.Dec(uint64_t(info->si_code & 0xFFFF));
    t.Put(" address 0x");
    t.Hex(uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)));
  }
  t.Put("\n");
#if defined(__x86_64__)
  if (context) {
    static const char *const kNames[] = {"r8",  "r9",  "r10",    "r11", "r12",    "r13",     "r14", "r15",
                                         "rdi", "rsi", "rbp",    "rbx", "rdx",    "rax",     "rcx", "rsp",
                                         "rip", "efl", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    for (int r = 0; r < NGREG && r < 23; ++r) {
      t.Put(kNames[r]);
      t.Put(" 0x");
      t.Hex(uint64_t(uc->uc_mcontext.gregs[r]), 16);
      t.Put("\n");
    }
  }
#endif
  // The unwinder reads the code at the program counter: after a jump to an
  // address outside the program's code it would fault inside the handler,
  // so the stack's top word (the return address of a call through a bad
  // pointer) stands in for the backtrace.
  const uint64_t pc = ProgramCounter(context), sp = StackPointer(context);
  Mapping code, stack;
  if (context && !(FindMapping(pc, &code) && code.perms[0] == 'r' && code.perms[2] == 'x')) {
    t.Put("backtrace: not taken, the program counter is outside the program's code\n");
    if (sp && FindMapping(sp, &stack) && stack.perms[0] == 'r' && sp + 8 <= stack.end) {
      t.Put("return address at the stack pointer: 0x");
      t.Hex(*reinterpret_cast<const uint64_t *>(uintptr_t(sp)));
      t.Put("\n");
    }
    WriteAll(fd, t.data, t.size);
  } else {
    t.Put("backtrace:\n");
    WriteAll(fd, t.data, t.size);
    void *frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
  }
  const char kMaps[] = "memory map:\n";
  WriteAll(fd, kMaps, sizeof kMaps - 1);
  int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps >= 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(maps, buffer, sizeof buffer)) > 0) WriteAll(fd, buffer, size_t(n));
    close(maps);
  }
  close(fd);
}

// The kind of a faulting access, from the page-fault error code of the
// x86-64 context (bit 1 a write, bit 4 an instruction fetch); any fault that
// is not a page fault (a bus error, a protection fault on a non-canonical
// address) is "unknown".
const char *AccessKind(int signal, const void *context) {
#if defined(__x86_64__)
  if (signal == SIGSEGV && context) {
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
    if (uc->uc_mcontext.gregs[REG_TRAPNO] == 14) {
      const greg_t error = uc->uc_mcontext.gregs[REG_ERR];
      if (error & 0x10) return "execute at 0x";
      return (error & 2) ? "write to 0x" : "read from 0x";
    }
  }
#else
  (void)signal;
  (void)context;
#endif
  return "unknown at 0x";
}

// The text report beside the dump (every line ends CR LF).
void WriteCrashReport(int signal, const siginfo_t *info, const void *context, const char *path, const char *dump_path,
                      bool dump_written, long thread) {
  const uint32_t code = CodeOf(signal, info, context);
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  Text t;
  t.Line("EMBEditor crash report");
  t.Put("Version: ");
  t.Line(g_version);
  if (g_os[0]) {
    t.Put("OS: ");
    t.Line(g_os);
  }
  if (g_gpu[0]) {
    t.Put("GPU: ");
    t.Line(g_gpu);
  }
  t.Put("Crashing thread: ");
  t.Dec(uint64_t(thread));
  t.Put("\r\n");
  t.Put("Exception: 0x");
  t.Hex(code, 8);
  t.Put(" (");
  t.Put(CrashCodeName(code));
  t.Line(")");
  if (code == kCrashAbort) {
    t.Line("Address: n/a - see the dump's call stack");
  } else {
    const uint64_t address = ProgramCounter(context);
    t.Put("Address: 0x");
    t.Hex(address);
    t.Put("\r\n");
    char module[260];
    uint64_t offset = 0;
    if (address && ModuleOf(address, module, sizeof module, &offset)) {
      t.Put("Module: ");
      t.Put(module);
      t.Put("+0x");
      t.Hex(offset);
      t.Put("\r\n");
    }
    // A fault the kernel raised (si_code above 0) names the address it
    // touched; one sent by another process does not.
    if (code == kCrashAccessViolation && info && info->si_code > 0) {
      t.Put("Access: ");
      t.Put(AccessKind(signal, context));
      t.Hex(uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)));
      t.Put("\r\n");
    }
  }
  t.Put("Minidump: ");
  t.Line(dump_written ? dump_path : "NOT WRITTEN");
  WriteAll(fd, t.data, t.size);
  close(fd);
}

// The message box: fork and execve only, both safe in a signal handler. The
// crashed process waits until the user closes it.
void ShowCrashMessage(const char *dump_path, bool saved) {
  Text t;
  t.Put("EMBEditor has crashed and needs to close.\n\n");
  if (saved) {
    t.Put("A crash report was saved to:\n");
    t.Put(dump_path);
    t.Put(
        "\n\nNext time you start EMBEditor it will offer to show you the report so you can email it over - it "
        "would really help to get this fixed.");
  } else {
    t.Put("A crash report could not be saved. Please tell us what you were doing when it happened.");
  }
  size_t n = t.size < sizeof g_box_text - 1 ? t.size : sizeof g_box_text - 1;
  std::memcpy(g_box_text, t.data, n);
  g_box_text[n] = 0;
  if (!g_box_program[0]) return;
  Text arg;
  arg.Put("--text=");
  arg.Put(g_box_text);
  n = arg.size < sizeof g_box_text_arg - 1 ? arg.size : sizeof g_box_text_arg - 1;
  std::memcpy(g_box_text_arg, arg.data, n);
  g_box_text_arg[n] = 0;
  char title[] = "--title=EMBEditor";
  char no_markup[] = "--no-markup";
  char *argv[] = {g_box_program, const_cast<char *>(g_box_kind), title, no_markup, g_box_text_arg, nullptr};
  pid_t child = fork();
  if (child == 0) {
    // The box holds none of the editor's files, pipes or connections.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
      for (int fd = 3; fd < 4096; ++fd) close(fd);
    execve(g_box_program, argv, environ);
    _exit(127);
  }
  if (child > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }
}

}  // namespace

void BuildCrashFileName(char *out, size_t size, const struct tm &local_time, const char *suffix) {
  if (!out || size == 0) return;
  Text t;
  t.Put(g_prefix);
  auto two = [&t](int v) {
    if (v < 10) t.Put("0");
    t.Dec(uint64_t(v < 0 ? 0 : v));
  };
  t.Dec(uint64_t(local_time.tm_year + 1900));
  two(local_time.tm_mon + 1);
  two(local_time.tm_mday);
  t.Put("-");
  two(local_time.tm_hour);
  two(local_time.tm_min);
  two(local_time.tm_sec);
  t.Put(suffix ? suffix : "");
  const size_t n = t.size < size - 1 ? t.size : size - 1;
  std::memcpy(out, t.data, n);
  out[n] = 0;
}

void CrashLocalTime(int64_t utc_seconds, struct tm *local_time) {
  int64_t offset = 0;
  for (int i = 0; i < g_zone_count; ++i)
    if (utc_seconds >= g_zone[i].from) offset = g_zone[i].offset;
  CalendarOf(utc_seconds + offset, local_time);
}

void CrashFilter(int signal, siginfo_t *info, void *context) {
  const long self = long(syscall(SYS_gettid));
  long expected = 0;
  if (!g_entered.compare_exchange_strong(expected, self)) {
    // A second crash ends at once. Once the first crash's files are
    // written, the process ends with them; while they are being written,
    // only this thread ends, so that the one report is whole (the first
    // thread then ends the process).
    if (expected == self || g_files_written.load()) _exit(kCrashExitCode);
    syscall(SYS_exit, kCrashExitCode);
    _exit(kCrashExitCode);
  }
  if (g_prefix[0]) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    CrashLocalTime(int64_t(now.tv_sec), &local);
    char dump[260], report[260];
    BuildCrashFileName(dump, sizeof dump, local, ".dmp");
    BuildCrashFileName(report, sizeof report, local, ".txt");
    WriteDump(dump, signal, info, context);
    bool dump_written = access(dump, F_OK) == 0;
    WriteCrashReport(signal, info, context, report, dump, dump_written, self);
    g_files_written.store(true);
    const char kSaved[] = "EMBEditor has crashed and needs to close. A crash report was saved to:\n";
    WriteAll(2, kSaved, sizeof kSaved - 1);
    WriteAll(2, dump, std::strlen(dump));
    WriteAll(2, "\n", 1);
    ShowCrashMessage(dump, dump_written);
  } else {
    g_files_written.store(true);
    const char kNotSaved[] = "EMBEditor has crashed and needs to close. A crash report could not be saved.\n";
    WriteAll(2, kNotSaved, sizeof kNotSaved - 1);
    ShowCrashMessage("", false);
  }
  _exit(kCrashExitCode);
}

void CrashSignalHandler() { CrashFilter(SIGABRT, nullptr, nullptr); }

namespace {

void Copy(char *out, size_t capacity, const char *text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= capacity) n = capacity - 1;
  if (n) std::memcpy(out, text, n);
  out[n] = 0;
}

bool MakeFolders(const std::string &folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && folder[i] != '/') continue;
    std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string CrashFolder(const std::string &user_folder) { return user_folder + "crashes/"; }

const char *CrashCodeName(uint32_t code) {
  switch (code) {
    case 0x80000002u: return "DATATYPE_MISALIGNMENT";
    case 0x80000003u: return "BREAKPOINT";
    case 0xC0000005u: return "ACCESS_VIOLATION";
    case 0xC0000006u: return "IN_PAGE_ERROR";
    case 0xC000001Du: return "ILLEGAL_INSTRUCTION";
    case 0xC000008Cu: return "ARRAY_BOUNDS_EXCEEDED";
    case 0xC000008Eu: return "FLT_DIVIDE_BY_ZERO";
    case 0xC0000090u: return "FLT_INVALID_OPERATION";
    case 0xC0000094u: return "INT_DIVIDE_BY_ZERO";
    case 0xC0000096u: return "PRIV_INSTRUCTION";
    case 0xC00000FDu: return "STACK_OVERFLOW";
    case 0xE0000001u: return "ABORT/TERMINATE (no SEH exception)";
    case 0xE06D7363u: return "uncaught C++ exception";
    default: return "UNKNOWN";
  }
}

void SetCrashReportGpu(const char *text) {
  if (text) Copy(g_gpu, sizeof g_gpu, text);
}

const char *CrashReportGpu() { return g_gpu; }

namespace {

// The calling thread's own signal stack, unmapped when the thread ends (after
// it is switched off, so the kernel never runs a handler on freed memory).
constexpr size_t kThreadCrashStack = 64 * 1024;

struct ThreadCrashStack {
  void *memory = nullptr;
  ~ThreadCrashStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, kThreadCrashStack);
  }
};

thread_local ThreadCrashStack t_crash_stack;

}  // namespace

bool InstallCrashStackForThread() {
  if (t_crash_stack.memory) return true;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp) return true;
  void *memory = mmap(nullptr, kThreadCrashStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  stack_t alt{};
  alt.ss_sp = memory;
  alt.ss_size = kThreadCrashStack;
  if (sigaltstack(&alt, nullptr) != 0) {
    munmap(memory, kThreadCrashStack);
    return false;
  }
  t_crash_stack.memory = memory;
  return true;
}

std::string FormatCrashGpu(const char *device_name, uint32_t vendor_id, uint32_t device_id, uint32_t api_version,
                           const char *driver_name, const char *driver_info, uint32_t driver_version) {
  char text[256];
  std::snprintf(text, sizeof text, "%s | vendor 0x%04X device 0x%04X | Vulkan %u.%u.%u | driver %s %s (raw %u)",
                device_name ? device_name : "", vendor_id, device_id, (api_version >> 22) & 0x7Fu,
                (api_version >> 12) & 0x3FFu, api_version & 0xFFFu, driver_name ? driver_name : "",
                driver_info ? driver_info : "", driver_version);
  return text;
}

void SetCrashMessageProgram(const char *program) { Copy(g_box_program, sizeof g_box_program, program); }

bool InstallCrashHandler(const std::string &user_folder, const char *version) {
  Copy(g_version, sizeof g_version, version);
  const char *display = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) {
    const char *path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    g_box_program[0] = 0;
    for (size_t start = 0; start <= folders.size();) {
      size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      std::string candidate = folders.substr(start, end - start);
      if (!candidate.empty()) {
        candidate += "/zenity";
        if (access(candidate.c_str(), X_OK) == 0) {
          Copy(g_box_program, sizeof g_box_program, candidate.c_str());
          break;
        }
      }
      start = end + 1;
    }
  }
  struct utsname name;
  if (uname(&name) == 0) {
    std::string os = std::string(name.sysname) + " " + name.release + " " + name.machine;
    Copy(g_os, sizeof g_os, os.c_str());
  }
  g_prefix[0] = 0;
  std::string folder = CrashFolder(user_folder);
  bool made = MakeFolders(folder);
  if (made) {
    std::string prefix = folder + "EMBEditor-";
    for (const char *c = version ? version : ""; *c; ++c) {
      bool keep = (*c >= '0' && *c <= '9') || (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z');
      prefix += keep ? *c : '_';
    }
    prefix += "-";
    if (prefix.size() < 200) Copy(g_prefix, sizeof g_prefix, prefix.c_str());
  }
  RecordTimeZone(int64_t(time(nullptr)));
  // backtrace loads its unwinder on first use: do that now, not in the handler.
  void *warm[4];
  backtrace(warm, 4);

  stack_t alt{};
  alt.ss_sp = g_alt_stack;
  alt.ss_size = sizeof g_alt_stack;
  sigaltstack(&alt, nullptr);
  struct sigaction action {};
  action.sa_sigaction = CrashFilter;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT}) sigaction(s, &action, nullptr);
  std::set_terminate(CrashSignalHandler);
  return made && g_prefix[0] != 0;
}

}  // namespace emb_platform
