// Log file, console lines, Vulkan result reports, validation messages, the
// report list and whole-file reads, on a device without validation.
#include <cstring>
#include <fstream>

#include "../device/device_fixture.h"
#include "log/log_internal.h"

namespace {

class LogTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here
    // before a device is made. A failed assertion in SetUp likewise keeps the test body from
    // running.
    if (IsSkipped()) return;
    ASSERT_NE(Make(0), nullptr);
  }
};

TEST_F(LogTest, LogFileHoldsStartWarningsAndVulkanErrors) {
  // Kept so that the later comparison covers only the text added after this point.
  std::string start = Log();
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(start.rfind("Start of Log\n", 0), 0u) << start;

  testing::internal::CaptureStdout();
  // The three results cover an error code, a positive status reported as a warning, and a value
  // outside the enum. The console puts the result's name on a line of its own inside the colour
  // codes, while the log file keeps each report on one line.
  orzo__report_vulkan_result(device_, VK_ERROR_DEVICE_LOST, "device.cpp", 120);
  orzo__report_vulkan_result(device_, VK_SUBOPTIMAL_KHR, "swapchain.cpp", 7);
  orzo__report_vulkan_result(device_, VkResult(-12345), "x.cpp", 1);
  // Goes to the console only: the log text expected below has no line for it.
  orzo__console_warning("Plain warning %d", 5);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\033[1;33mOrzo Vulkan Error in device.cpp at line 120\nERROR_DEVICE_LOST\n\033[0m"
            "\033[1;33mOrzo Vulkan Warning: in swapchain.cpp at line 7\nSUBOPTIMAL_KHR\n\033[0m"
            "\033[1;33mOrzo Vulkan Error in x.cpp at line 1\nUNKNOWN_ERROR\n\033[0m"
            "\033[1;33mPlain warning 5\n\033[0m");

  std::string log = Log();
  EXPECT_EQ(log.substr(start.size()),
            "Orzo Vulkan Error: ERROR_DEVICE_LOST in device.cpp at line 120\n"
            "Orzo Vulkan Warning: SUBOPTIMAL_KHR in swapchain.cpp at line 7\n"
            "Orzo Vulkan Error: UNKNOWN_ERROR in x.cpp at line 1\n");

  // Each line is appended as it comes, also when the file was removed.
  std::remove(folder_.File("orzo_log.txt").c_str());
  // The file is created again with just this line; the start header is not repeated.
  orzo__log(device_, "line %s\n", "one");
  EXPECT_EQ(Log(), "line one\n");
}

TEST(OrzoLog, ResultNames) {
  // Names lose the VK_ prefix but keep suffixes such as KHR. VK_ERROR_UNKNOWN is a real code and
  // gives ERROR_UNKNOWN, whereas a value without a name gives UNKNOWN_ERROR.
  const std::pair<VkResult, const char *> cases[] = {
      {VK_SUCCESS, "SUCCESS"},
      {VK_INCOMPLETE, "INCOMPLETE"},
      {VK_ERROR_OUT_OF_HOST_MEMORY, "ERROR_OUT_OF_HOST_MEMORY"},
      {VK_ERROR_UNKNOWN, "ERROR_UNKNOWN"},
      {VK_ERROR_OUT_OF_POOL_MEMORY, "ERROR_OUT_OF_POOL_MEMORY"},
      {VK_PIPELINE_COMPILE_REQUIRED, "PIPELINE_COMPILE_REQUIRED"},
      {VK_ERROR_OUT_OF_DATE_KHR, "ERROR_OUT_OF_DATE_KHR"},
      {VK_ERROR_VALIDATION_FAILED_EXT, "ERROR_VALIDATION_FAILED_EXT"},
      {VK_OPERATION_NOT_DEFERRED_KHR, "OPERATION_NOT_DEFERRED_KHR"},
      {VkResult(-1000), "UNKNOWN_ERROR"},
  };
  for (auto &c : cases) EXPECT_STREQ(orzo__vk_result_name(c.first), c.second);
}

TEST_F(LogTest, ValidationMessagesAreKeptOnceAndSorted) {
  device_->flags |= ORZO_DEVICE_FLAG_KEEP_VALIDATION;
  // Six messages with 50 and 7 repeated leave four. The order is by number, not by text: as
  // strings "message 50" would come before "message 7".
  const uint64_t keys[] = {50, 7, 99, 7, 1, 50};
  for (uint64_t k : keys) orzo__add_validation_message(device_, k, ("message " + std::to_string(k)).c_str());
  ASSERT_EQ(orzo__validation_message_count(device_), 4u);
  const char *expected[] = {"message 1", "message 7", "message 50", "message 99"};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_STREQ(orzo__validation_message(device_, i), expected[i]);
  // An index equal to the count is already out of range and gives null.
  EXPECT_EQ(orzo__validation_message(device_, 4), nullptr);
  // Strictly less, so this rules out duplicate keys as well as a wrong order.
  for (uint32_t i = 0; i + 1 < 4; ++i) EXPECT_LT(device_->validation_keys[i].key, device_->validation_keys[i + 1].key);

  // The library's own checks key by the text's hash.
  testing::internal::CaptureStdout();
  // Equal text means an equal key, so the pair adds one message and the count goes from 4 to 5.
  orzo__report_validation_error(device_, "pass reads a resource nobody writes");
  orzo__report_validation_error(device_, "pass reads a resource nobody writes");
  std::string quiet = testing::internal::GetCapturedStdout();
  EXPECT_EQ(quiet, "") << "no console without flag 0x20";
  EXPECT_EQ(orzo__validation_message_count(device_), 5u);
  device_->flags |= ORZO_DEVICE_FLAG_PRINT_VALIDATION;
  testing::internal::CaptureStdout();
  orzo__report_validation_error(device_, "second");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\033[1;33mOrzo Validation Error: second\n\033[0m");
}

TEST_F(LogTest, DebugCallbackLogsFiltersAndKeeps) {
  VkDebugUtilsMessengerCallbackDataEXT data{};
  data.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CALLBACK_DATA_EXT;
  data.pMessageIdName = "VUID-test";
  // Every call reuses the same structure and changes only id and text. The device travels as the
  // callback's user pointer, which is how the callback finds the flags, the log and the kept
  // messages.
  auto call = [&](uint32_t id, const char *text, VkDebugUtilsMessageSeverityFlagBitsEXT severity) {
    data.messageIdNumber = int32_t(id);
    data.pMessage = text;
    return orzo__vk_debug_callback(severity, VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT, &data, device_);
  };
  size_t before = Log().size();
  device_->flags |= ORZO_DEVICE_FLAG_KEEP_VALIDATION | ORZO_DEVICE_FLAG_PRINT_VALIDATION;
  testing::internal::CaptureStdout();
  // This id is dropped before any output, even at error severity. VK_FALSE tells Vulkan not to
  // abort the call that triggered the message.
  EXPECT_EQ(call(0x675DC32Eu, "ignored", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT), VK_FALSE);
  EXPECT_EQ(call(11, "chatter", VK_DEBUG_UTILS_MESSAGE_SEVERITY_VERBOSE_BIT_EXT), VK_FALSE);
  EXPECT_EQ(call(12, "a warning", VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT), VK_FALSE);
  // A repeat is logged again but not kept again: the log expects two lines, the list one entry.
  EXPECT_EQ(call(12, "a warning", VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT), VK_FALSE);
  // For this id the console also gets an explanation of mismatched descriptor sets; the log holds
  // only the plain message.
  EXPECT_EQ(call(0x215F02CDu, "sets", VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT), VK_FALSE);
  std::string out = testing::internal::GetCapturedStdout();

  // The verbose message is in the log too, although it is left out of the kept list.
  EXPECT_EQ(Log().substr(before),
            "Validation Layer: chatter\nValidation Layer: a warning\nValidation Layer: a warning\n"
            "Validation Layer: sets\n");
  EXPECT_EQ(out.find("ignored"), std::string::npos);
  EXPECT_NE(out.find("VUID-test\nValidation Layer: a warning / 12\n-----"), std::string::npos) << out;
  EXPECT_NE(out.find("descriptor sets that you're binding don't match up"), std::string::npos);
  // Warnings and errors only, each id once.
  ASSERT_EQ(orzo__validation_message_count(device_), 2u);
  // Entries are ordered by message id, and 12 is below 0x215F02CD.
  EXPECT_STREQ(orzo__validation_message(device_, 0), "a warning");
  EXPECT_STREQ(orzo__validation_message(device_, 1), "sets");
}

TEST_F(LogTest, ReportsMergeAndPrint) {
  testing::internal::CaptureStdout();
  orzo_PrintReports(device_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "an empty list prints nothing";
  orzo__add_report(device_, "graph.cpp", "compile", 40, "cycle in %s", "main");
  // An identical report raises the count of the first one to 2. The next report differs in line
  // and text and gets its own entry.
  orzo__add_report(device_, "graph.cpp", "compile", 40, "cycle in %s", "main");
  orzo__add_report(device_, "graph.cpp", "compile", 41, "other");
  EXPECT_EQ(orzo__report_count(device_), 2u);
  testing::internal::CaptureStdout();
  orzo_PrintReports(device_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--- Orzo Reports ---\n\n"
            "Count: 2. Message in file [graph.cpp] function [compile] on line 40: cycle in main\n"
            "-------------------------------------------------\n"
            "Count: 1. Message in file [graph.cpp] function [compile] on line 41: other\n"
            "-------------------------------------------------\n\n");
}

TEST_F(LogTest, ReadEntireFile) {
  struct Case {
    const char *name;
    // A std::string carries its length, so the "binary" case keeps the zero byte in the middle of
    // its three bytes.
    std::string contents;
    int terminate;
    // The count includes the terminator: "hello" gives 6 with it and 5 without. Counts of 0 and 1
    // come with capacity 8, while the larger files here get exactly as many as they need.
    uint32_t count, capacity;
  } const cases[] = {
      {"empty_z", "", 1, 1, 8},     {"empty", "", 0, 0, 8},     {"one", "x", 0, 1, 8},
      {"five_z", "hello", 1, 6, 6}, {"five", "hello", 0, 5, 5}, {"binary", std::string("a\0b", 3), 0, 3, 3},
  };
  for (const Case &c : cases) {
    std::string path = folder_.File(c.name);
    // The temporary stream closes at the end of the statement, so the contents are on disk before
    // the read.
    std::ofstream(path, std::ios::binary) << c.contents;
    unsigned char *data = (unsigned char *)orzo_ReadEntireFile(device_, path.c_str(), c.terminate);
    // An empty file still gives a vector, which tells it apart from a failed read, where the
    // result is null.
    ASSERT_NE(data, nullptr) << c.name;
    EXPECT_EQ(orzo_VectorCount(data), c.count) << c.name;
    EXPECT_EQ(orzo_VectorCapacity(data), c.capacity) << c.name;
    EXPECT_EQ(std::memcmp(data, c.contents.data(), c.contents.size()), 0) << c.name;
    if (c.terminate) {
      EXPECT_EQ(data[c.contents.size()], 0) << c.name;
    }
    orzo_FreeEntireFile(device_, data);
  }
  EXPECT_EQ(orzo_ReadEntireFile(device_, folder_.File("missing").c_str(), 1), nullptr);
  EXPECT_EQ(orzo_ReadEntireFile(device_, folder_.path().c_str(), 1), nullptr) << "a folder";
  EXPECT_EQ(orzo_ReadEntireFile(nullptr, folder_.File("five").c_str(), 1), nullptr);
  EXPECT_EQ(orzo__open_file(folder_.File("missing").c_str(), "rb"), nullptr);
}

}  // namespace
