// The editor's preview renderer on a headless lavapipe device with the
// validation layer: memory, the device, the resource package, a headless
// context and an editor with its interface and preview renderers. A test
// frees what it made in its own TearDown and then calls this one, which
// requires a device without validation messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/editor.h"
#include "app/resource_package.h"
#include "orzo/device/device_fixture.h"
#include "preview/preview_internal.h"
#include "support/leak_check_pause.h"

class PreviewGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_VULKAN();
    pause_ = std::make_unique<LeakCheckPause>();
    ASSERT_NE(emb_InitialiseMemory(size_t(32) << 20, nullptr), nullptr);
    device_ = MakeValidatedTestDevice();
    ASSERT_NE(device_, nullptr);
    emb_editor::SetResourcePackagePath(EMB_RESOURCE_PACKAGE);
    context_ = MakeTestHeadlessContext(device_);
    ASSERT_NE(context_, nullptr);
    editor_ = std::make_unique<emb_editor::Editor>();
    editor_->device = device_;
    editor_->context = context_;
    editor_->selection.registry = &editor_->descriptors;
    ASSERT_TRUE(editor_->CreateInterfaceRenderer());
    emb_editor::InitPreviewRenderer(editor_.get());
    ASSERT_TRUE(editor_->preview.ready);
  }

  void TearDown() override {
    if (editor_) {
      emb_editor::FreePreviewRenderer(editor_.get());
      editor_->DestroyInterfaceRenderer();
    }
    if (context_) orzo_DestroyContext(context_);
    if (device_) {
      EXPECT_EQ(ValidationMessages(), "");
      orzo_DestroyDevice(device_);
    }
    editor_.reset();
    emb_editor::CloseResourcePackage();
    emb_EndEmberloom();
    pause_.reset();
  }

  std::string ValidationMessages() const { return DeviceValidationMessages(device_); }

  std::unique_ptr<LeakCheckPause> pause_;
  orzo_device *device_ = nullptr;
  orzo_context *context_ = nullptr;
  std::unique_ptr<emb_editor::Editor> editor_;
};
