// Test support: a small library package made with the runtime's package
// writer, for the tests that start the editor program on a library file:
//   Fire (effect): Sparks (emitter, spark.png)
//   Smoke (effect): Puff (emitter, puff.png)
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emberloom.h"
#include "package/package_internal.h"
#include "runtime/library/image_files.h"

// Writes the package at `path` (the runtime is started and ended around the
// write); returns the path.
inline std::string WriteTwoEffectPackage(const std::string &path) {
  const std::vector<uint8_t> spark = image_files::MakePng(16, 16, 6, 1);
  const std::vector<uint8_t> puff = image_files::MakePng(8, 8, 6, 2);
  auto hash = [](const std::vector<uint8_t> &v) { return std::to_string(emb_Hash(nullptr, v.data(), v.size(), 0)); };
  const std::string text = "library_version=3\nfile_version=7\n16776966\nspark.png,0,1,16,16,1," + hash(spark) +
                           "\npuff.png,0,1,8,8,1," + hash(puff) +
                           "\n16776967\n16776960\nname=Fire\n16776962\nname=Sparks\nimage_hash=" + hash(spark) +
                           "\n16776963\n16776961\n16776960\nname=Smoke\n16776962\nname=Puff\nimage_hash=" + hash(puff) +
                           "\n16776963\n16776961\n16776972\n";
  emb_InitialiseMemory(0x1000000, nullptr);
  emb_package *package = emb__create_package(path.c_str());
  EXPECT_TRUE(emb__add_package_data(package, "data.txt", text.data(), text.size()));
  EXPECT_TRUE(emb__add_package_data(package, "spark.png", spark.data(), spark.size()));
  EXPECT_TRUE(emb__add_package_data(package, "puff.png", puff.data(), puff.size()));
  EXPECT_TRUE(emb__save_package_file(package));
  emb__free_package(package);
  emb_EndEmberloom();
  return path;
}
