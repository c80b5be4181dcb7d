// Test helper: a locale whose decimal separator is a comma, for checking that
// the runtime's numbers never follow the locale of the process or the thread.
// An installed one is used when the system has one; else one is built once
// with localedef into a scratch folder that the C library finds through
// LOCPATH. That folder stays while the process runs (setlocale reads the
// locale files again on each call) and is removed at exit.
#pragma once

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace decimal_comma_detail {

// The C library keeps some of what it parses for a locale (LOCPATH among it)
// for good; that is not a leak of the code under test.
class LeakCheckPause {
 public:
  LeakCheckPause() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  ~LeakCheckPause() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};

inline bool HasDecimalComma(locale_t locale) {
  const char *point = nl_langinfo_l(RADIXCHAR, locale);
  return point && std::strcmp(point, ",") == 0;
}

// Whether newlocale knows the name and its decimal separator is a comma.
inline bool IsDecimalCommaLocale(const char *name) {
  LeakCheckPause pause;
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  if (!l) return false;
  const bool comma = HasDecimalComma(l);
  freelocale(l);
  return comma;
}

inline std::string &BuiltFolder() {
  static std::string folder;
  return folder;
}

inline void RemoveBuiltFolder() {
  std::error_code ignored;
  if (!BuiltFolder().empty()) std::filesystem::remove_all(BuiltFolder(), ignored);
}

// Builds de_DE.UTF-8 into a new folder and points LOCPATH at it. The locale's
// name, or "" when localedef is missing or fails.
inline std::string BuildLocale() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/emb_locale_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back(0);
  if (!mkdtemp(buffer.data())) return "";
  BuiltFolder() = buffer.data();
  std::atexit(RemoveBuiltFolder);
  const std::string command = "localedef -i de_DE -f UTF-8 " + BuiltFolder() + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "";
  setenv("LOCPATH", BuiltFolder().c_str(), 1);
  return IsDecimalCommaLocale("de_DE.UTF-8") ? "de_DE.UTF-8" : "";
}

}  // namespace decimal_comma_detail

// Name of a decimal-comma locale that setlocale and newlocale accept, or null
// when none can be had.
inline const char *DecimalCommaLocaleName() {
  static const std::string name = [] {
    for (const char *candidate : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "fr_FR",
                                  "nl_NL.UTF-8", "it_IT.UTF-8", "es_ES.UTF-8", "ru_RU.UTF-8"})
      if (decimal_comma_detail::IsDecimalCommaLocale(candidate)) return std::string(candidate);
    return decimal_comma_detail::BuildLocale();
  }();
  return name.empty() ? nullptr : name.c_str();
}

// The decimal-comma locale as a locale object for uselocale, made once; null
// when none can be had.
inline locale_t DecimalCommaLocale() {
  static locale_t locale = [] {
    const char *name = DecimalCommaLocaleName();
    if (!name) return static_cast<locale_t>(0);
    decimal_comma_detail::LeakCheckPause pause;
    return newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0));
  }();
  return locale;
}

// Switches the calling thread to the decimal-comma locale while it lives.
class DecimalCommaScope {
 public:
  DecimalCommaScope() {
    locale_t l = DecimalCommaLocale();
    if (l) previous_ = uselocale(l);
    active_ = l != static_cast<locale_t>(0);
  }
  ~DecimalCommaScope() {
    if (active_) uselocale(previous_);
  }
  DecimalCommaScope(const DecimalCommaScope &) = delete;
  DecimalCommaScope &operator=(const DecimalCommaScope &) = delete;
  bool active() const { return active_; }

 private:
  locale_t previous_ = static_cast<locale_t>(0);
  bool active_ = false;
};

// Switches the whole process (setlocale) to the decimal-comma locale while it
// lives; the locale it replaced comes back afterwards.
class ProcessDecimalCommaScope {
 public:
  ProcessDecimalCommaScope() {
    const char *current = setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    const char *name = DecimalCommaLocaleName();
    if (!name) return;
    decimal_comma_detail::LeakCheckPause pause;
    active_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~ProcessDecimalCommaScope() {
    if (!active_) return;
    decimal_comma_detail::LeakCheckPause pause;
    setlocale(LC_ALL, previous_.c_str());
  }
  ProcessDecimalCommaScope(const ProcessDecimalCommaScope &) = delete;
  ProcessDecimalCommaScope &operator=(const ProcessDecimalCommaScope &) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};
