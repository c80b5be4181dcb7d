// Test helper: collects every runtime message while it lives, under a lock
// (workers may report too), and puts the callback it replaced back when it
// dies.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "emberloom.h"

class MessageCapture {
 public:
  MessageCapture() {
    emb_GetMessageCallback(&previous_, &previous_user_);
    emb_SetMessageCallback(&MessageCapture::Receive, this);
  }
  ~MessageCapture() { emb_SetMessageCallback(previous_, previous_user_); }
  MessageCapture(const MessageCapture &) = delete;
  MessageCapture &operator=(const MessageCapture &) = delete;

  // Every message so far, in the order received.
  std::vector<std::string> Messages() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return messages_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    messages_.clear();
  }

  // Messages equal to the text.
  bool Has(const std::string &text) const { return Count(text) > 0; }
  size_t Count(const std::string &text) const {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t n = 0;
    for (const std::string &m : messages_) n += m == text;
    return n;
  }

  // Messages that contain the part.
  bool HasPart(const std::string &part) const { return CountContaining(part) > 0; }
  size_t CountContaining(const std::string &part) const {
    std::lock_guard<std::mutex> hold(mutex_);
    size_t n = 0;
    for (const std::string &m : messages_) n += m.find(part) != std::string::npos;
    return n;
  }

  // Every message, one a line, for failure output.
  std::string All() const {
    std::string all;
    for (const std::string &m : Messages()) all += m + "\n";
    return all;
  }

 private:
  static void Receive(const char *text, void *user) {
    auto *self = static_cast<MessageCapture *>(user);
    std::lock_guard<std::mutex> hold(self->mutex_);
    self->messages_.emplace_back(text);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  emb_message_callback previous_ = nullptr;
  void *previous_user_ = nullptr;
};
