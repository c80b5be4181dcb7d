// Key=value settings files: one "key=value" line per setting, typed by a
// key-type map supplied by the caller, read into and written from a typed
// key/value store. Also the text form of a typed property value.
//
// Numbers are read and written in the "C" locale whatever the process locale
// is, so a decimal-comma locale cannot corrupt a file. The writer never
// truncates the old file: it writes a new file beside it and moves it into
// place only once every byte has reached the disk.

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/files_internal.h"
#include "keyvalue/keyvalue_internal.h"
#include "memory/memory_internal.h"
#include "text/text_internal.h"

namespace {

// ---------------------------------------------------------------------------
// Numbers.

// The leading decimal integer of the text (after blanks and an optional sign);
// 0 when there is none. Magnitudes beyond 64 bits saturate.
struct emb_leading_number {
  bool negative;
  uint64_t magnitude;
};

emb_leading_number leading_number(const char *text) {
  emb_leading_number result = {false, 0};
  while (emb__is_blank(*text)) ++text;
  if (*text == '+' || *text == '-') result.negative = *text++ == '-';
  for (; emb__is_digit(*text); ++text) {
    uint64_t digit = uint64_t(*text - '0');
    if (result.magnitude > (UINT64_MAX - digit) / 10) {
      result.magnitude = UINT64_MAX;
    } else {
      result.magnitude = result.magnitude * 10 + digit;
    }
  }
  return result;
}

// Leading integer clamped to the 32-bit signed range.
int32_t parse_int(const char *text) {
  emb_leading_number n = leading_number(text);
  if (n.negative) return n.magnitude >= uint64_t(INT32_MAX) + 1 ? INT32_MIN : -static_cast<int32_t>(n.magnitude);
  return n.magnitude > uint64_t(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n.magnitude);
}

// Leading unsigned colour: larger numbers saturate at 0xFFFFFFFF; a negative
// number (a colour written as a signed integer) keeps its 32-bit pattern.
uint32_t parse_color(const char *text) {
  emb_leading_number n = leading_number(text);
  if (n.negative) {
    uint64_t magnitude = n.magnitude > uint64_t(INT32_MAX) + 1 ? uint64_t(INT32_MAX) + 1 : n.magnitude;
    return static_cast<uint32_t>(-static_cast<int64_t>(magnitude));
  }
  return n.magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n.magnitude);
}

float parse_float(const char *text) {
  char *end = nullptr;
  locale_t c = emb__c_locale();
  float value = c ? strtof_l(text, &end, c) : strtof(text, &end);
  return end == text ? 0.0f : value;
}

// ---------------------------------------------------------------------------
// Reading.

bool is_file_type(uint32_t type) {
  return type == embValueType_string || type == embValueType_int || type == embValueType_float ||
         type == embValueType_bool || type == embValueType_color;
}

// Applies one line (without its line break and NUL bytes) to the staging store.
// False only when the store could not grow; unusable lines are skipped.
bool read_line(const emb_key_type_map *types, emb_key_value_map *staging, const char *line, uint32_t length) {
  const char *equals = static_cast<const char *>(std::memchr(line, '=', length));
  if (!equals) return true;
  uint32_t key_length = uint32_t(equals - line);
  uint32_t value_length = length - key_length - 1;
  if (key_length == 0 || key_length > emb_key_value_max_key_length) return true;
  if (value_length > emb_key_value_max_text_length) return true;
  uint32_t type = 0;
  if (!emb__find_key_type_n(types, line, key_length, &type) || !is_file_type(type)) return true;
  // An empty value means the empty text for a string; a number needs digits.
  if (value_length == 0 && type != embValueType_string) return true;

  char key[emb_key_value_max_key_length + 1];
  char value[emb_key_value_max_text_length + 1];
  std::memcpy(key, line, key_length);
  key[key_length] = 0;
  std::memcpy(value, equals + 1, value_length);
  value[value_length] = 0;

  switch (type) {
    case embValueType_string: return emb__set_key_value_string(staging, key, value);
    case embValueType_int: return emb__set_key_value_int(staging, key, parse_int(value));
    case embValueType_float: return emb__set_key_value_float(staging, key, parse_float(value));
    case embValueType_bool: return emb__set_key_value_bool(staging, key, parse_int(value) != 0);
    default:  // colour
      return emb__set_key_value_color(staging, key, parse_color(value));
  }
}

