// Notifications: building the record (duration, OK button, placement, id),
// the de-duplicating variants and the queue that other threads post into.
#include "core/notifications.h"

#include <cstdio>

#include "emberloom.h"

namespace emb_editor::core {

namespace {

// Turns a formatted message into a listed notification with an expiry time, a start position and
// perhaps an OK button. The Notify functions format the text in the caller's thread and pass a
// request to Submit, which adds it at once on the main thread and queues it from any other.
// DeliverQueued later feeds the queue through the same Add. The mutex guards only the queue, so
// the list and the id counter belong to the main thread, where DeliverQueued must run too.
std::string Format(const char *format, va_list args) {
  if (!format) return {};
  va_list copy;
  // The measuring pass uses up its argument list, so it works on a copy and the original serves
  // the second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(n));
  return text;
}

// At most kNotificationTitleMax bytes, not ending inside a UTF-8 sequence.
std::string Title(const char *title) {
  std::string t = title ? title : "";
  if (t.size() <= kNotificationTitleMax) return t;
  // Looks at the first byte to be cut: while it continues a character, the cut moves back to that
  // character's lead byte, dropping it whole.
  size_t end = kNotificationTitleMax;
  while (end > 0 && (uint8_t(t[end]) & 0xC0) == 0x80) --end;
  t.resize(end);
  return t;
}

}  // namespace

int64_t Notifications::DefaultClock() { return emb__millisecs(); }

bool Notifications::Listed(int32_t id) const {
  for (const Notification &n : list)
    if (n.id == id) return true;
  return false;
}

int32_t Notifications::Add(const Request &r) {
  // Ids come from the counter, so a caller must pass back the id it got earlier for the match to
  // work.
  if ((r.kind == kOnce || r.kind == kProperty) && Listed(r.id)) return r.id;
  Notification n;
  n.message = r.message;
  n.title = r.title;
  n.icon = r.icon;
  n.target_x = n.current_x = screen_width - 500.0f * dpi_factor;
  n.current_y = screen_height + 50.0f;
  n.id = counter++;
  if (r.kind == kProperty && find_property && !r.key.empty())
    n.has_related_property = find_property(r.key.c_str(), &n.related_property);
  if (!n.has_related_property) n.related_property = {};
  int64_t length = int64_t(n.message.size());
  int64_t duration = 1000 + 50 * length;
  // A plain message of 20 bytes would get 2000 ms and is raised to 2500; one of 40 bytes keeps its
  // 3000.
  if (r.kind == kPlain && duration <= 2500) duration = 2500;
  if (r.kind == kTimed) duration += r.extra_ms;
  n.expiry = clock() + uint32_t(duration);
  uint32_t threshold = r.kind == kTimed ? 3000u : 5000u;
  n.has_ok_button = uint32_t(n.expiry - clock()) > threshold;
  list.push_back(std::move(n));
  return list.back().id;
}

int32_t Notifications::Submit(Request request) {
  if (std::this_thread::get_id() == main_thread) return Add(request);
  // Read before the request is moved away. Off the main thread the caller gets its own id back, as
  // the real one is assigned on delivery.
  int32_t id = request.id;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  queued_.push_back(std::move(request));
  return id;
}

void Notifications::DeliverQueued() {
  std::vector<Request> requests;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Swapping keeps the lock short, and Add runs its callbacks without holding it.
    requests.swap(queued_);
  }
  for (const Request &r : requests) Add(r);
}

void Notifications::Notify(const char *icon, const char *title, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  Submit({kPlain, 0, icon, -1, {}, Title(title), std::move(message)});
}

void Notifications::NotifyTimed(int32_t extra_ms, const char *icon, const char *title, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  Submit({kTimed, extra_ms, icon, -1, {}, Title(title), std::move(message)});
}

int32_t Notifications::NotifyOnce(const char *icon, int32_t id, const char *title, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  return Submit({kOnce, 0, icon, id, {}, Title(title), std::move(message)});
}

int32_t Notifications::NotifyProperty(const char *icon, int32_t id, const char *key, const char *title,
                                      const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = Format(format, args);
  va_end(args);
  return Submit({kProperty, 0, icon, id, key ? key : "", Title(title), std::move(message)});
}

void Notifications::ResetNotificationLayout() {
  for (size_t i = list.size(); i-- > 0;) {
    // The slide-in starts over, while expiry and vertical position stay.
    list[i].frames_drawn = 0;
    list[i].current_x = screen_width - 500.0f * dpi_factor;
  }
}

}  // namespace emb_editor::core
