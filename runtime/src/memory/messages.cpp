// Formatting, the message sink and the millisecond clock.
#include "memory/memory_internal.h"

#include <chrono>
#include <clocale>
#include <cstdio>
#include <locale.h>
#include <mutex>

// Made once, on the first call, and kept for the life of the process; null if newlocale fails,
// which emb__vsnprintf tolerates.
locale_t emb__c_locale() {
  static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return locale;
}

namespace {

struct message_sink {
  std::mutex mutex;
  emb_message_callback callback = emb__stdout_print;
  void *user = nullptr;
};

message_sink &sink() {
  static message_sink instance;
  return instance;
}

}  // namespace

// Returns the characters actually stored, not the untruncated length vsnprintf reports; a null
// buffer only measures.
int emb__vsnprintf(char *buffer, size_t size, const char *format, va_list arguments) {
  if (!format) {
    if (buffer && size) buffer[0] = 0;
    return buffer ? 0 : -1;
  }
  if (buffer && size == 0) return 0;  // no room for even the terminator

  locale_t c = emb__c_locale();
  // uselocale switches the calling thread alone, so numbers get a '.' decimal point without
  // disturbing other threads.
  locale_t previous = c ? uselocale(c) : static_cast<locale_t>(0);

  va_list copy;
  va_copy(copy, arguments);
  int result = vsnprintf(buffer, buffer ? size : 0, format, copy);
  va_end(copy);

  if (c) uselocale(previous);

  if (!buffer) return result;
  // With size 8 and 10 characters of output, result becomes 7 and buffer[7] the terminator. A
  // formatting error also yields size - 1.
  if (result < 0 || static_cast<size_t>(result) >= size) {
    result = static_cast<int>(size - 1);
    buffer[result] = 0;
  }
  return result;
}

int emb__snprintf(char *buffer, size_t size, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = emb__vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  return result;
}

void emb__stdout_print(const char *text, void *) {
  printf("%s\n", text);
  fflush(stdout);
}

void emb_SetMessageCallback(emb_message_callback callback, void *user) {
  message_sink &s = sink();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.callback = callback ? callback : emb__stdout_print;
  // The default printer ignores user, so a stale pointer is not kept.
  s.user = callback ? user : nullptr;
}

void emb_GetMessageCallback(emb_message_callback *callback, void **user) {
  message_sink &s = sink();
  std::lock_guard<std::mutex> hold(s.mutex);
  if (callback) *callback = s.callback;
  if (user) *user = s.user;
}

void emb_PrintMessage(const char *format, ...) {
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  emb__vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);

  emb_message_callback callback;
  void *user;
  // Copies the pair under the lock and releases it before the call, so a callback may itself print
  // or replace the callback without deadlock.
  emb_GetMessageCallback(&callback, &user);
  callback(text, user);
}

// Steady time never jumps back, but its epoch is arbitrary: only differences mean anything.
int64_t emb__millisecs() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}
