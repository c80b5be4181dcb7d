// Backend support: tagged allocation callbacks, allocation ids, memory
// reports, layout masks, the device-choice rules, format support, records,
// timelines and a failing compatibility report.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../device/device_fixture.h"
#include "log/log_internal.h"

namespace {

// An allocator over a heap region of its own.
struct LocalAllocator {
  // std::aligned_alloc wants a size that is a multiple of the alignment, so pass multiples of 64.
  // The region is declared before the allocator pointer and is therefore ready when the body
  // creates the allocator inside it.
  explicit LocalAllocator(size_t size) : memory((unsigned char *)std::aligned_alloc(64, size)) {
    allocator = orzo_tlsf_create(memory.get(), size);
  }
  // Memory from std::aligned_alloc has to go back through std::free, not delete. Nothing else
  // needs releasing, as the allocator's own data lie in the region too.
  struct Free {
    void operator()(unsigned char *p) const { std::free(p); }
  };
  std::unique_ptr<unsigned char, Free> memory;
  orzo_tlsf_allocator *allocator;
  // The first block follows the allocator structure at the next multiple of 16. A start ending in
  // 0x08 moves up to 0x10, while one already ending in 0x10 stays.
  orzo_tlsf_block *First() {
    uintptr_t start = uintptr_t(memory.get()) + sizeof(orzo_tlsf_allocator);
    return orzo_tlsf_first_block((void *)((start + 15) & ~uintptr_t(15)));
  }
};

// The mark is 0x4E57 in the low 16 bits, and an allocation id must not look like it. When the
// counter stands at 0x4E57, the id handed out is 0x4E58 and the counter goes on to 0x4E59. Only
// the low half counts, so 0x34E57 is skipped in the same way.
TEST(VulkanSupport, AllocationIdsSkipTheMark) {
  struct Case {
    uint32_t next, current, after;
  } const cases[] = {{5, 5, 6}, {0x4E56, 0x4E56, 0x4E57}, {0x4E57, 0x4E58, 0x4E59}, {0x34E57, 0x34E58, 0x34E59}};
  for (const Case &c : cases) {
    uint32_t current = 0, tag = 0, next = c.next;
    orzo__set_allocation_tag(&current, &tag, &next, 0x07024E57);
    EXPECT_EQ(current, c.current) << c.next;
    EXPECT_EQ(next, c.after) << c.next;
    EXPECT_EQ(tag, 0x07024E57u);
  }
  // A tag holds the command in its top byte, then 02 for device or 01 for renderer, then the mark.
  EXPECT_EQ(orzo__device_tag(0x03), 0x03024E57u);
  EXPECT_EQ(orzo__renderer_tag(0x08), 0x08014E57u);
}

TEST(VulkanSupport, TaggedBlocksCarryTheirHeaderAndHonourAlignment) {
  LocalAllocator local(1 << 20);
  orzo_tlsf_allocator *a = local.allocator;
  uint32_t id = 41, tag = orzo__device_tag(0x15);
  // What is needed to check a block later: where it is, how many bytes were written, and which
  // byte value fills it.
  struct Live {
    void *p;
    size_t size;
    uint8_t fill;
  };
  std::vector<Live> live;
  const size_t alignments[] = {1, 8, 16, 32, 64, 256, 4096};
  uint8_t fill = 1;
  for (size_t alignment : alignments) {
    for (size_t size : {1, 24, 100, 5000}) {
      // The id and tag are read through pointers and stored in the header. The test advances the
      // id itself after each block, so every block carries a different one.
      void *p = orzo__vk_tagged_allocate(a, &id, &tag, size, alignment);
      ASSERT_NE(p, nullptr);
      // Alignments below 8 are raised to 8, so a request for 1 still has to come back on a
      // multiple of 8.
      EXPECT_EQ(uintptr_t(p) % (alignment < 8 ? 8 : alignment), 0u) << alignment;
      EXPECT_EQ(orzo__vk_allocation_header(p)->allocation_id, id);
      EXPECT_EQ(orzo__vk_allocation_header(p)->tag, tag);
      // Every block gets its own fill value, from 1 to 28. If two blocks overlapped, or a header
      // were written into a neighbour, the comparison after reallocation would find a foreign
      // byte.
      std::memset(p, fill, size);
      live.push_back({p, size, fill++});
      ++id;
    }
  }
  // Every block's user area begins with the header too, where the memory
  // report reads it.
  uint32_t tagged = 0;
  // Walks the blocks in address order until one of size 0 closes the region. The first two words
  // of a user area are the id and the tag. Free blocks are left out because they may still hold
  // words from an earlier use.
  for (orzo_tlsf_block *b = local.First(); orzo_tlsf_local_size(b); b = orzo_tlsf_next_physical(b)) {
    uint32_t words[2];
    std::memcpy(words, orzo_tlsf_user_of(b), 8);
    if (!(b->size & ORZO_TLSF_BLOCK_FREE) && words[1] == tag) ++tagged;
  }
  // 7 alignments times 4 sizes, so 28 blocks.
  EXPECT_EQ(tagged, live.size());

  // Reallocation keeps the contents across alignment changes, in both
  // directions, and rewrites the header.
  for (size_t i = 0; i < live.size(); ++i) {
    Live &l = live[i];
    // Odd entries grow to three times their size, even ones shrink to half, rounded up: 24 becomes
    // 72, 100 becomes 50, and 1 stays 1.
    size_t size = i % 2 ? l.size * 3 : (l.size + 1) / 2;
    // Stepping by 5 through 7 entries reaches each alignment once in every seven blocks. The first
    // four blocks, all made with alignment 1, move to 1, 256, 32 and 8.
    size_t alignment = alignments[(i * 5) % 7];
    void *q = orzo__vk_tagged_reallocate(a, &id, &tag, l.p, size, alignment);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(uintptr_t(q) % (alignment < 8 ? 8 : alignment), 0u);
    EXPECT_EQ(orzo__vk_allocation_header(q)->allocation_id, id);
    // Only the smaller of the old and new sizes is promised to survive; bytes added by growing
    // have no defined content.
    size_t kept = std::min(size, l.size);
    for (size_t k = 0; k < kept; ++k) ASSERT_EQ(((uint8_t *)q)[k], l.fill) << i << " byte " << k;
    l.p = q;
  }
  // The block is gone after this call, which is why the loop below starts at 1: freeing entry 0
  // again would be a double free.
  EXPECT_EQ(orzo__vk_tagged_reallocate(a, &id, &tag, live[0].p, 0, 8), nullptr) << "size 0 frees";
  for (size_t i = 1; i < live.size(); ++i) orzo__vk_tagged_free(a, live[i].p);
  // Freeing null has to be accepted without effect; the counter and the heap check below would
  // show damage.
  orzo__vk_tagged_free(a, nullptr);
  EXPECT_EQ(a->used_blocks, 0u);
  EXPECT_TRUE(orzo__tlsf_check(a));
}

// A driver asks for 0 bytes when it copies an empty array (a rendering
// info without colour attachments) and takes null for lack of memory: a
// zero-sized request gets a tagged, aligned block of its own, through the
// allocation and the reallocation of null, and frees like any other.
TEST(VulkanSupport, ZeroSizedRequestsGetABlockOfTheirOwn) {
  LocalAllocator local(1 << 16);
  orzo_tlsf_allocator *a = local.allocator;
  uint32_t id = 7, tag = orzo__renderer_tag(0x16);
  std::vector<void *> blocks;
  for (size_t alignment : {1, 8, 16, 64}) {
    void *p = orzo__vk_tagged_allocate(a, &id, &tag, 0, alignment);
    // Reallocating null acts as an allocation, even with size 0. That differs from size 0 on an
    // existing block, which frees it and returns null.
    void *q = orzo__vk_tagged_reallocate(a, &id, &tag, nullptr, 0, alignment);
    for (void *block : {p, q}) {
      ASSERT_NE(block, nullptr) << alignment;
      EXPECT_EQ(uintptr_t(block) % (alignment < 8 ? 8 : alignment), 0u) << alignment;
      EXPECT_EQ(orzo__vk_allocation_header(block)->tag, tag);
      // Checked before the block is added to the list, so a match can only be an earlier block
      // that was handed out twice.
      EXPECT_EQ(std::count(blocks.begin(), blocks.end(), block), 0) << "each block is distinct";
      blocks.push_back(block);
    }
  }
  // Four alignments with two blocks each give 8 used blocks, so even an empty request takes up a
  // real block.
  EXPECT_EQ(a->used_blocks, blocks.size());
  for (void *block : blocks) orzo__vk_tagged_free(a, block);
  EXPECT_EQ(a->used_blocks, 0u);
  EXPECT_TRUE(orzo__tlsf_check(a));
}

TEST(VulkanSupport, MemoryReportCountsTaggedBlocks) {
  LocalAllocator local(1 << 16);
  orzo_tlsf_allocator *a = local.allocator;
  testing::internal::CaptureStdout();
  // A new region is one single free block. The return value is the number of used blocks, here 0.
  EXPECT_EQ(orzo_PrintMemoryBlocks(a, local.First(), 1, 0, 0), 0u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Current used blocks in ORZO memory\nFree blocks: 1, Used blocks: 0\n"
            "Device allocations: 0, Renderer Allocations: 0, Filter Allocations: 0\n");

  uint32_t id = 1;
  // Three device tags and two renderer tags. Only the first has command 0x07, so it alone passes
  // the filters 2 and 7 used below, which match the second and the top byte of 0x07024E57.
  const uint32_t tags[] = {orzo__device_tag(0x07), orzo__device_tag(0x02), orzo__device_tag(0x02),
                           orzo__renderer_tag(0x08), orzo__renderer_tag(0x12)};
  for (uint32_t tag : tags) ASSERT_NE(orzo__vk_tagged_allocate(a, &id, &tag, 64, 8), nullptr);
  // Taken from the allocator directly, without a header. The fill makes its second word
  // 0xABABABAB, whose low half is not the mark; otherwise bytes left over in the memory would
  // decide how the report classes it.
  void *plain = orzo_tlsf_allocate(a, 64);
  std::memset(plain, 0xAB, 64);
  testing::internal::CaptureStdout();
  // Five tagged blocks and the plain one make 6, so the filters limit what is printed and not what
  // is counted.
  EXPECT_EQ(orzo_PrintMemoryBlocks(a, local.First(), 1, 2, 7), 6u);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Free blocks: 1, Used blocks: 6\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Device allocations: 3, Renderer Allocations: 2, Filter Allocations: 1\n"), std::string::npos);
  // Printed: the one Vulkan block that passes the filters, and the unknown block.
  EXPECT_EQ(CountOf(out, "Vulkan allocation: "), 1u) << out;
  EXPECT_NE(out.find("Category: Device, Command: Command Pool\n"), std::string::npos);
  EXPECT_NE(out.find("Unknown Block - size: 64"), std::string::npos);
}

TEST(VulkanSupport, LayoutMasks) {
  // One row for each layout: the access mask, which is the same on every queue, and the stage mask
  // for three kinds of queue.
  struct Case {
    VkImageLayout layout;
    VkAccessFlags access;
    VkPipelineStageFlags graphics, compute, transfer;
  } const cases[] = {
      {VK_IMAGE_LAYOUT_UNDEFINED, 0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
       VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
       VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
       VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
       VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
       VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
       VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_SHADER_READ_BIT,
       VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
           VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
       VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
           VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
      {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
       VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT},
      {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_MEMORY_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
      {VK_IMAGE_LAYOUT_PREINITIALIZED, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(orzo__layout_access_mask(c.layout), c.access) << c.layout;
    // Vulkan allows only stages that the queue family supports. A colour attachment therefore has
    // its output stage on a graphics queue but falls back to bottom of pipe on the other two, and
    // a shader-read layout loses its vertex and fragment stages on a compute queue and keeps the
    // compute stage.
    EXPECT_EQ(orzo__layout_stage_mask(c.layout, VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT), c.graphics) << c.layout;
    EXPECT_EQ(orzo__layout_stage_mask(c.layout, VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT), c.compute) << c.layout;
    EXPECT_EQ(orzo__layout_stage_mask(c.layout, VK_QUEUE_TRANSFER_BIT), c.transfer) << c.layout;
  }
}

TEST(VulkanSupport, VersionAndDriverRules) {
  EXPECT_EQ(orzo__vk_choose_api_version(VK_MAKE_API_VERSION(0, 1, 2, 198)), uint32_t(VK_API_VERSION_1_2));
  EXPECT_EQ(orzo__vk_choose_api_version(VK_MAKE_API_VERSION(0, 1, 3, 250)), uint32_t(VK_API_VERSION_1_3));
  EXPECT_EQ(orzo__vk_choose_api_version(VK_MAKE_API_VERSION(0, 1, 4, 0)), uint32_t(VK_API_VERSION_1_3));
  EXPECT_EQ(orzo__vk_choose_api_version(VK_MAKE_API_VERSION(0, 1, 1, 4095)), 0u);

  // synchronization2: the extension, or core on 1.3 and later on both sides.
  EXPECT_EQ(orzo__vk_synchronization2_met(0, VK_API_VERSION_1_3, VK_MAKE_API_VERSION(0, 1, 3, 0)), 1);
  // Without the extension, one side below 1.3 is enough to fail, whichever of the two it is.
  EXPECT_EQ(orzo__vk_synchronization2_met(0, VK_API_VERSION_1_2, VK_MAKE_API_VERSION(0, 1, 3, 0)), 0);
  EXPECT_EQ(orzo__vk_synchronization2_met(0, VK_API_VERSION_1_3, VK_MAKE_API_VERSION(0, 1, 2, 200)), 0);
  EXPECT_EQ(orzo__vk_synchronization2_met(1, VK_API_VERSION_1_2, VK_MAKE_API_VERSION(0, 1, 2, 0)), 1);

  // Vendors pack the driver version differently. For 0x10DE the major number starts at bit 22 and
  // the minor at bit 14, printed with two digits, so 5 becomes 05. For 0x8086 the major number
  // starts at bit 14 with the rest below it. The other two rows are read as ordinary Vulkan
  // versions.
  struct Case {
    uint32_t vendor, version;
    const char *text;
  } const cases[] = {
      {0x10DE, (553u << 22) | (50u << 14), "NVIDIA 553.50"},  {0x10DE, (553u << 22) | (5u << 14), "NVIDIA 553.05"},
      {0x8086, (101u << 14) | 5000u, "Intel 101.5000"},       {0x10005, VK_MAKE_API_VERSION(0, 0, 0, 1), "0.0.1"},
      {0x1002, VK_MAKE_API_VERSION(0, 2, 0, 302), "2.0.302"},
  };
  for (const Case &c : cases) {
    char text[64];
    orzo__vk_driver_version_text(c.vendor, c.version, text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(VulkanSupport, PhysicalDeviceChoice) {
  const VkPhysicalDeviceType I = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, D = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU,
                             C = VK_PHYSICAL_DEVICE_TYPE_CPU;
  // The entries of suitable belong to types by position. The result is an index into both, or -1
  // when no device is suitable.
  struct Case {
    std::vector<VkPhysicalDeviceType> types;
    std::vector<int> suitable;
    int chosen;
  } const cases[] = {
      {{I, D}, {1, 1}, 1},  // the discrete GPU, even when listed second
      {{D, I}, {0, 1}, 1},  // an unsuitable discrete GPU is passed over
      {{C, I, I}, {0, 1, 1}, 1},  // no discrete: the first suitable
      {{C}, {1}, 0},
      {{D}, {0}, -1},
      {{I, D}, {0, 0}, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(orzo__vk_choose_physical_device(uint32_t(c.types.size()), c.types.data(), c.suitable.data()), c.chosen);
  // Bits 0xF00 have to be asked for: with nothing requested, 0x1FFFF loses them and becomes
  // 0x1F0FF. In the next case 0x300 is requested but only 0x200 is supported, so 0x200 stays and
  // 0x100 is not added.
  EXPECT_EQ(orzo__vk_enabled_capabilities(0x1FFFF, 0), 0x1F0FFu);
  EXPECT_EQ(orzo__vk_enabled_capabilities(0x1F2FF, 0x300), 0x1F2FFu) << "only the supported opt-in stays";
}

// Fixture for the tests that need a real device: it makes one with no flags set, and skips along
// with its base class.
class VulkanDeviceSupport : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(Make(0), nullptr);
  }
};

TEST_F(VulkanDeviceSupport, FormatSupportAndDepthFormat) {
  // Backend functions are fetched from the device by slot number. The function type named here has
  // to be the one stored in that slot, since the call goes through a plain pointer.
  auto supported = orzo__device_op<orzo_vk_is_format_supported_fn>(device_, ORZO_SLOT_IS_FORMAT_SUPPORTED);
  ASSERT_NE(supported, nullptr);
  EXPECT_EQ(supported(device_, VK_FORMAT_R8G8B8A8_UNORM, 0x8 | 0x20 | 0x80), 1);
  EXPECT_EQ(supported(device_, VK_FORMAT_D32_SFLOAT, 0x40), 1);
  EXPECT_EQ(supported(device_, VK_FORMAT_R8G8B8A8_UNORM, 0x40), 0) << "colour is no depth attachment";
  VkFormatProperties p{};
  // The driver is asked directly, so the expected answer follows the device at hand and is not
  // fixed in the test.
  vkGetPhysicalDeviceFormatProperties(device_->backend->physical_device, VK_FORMAT_R8G8B8A8_UNORM, &p);
  EXPECT_EQ(supported(device_, VK_FORMAT_R8G8B8A8_UNORM, 0x100),
            (p.optimalTilingFeatures & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) ? 1 : 0);

  // Block-compressed formats follow the device's capability bits first.
  uint32_t saved = device_->optional_capabilities;
  // Sets the capability bit by hand. The bit only opens the way: the driver's own format features
  // still decide, so the result is compared with them.
  device_->optional_capabilities = saved | 0x2000;
  int bc_with_bit = supported(device_, VK_FORMAT_BC7_UNORM_BLOCK, 0x8);
  vkGetPhysicalDeviceFormatProperties(device_->backend->physical_device, VK_FORMAT_BC7_UNORM_BLOCK, &p);
  EXPECT_EQ(bc_with_bit, (p.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) ? 1 : 0);
  // Clears 0x2000, 0x4000 and 0x8000 together. Each of the three compressed families must now be
  // refused, whatever the driver says about the format.
  device_->optional_capabilities = saved & ~0xE000u;
  EXPECT_EQ(supported(device_, VK_FORMAT_BC7_UNORM_BLOCK, 0x8), 0);
  EXPECT_EQ(supported(device_, VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, 0x8), 0);
  EXPECT_EQ(supported(device_, VK_FORMAT_ASTC_4x4_UNORM_BLOCK, 0x8), 0);
  // The device gets its own bits back before anything else uses it.
  device_->optional_capabilities = saved;

  auto depth = orzo__device_op<orzo_vk_choose_depth_format_fn>(device_, ORZO_SLOT_CHOOSE_DEPTH_FORMAT);
  EXPECT_EQ(depth(device_), uint32_t(VK_FORMAT_D32_SFLOAT));
  auto samples = orzo__device_op<orzo_vk_max_sample_count_fn>(device_, ORZO_SLOT_MAX_SAMPLE_COUNT);
  uint32_t n = samples(device_);
  // A power of two has a single bit set, so n & (n - 1) is 0: 4 & 3 gives 0, but 6 & 5 gives 4.
  // Zero would pass that test too and is excluded first.
  EXPECT_TRUE(n >= 1 && (n & (n - 1)) == 0) << n;
}

TEST_F(VulkanDeviceSupport, BackendRecords) {
  auto new_image = orzo__device_op<orzo_vk_new_image_record_fn>(device_, ORZO_SLOT_NEW_IMAGE_RECORD);
  orzo_vk_image_record source{};
  // A made-up value, which is only stored and compared and never handed to Vulkan.
  source.image = (VkImage)uintptr_t(0x1234);
  source.format = VK_FORMAT_R8_UNORM;
  source.width = 99;
  source.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // Without an arena the record comes from the device allocator and has to be freed one by one;
  // with an arena, as below, it lies in that memory and goes when the arena is reset.
  orzo_vk_image_record *from_device = new_image(device_, nullptr, &source);
  ASSERT_NE(from_device, nullptr);
  EXPECT_EQ(from_device->image, source.image);
  EXPECT_EQ(from_device->format, uint32_t(VK_FORMAT_R8_UNORM));
  EXPECT_EQ(from_device->width, 0u) << "only the image and the format are taken over";
  EXPECT_EQ(from_device->layout, uint32_t(VK_IMAGE_LAYOUT_UNDEFINED));
  orzo_vk_image_record *from_arena = new_image(device_, &device_->scratch, nullptr);
  ASSERT_NE(from_arena, nullptr);
  EXPECT_GE((unsigned char *)from_arena, device_->scratch.memory);
  EXPECT_LT((unsigned char *)from_arena, device_->scratch.memory + device_->scratch.capacity);

  auto layout = orzo__device_op<orzo_vk_image_layout_fn>(device_, ORZO_SLOT_IMAGE_LAYOUT);
  auto readable = orzo__device_op<orzo_vk_is_image_readable_fn>(device_, ORZO_SLOT_IS_IMAGE_READABLE);
  const std::pair<VkImageLayout, int> cases[] = {
      {VK_IMAGE_LAYOUT_GENERAL, 1},
      {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1},
      {VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_OPTIMAL, 1},
      {VK_IMAGE_LAYOUT_READ_ONLY_OPTIMAL, 1},
      {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0},
      {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0},
      {VK_IMAGE_LAYOUT_UNDEFINED, 0},
  };
  for (auto &c : cases) {
    from_device->layout = c.first;
    EXPECT_EQ(layout(from_device), uint32_t(c.first));
    EXPECT_EQ(readable(from_device), c.second) << c.first;
  }
  // Only the first record may go to orzo_tlsf_free. The one from the scratch arena is no block of
  // that allocator, so the reset on the next line takes care of it.
  orzo_tlsf_free(orzo__device_allocator(device_), from_device);
  orzo__reset_linear_arena(&device_->scratch);

  auto handle = orzo__device_op<orzo_vk_new_handle_record_fn>(device_, ORZO_SLOT_NEW_DEVICE_HANDLE_RECORD_86);
  orzo_vk_handle_record *record = handle(device_);
  ASSERT_NE(record, nullptr);
  // A new record is empty but already knows its device; a null device gives no record at all.
  EXPECT_EQ(record->handle, 0u);
  EXPECT_EQ(record->owner, device_);
  orzo_tlsf_free(orzo__device_allocator(device_), record);
  EXPECT_EQ(handle(nullptr), nullptr);

  // A context's backend: its callbacks use the context's allocator and its
  // own tag words.
  void *block = orzo_AllocateMemory(device_, 1 << 16);
  orzo_memory_owner context;
  // The context gets an allocator of its own inside 64 KiB taken from the device, so its
  // allocations can be counted apart from the device's.
  orzo__init_memory_owner(&context, &device_->memory, orzo_tlsf_create(block, 1 << 16), 1 << 16, block, 1 << 16);
  auto new_context_backend = orzo__device_op<orzo_vk_new_context_backend_fn>(device_, ORZO_SLOT_NEW_CONTEXT_BACKEND);
  orzo_vk_context_backend *backend = new_context_backend(&context);
  ASSERT_NE(backend, nullptr);
  // Vulkan passes pUserData back to every callback, which is how a callback finds the allocator
  // and the tag words of its own context.
  EXPECT_EQ(backend->callbacks.pUserData, backend);
  // Has to come before the callback runs, because the callback stamps the block with whatever tag
  // is current.
  orzo__set_allocation_tag(&backend->current_allocation_id, &backend->current_tag, &backend->next_allocation_id,
                           orzo__renderer_tag(0x08));
  void *p = backend->callbacks.pfnAllocation(backend, 40, 16, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(orzo__vk_allocation_header(p)->tag, 0x08014E57u);
  // At alignment 16 the user area of the block begins 32 bytes before the returned pointer, and
  // orzo_tlsf_block_of needs that start. The block then names the allocator it came from.
  EXPECT_EQ(orzo_tlsf_block_of((char *)p - 32)->allocator, context.allocator);
  p = backend->callbacks.pfnReallocation(backend, p, 4000, 16, VK_SYSTEM_ALLOCATION_SCOPE_OBJECT);
  ASSERT_NE(p, nullptr);
  backend->callbacks.pfnFree(backend, p);
  // The backend record lives in the context's allocator as well, so it has to go before the count
  // can reach 0. The 64 KiB block follows last, since the allocator's own data are in it.
  orzo_tlsf_free(context.allocator, backend);
  EXPECT_EQ(context.allocator->used_blocks, 0u);
  orzo_FreeMemory(device_, block);
}

TEST_F(VulkanDeviceSupport, TimelineSemaphores) {
  auto create = orzo__device_op<orzo_vk_create_timeline_semaphore_fn>(device_, ORZO_SLOT_CREATE_TIMELINE_SEMAPHORE);
  auto destroy = orzo__device_op<orzo_vk_destroy_timeline_semaphore_fn>(device_, ORZO_SLOT_DESTROY_TIMELINE_SEMAPHORE);
  auto wait = orzo__device_op<orzo_vk_wait_timeline_fn>(device_, ORZO_SLOT_WAIT_TIMELINE);
  orzo_execution_timeline timeline{};
  ASSERT_EQ(create(device_, &timeline), 1);
  EXPECT_TRUE(orzo_IsStructType(&timeline, ORZO_STRUCT_TYPE_EXECUTION_TIMELINE));
  EXPECT_EQ(timeline.device, device_);
  // A new timeline stands at 0, so waiting for value 0 succeeds at once. The results are 0 for
  // reached, 1 for timed out and 2 for nothing to wait on.
  EXPECT_EQ(wait(&timeline, 0), 0);
  // Raises the awaited value by hand while nothing signals it, so the next wait can only run into
  // its timeout.
  timeline.value = 3;
  EXPECT_EQ(wait(&timeline, 100), 1);
  VkSemaphoreSignalInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
  signal.semaphore = *timeline.semaphore;
  // Signalled from the CPU without any queue. Vulkan requires the new value to be greater than the
  // current one, here 3 after 0.
  signal.value = 3;
  ASSERT_EQ(vkSignalSemaphore(device_->backend->device, &signal), VK_SUCCESS);
  EXPECT_EQ(wait(&timeline, 100), 0);
  destroy(&timeline);
  // The cleared pointer is what lets a later wait recognise the destroyed timeline.
  EXPECT_EQ(timeline.semaphore, nullptr);
  EXPECT_EQ(wait(&timeline, 0), 2) << "a destroyed timeline cannot be waited on";
}

TEST_F(VulkanDeviceSupport, ReportWithoutTimelineSemaphoresFails) {
  orzo_vk_device_query query;
  // Starts from the real answers of the device, so that after one feature is switched off exactly
  // one line can be reported as missing.
  orzo__vk_query_device(device_, &query);
  ASSERT_EQ(query.features12.timelineSemaphore, VK_TRUE);
  // The log already holds lines from making the device. Remembering its length lets the checks
  // look only at the text added by the report.
  size_t before = Log().size();
  query.features12.timelineSemaphore = VK_FALSE;
  testing::internal::CaptureStdout();
  EXPECT_EQ(orzo__vk_report_compatibility(device_, &query), 0);
  std::string out = testing::internal::GetCapturedStdout();
  std::string log = Log().substr(before);
  EXPECT_EQ(CountOf(log, "MISSING (required)"), 1u) << log;
  EXPECT_NE(log.find("  MISSING (required): timelineSemaphore\n"), std::string::npos);
  EXPECT_NE(log.find("Fatal: GPU does not meet the Orzo minimum spec (see MISSING lines above).\n"), std::string::npos);
  EXPECT_NE(out.find("GPU does not meet the Orzo minimum spec. See the log for the missing feature(s)."),
            std::string::npos);
  // The report also records its result on the device, and a failure has to clear the flag that an
  // earlier success may have set.
  EXPECT_EQ(device_->minimum_spec_met, 0u);

  // The real query passes, with the same report lines.
  orzo__vk_query_device(device_, &query);
  EXPECT_EQ(orzo__vk_report_compatibility(device_, &query), 1);
  EXPECT_EQ(device_->minimum_spec_met, 1u);
}

}  // namespace
