// Test helper: whole contexts (orzo_CreateContext) on a validated lavapipe
// device, headless or with a real window under Xvfb. The context is
// destroyed before the device; the teardown requires no validation message,
// no used block left in the context or the device, and a clean shutdown.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../window/window_fixture.h"
#include "context/frames_internal.h"

class ContextTest : public WindowTest {
 protected:
  // Contexts record and submit command buffers from creation on, so the
  // whole test runs with leak checking paused (see
  // support/leak_check_pause.h); the library's own memory is checked by the
  // context's and the device's shutdown reports instead.
  void SetUp() override {
    pause_ = std::make_unique<LeakCheckPause>();
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    testing::internal::CaptureStdout();
    capturing_ = true;
  }

  void TearDown() override {
    if (full_) orzo_DestroyContext(full_);
    full_ = nullptr;
    if (device_) {
      EXPECT_EQ(ValidationMessages(), "");
      EXPECT_EQ(orzo_VectorCount(device_->contexts), 0u);
    }
    orzo_implglfw_DestroyWindowInfo(&window_);
    if (device_) orzo_DestroyDevice(Release());
    if (capturing_) {
      std::string out = testing::internal::GetCapturedStdout();
      if (HasFailure()) std::fputs(out.c_str(), stderr);
      EXPECT_EQ(LayerMessagesOnConsole(out), "");
      EXPECT_EQ(out.find("still used memory blocks"), std::string::npos) << out;
      EXPECT_NE(out.find("Successful shutdown of Orzo Device.\n"), std::string::npos) << out;
    }
    WindowTest::TearDown();
    pause_.reset();
  }

  static orzo_context_create_info Info(uint32_t flags = 0) {
    orzo_context_create_info info;
    orzo_CreateContextInfo(&info);
    info.flags = flags;
    info.context_memory_size = 2u << 20;
    return info;
  }

  // A headless context on a validated device (no window needed).
  orzo_context *Headless(orzo_context_create_info info = Info()) {
    if (!device_ && !MakeWindowed()) return nullptr;
    full_ = orzo_CreateHeadlessContext(device_, &info);
    return full_;
  }

  // A window of the size and a context for it.
  orzo_context *Windowed(uint32_t width, uint32_t height, orzo_context_create_info info = Info(), int32_t x = 40,
                         int32_t y = 420) {
    if (!device_ && !MakeWindowed()) return nullptr;
    window_ = orzo_implglfw_CreateWindow(x, y, width, height, 0, "Orzo Frames Test");
    if (!window_.window) return nullptr;
    PumpEvents();
    info.title = "Orzo Frames Test";
    full_ = orzo_CreateContext(device_, &window_, &info);
    return full_;
  }

  orzo_context *full_ = nullptr;
  bool capturing_ = false;
  std::unique_ptr<LeakCheckPause> pause_;
};