// Reads every line of the file into the staging store. 0 or an errno value
// (EFBIG once more than emb_key_value_file_limit bytes came in: a file that
// grows while it is read).
int read_file(FILE *file, const emb_key_type_map *types, emb_key_value_map *staging) {
  uint64_t total = 0;
  static constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
  char chunk[4096];
  char line[emb_key_value_line_limit + 1];
  uint32_t length = 0;
  bool too_long = false;  // the current line is past the limit: skipped whole
  bool first_line = true;
  auto finish_line = [&]() -> bool {
    const char *start = line;
    uint32_t n = length;
    if (first_line && n >= 3 && std::memcmp(start, kByteOrderMark, 3) == 0) {
      start += 3;
      n -= 3;
    }
    bool ok = too_long || read_line(types, staging, start, n);
    first_line = false;
    length = 0;
    too_long = false;
    return ok;
  };
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    total += got;
    if (total > emb_key_value_file_limit) return EFBIG;
    for (size_t i = 0; i < got; ++i) {
      char c = chunk[i];
      if (c == '\n' || c == '\r') {  // LF, CR LF and a lone CR all end a line
        if (!finish_line()) return ENOMEM;
      } else if (c == 0 || too_long) {
        continue;
      } else if (length == emb_key_value_line_limit) {
        too_long = true;
      } else {
        line[length++] = c;
      }
    }
  }
  if (std::ferror(file)) return errno ? errno : EIO;
  if ((length > 0 || too_long) && !finish_line()) return ENOMEM;
  return 0;
}

// Moves every staged entry into the destination, growing it first so that the
// moves cannot fail halfway.
bool merge(emb_key_value_map *destination, const emb_key_value_map *staging) {
  uint32_t added = 0;
  for (const emb_key_value_entry &entry : staging->values)
    if (!emb__map_has_name(destination, entry.key.data)) ++added;
  uint64_t keys = uint64_t(destination->keys.size) + added;
  uint64_t values = uint64_t(destination->values.size) + added;
  if (keys > UINT32_MAX - 1 || !destination->keys.reserve(uint32_t(keys)) ||
      !destination->values.reserve(uint32_t(values)))
    return false;
  for (const emb_key_value_entry &entry : staging->values) destination->InsertByName(entry.key.data, entry);
  return true;
}

// ---------------------------------------------------------------------------
// Writing.

bool has_line_break(const char *text, uint32_t length) {
  return std::memchr(text, '\n', length) || std::memchr(text, '\r', length);
}

// Why an entry cannot be written as one line, or null when it can.
const char *unwritable_reason(const emb_key_value_entry &entry) {
  uint32_t key_length = entry.key.length();
  if (key_length == 0) return "its key is empty";
  if (std::memchr(entry.key.data, '=', key_length)) return "its key holds '='";
  if (has_line_break(entry.key.data, key_length)) return "its key holds a line break";
  if (entry.type == embValueType_string && has_line_break(entry.text.data, entry.text.length()))
    return "its value holds a line break";
  return nullptr;
}

// Bytes gathered for the file and written in large pieces.
struct emb_file_writer {
  int fd;
  int error;
  uint32_t used;
  char buffer[8192];

  bool flush() {
    const char *p = buffer;
    uint32_t left = used;
    while (left > 0 && error == 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno ? errno : EIO;
      } else if (n == 0) {
        error = EIO;
      } else {
        p += n;
        left -= uint32_t(n);
      }
    }
    used = 0;
    return error == 0;
  }
  bool append(const char *text, uint32_t length) {
    while (length > 0 && error == 0) {
      if (used == sizeof buffer && !flush()) return false;
      uint32_t n = uint32_t(sizeof buffer) - used < length ? uint32_t(sizeof buffer) - used : length;
      std::memcpy(buffer + used, text, n);
      used += n;
      text += n;
      length -= n;
    }
    return error == 0;
  }
};

