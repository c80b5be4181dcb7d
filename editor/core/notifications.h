// The editor's pop-up notifications: the record the user-interface frame
// draws, slides and removes, and the four ways to create one. A message stays
// for a time that grows with its length; long ones get an "OK" button.
//
// The list belongs to the main thread. A call from any other thread is
// formatted there and queued; the main thread adds queued notifications when
// it calls DeliverQueued once per frame.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace emb_editor::core {

// Where the Properties window shows one property (a copy of its index entry).
struct PropertyLink {
  uint32_t group = 0;
  uint32_t section = 0;
  uint32_t row = 0;
};

inline constexpr size_t kNotificationTitleMax = 255;  // bytes, without the NUL

struct Notification {
  std::string title;
  std::string message;
  const char *icon = nullptr;  // a glyph literal: the pointer is kept
  int32_t id = 0;
  float target_x = 0, target_y = 0;
  float current_x = 0, current_y = 0;
  float slide_speed = 1.0f;
  uint32_t expiry = 0;  // millisecond clock after which it leaves
  uint8_t has_ok_button = 0;
  uint8_t has_crash_report_button = 0;
  int32_t frames_drawn = 0;
  bool has_related_property = false;
  PropertyLink related_property;
};

class Notifications {
 public:
  // The millisecond clock (low 32 bits); tests inject their own.
  std::function<uint32_t()> clock = [] { return uint32_t(DefaultClock()); };
  // The property index's lookup by key name: true with the entry when known.
  std::function<bool(const char *key, PropertyLink *link)> find_property;
  float screen_width = 1280, screen_height = 800, dpi_factor = 1;
  // The thread that owns the list (the constructing one unless set).
  std::thread::id main_thread = std::this_thread::get_id();

  // D = 1000 + 50 x length, at least 2500 ms.
  void Notify(const char *icon, const char *title, const char *format, ...);
  // D = 1000 + 50 x length + extra; the OK button above 3000 ms.
  void NotifyTimed(int32_t extra_ms, const char *icon, const char *title, const char *format, ...);
  // Nothing is added while a notification with `id` is listed (that id is
  // returned); else a new one, D = 1000 + 50 x length, whose id is returned.
  // From another thread the call is queued and `id` is returned.
  int32_t NotifyOnce(const char *icon, int32_t id, const char *title, const char *format, ...);
  // As NotifyOnce, with the property key's link attached when the index has it.
  int32_t NotifyProperty(const char *icon, int32_t id, const char *key, const char *title, const char *format, ...);

  // After a dpi or font change: every notification is placed anew.
  void ResetNotificationLayout();
  // Main thread: adds what other threads queued, in their order.
  void DeliverQueued();
  bool Listed(int32_t id) const;

  std::vector<Notification> list;  // oldest first
  int32_t counter = 0;  // next id

 private:
  enum Kind { kPlain, kTimed, kOnce, kProperty };
  struct Request {
    Kind kind;
    int32_t extra_ms;
    const char *icon;
    int32_t id;
    std::string key, title, message;
  };
  static int64_t DefaultClock();
  int32_t Submit(Request request);
  int32_t Add(const Request &request);

  std::mutex queue_mutex_;
  std::vector<Request> queued_;
};

}  // namespace emb_editor::core