// The line of one entry into the buffer (which holds any line an entry can
// give); its length.
uint32_t format_line(const emb_key_value_entry &entry, char (&line)[emb_key_value_line_limit + 2]) {
  uint32_t length = entry.key.length();
  std::memcpy(line, entry.key.data, length);
  line[length++] = '=';
  char number[64];
  int n = 0;
  switch (entry.type) {
    case embValueType_string: {
      uint32_t text_length = entry.text.length();
      std::memcpy(line + length, entry.text.data, text_length);  // the text as it stands, never a format
      length += text_length;
      break;
    }
    case embValueType_int: n = emb__snprintf(number, sizeof number, "%i", entry.int_value); break;
    case embValueType_float: n = emb__snprintf(number, sizeof number, "%f", double(entry.float_value)); break;
    case embValueType_bool: n = emb__snprintf(number, sizeof number, "%i", entry.bool_value ? 1 : 0); break;
    case embValueType_color: n = emb__snprintf(number, sizeof number, "%u", entry.uint_value); break;
    default: break;
  }
  if (n > 0) {
    std::memcpy(line + length, number, size_t(n));
    length += uint32_t(n);
  }
  line[length++] = '\n';
  return length;
}

// Writes the file's lines of the settings to the new file of a save.
int write_settings(int fd, const void *context) {
  static_assert(emb_key_value_max_key_length + 1 + emb_key_value_max_text_length + 1 <= emb_key_value_line_limit,
                "every entry fits one line");
  emb_file_writer writer;
  writer.fd = fd;
  writer.error = 0;
  writer.used = 0;
  char line[emb_key_value_line_limit + 2];
  for (const emb_key_value_entry &entry : static_cast<const emb_key_value_map *>(context)->values) {
    if (!is_file_type(entry.type)) continue;
    if (!writer.append(line, format_line(entry, line))) break;
  }
  writer.flush();
  return writer.error;
}

}  // namespace

bool emb__load_key_value_file(const emb_key_type_map *types, emb_key_value_map *destination, const char *file_name) {
  if (!types || !destination || !file_name) {
    errno = EINVAL;
    return false;
  }
  // Only a regular file of at most emb_key_value_file_limit bytes is read: a
  // FIFO, a device (a link to /dev/zero) or a huge file never blocks, spins or
  // fills memory, and leaves the destination as it was.
  const int fd = emb__open_regular_file(file_name, 0);
  if (fd < 0) return false;
  struct stat st;
  const int size_error = fstat(fd, &st) != 0                               ? (errno ? errno : EIO)
                         : uint64_t(st.st_size) > emb_key_value_file_limit ? EFBIG
                                                                           : 0;
  if (size_error) {
    const int error = size_error;
    ::close(fd);
    errno = error;
    return false;
  }
  FILE *file = fdopen(fd, "rb");
  if (!file) {
    const int error = errno ? errno : ENOMEM;
    ::close(fd);
    errno = error;
    return false;
  }
  emb_key_value_map staging = {};
  int error = read_file(file, types, &staging);
  if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
  if (error == 0 && !merge(destination, &staging)) error = ENOMEM;
  staging.Free();
  if (error) {
    errno = error;
    return false;
  }
  return true;
}

bool emb__save_key_value_file(const emb_key_value_map *source, const char *file_name) {
  if (!source || !file_name || !file_name[0]) {
    errno = EINVAL;
    return false;
  }
  for (const emb_key_value_entry &entry : source->values) {
    if (!is_file_type(entry.type)) continue;
    if (const char *reason = unwritable_reason(entry)) {
      emb_PrintMessage("Emberloom error: the setting \"%s\" was not saved to %s: %s.", entry.key.data, file_name,
                       reason);
      errno = EINVAL;
      return false;
    }
  }

  return emb__replace_file(file_name, write_settings, source);
}

const char *emb__format_property_value(const emb_property_value *value, emb_str256 *text) {
  if (!value || !text) return "";
  switch (value->type) {
    case embValueType_string: text->Setf("%s", value->string_value ? value->string_value : ""); return "string_value";
    case embValueType_int: text->Setf("%i", value->int_value); return "int_value";
    case embValueType_uint: text->Setf("%u", value->uint_value); return "uint_value";
    case embValueType_float: text->Setf("%f", double(value->float_value)); return "float_value";
    case embValueType_bool: text->Setf("%i", int(value->bool_value)); return "bool_value";
    case embValueType_uint64:
      text->Setf("%llu", static_cast<unsigned long long>(value->uint64_value));
      return "uint64_value";
    default: return "";
  }
}
