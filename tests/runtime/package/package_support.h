// Shared helpers of the package tests: a runtime context per test whose
// shutdown must be clean, a scratch folder, and a builder that lays package
// bytes out by hand (independently of the runtime's writer), so that tests can
// state exact file contents and damage them field by field.
#pragma once

#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "package/package_internal.h"
#include "support/runtime_fixture.h"
#include "support/scratch_folder.h"
#include "text/text_internal.h"

// The package tests' scratch folder, "emb_package_XXXXXX".
struct PackageScratchFolder : ScratchFolder {
  PackageScratchFolder() : ScratchFolder("emb_package") {}
};

// Little-endian field writers.
inline void PutU32(std::string *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}
inline void PutU64(std::string *out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}
inline uint32_t GetU32(const std::string &in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in[at + i])) << (8 * i);
  return v;
}
inline uint64_t GetU64(const std::string &in, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= uint64_t(uint8_t(in[at + i])) << (8 * i);
  return v;
}

// Builds package bytes by hand: entries are laid out from offset 64 in the
// order given; the inventory records may then be edited before Bytes().
struct PackageBuilder {
  struct Record {
    std::string name;  // stored bytes without the NUL
    uint32_t name_length;  // stored length (normally name.size() + 1)
    bool with_nul = true;  // whether the NUL is stored after the name
    uint64_t size;
    uint64_t offset;
  };
  std::string magic = "EMB!";
  uint32_t file_version = 7;
  uint32_t library_version = 0;
  uint64_t caller_value = 0;
  std::string inventory_magic = "INV!";
  std::string data;  // the entry data, from offset 64
  std::vector<Record> records;
  int64_t count_override = -1;  // stored count instead of records.size()

  PackageBuilder &Add(const std::string &name, const std::string &bytes) {
    records.push_back({name, uint32_t(name.size() + 1), true, bytes.size(), 64 + data.size()});
    data += bytes;
    return *this;
  }
  uint64_t InventoryOffset() const { return 64 + data.size(); }

  std::string Header(uint64_t inventory_offset) const {
    std::string out = magic.substr(0, 4);
    PutU32(&out, file_version);
    PutU32(&out, 0);
    PutU32(&out, library_version);
    PutU64(&out, inventory_offset);
    PutU64(&out, caller_value);
    out.append(32, '\0');
    return out;
  }
  std::string Bytes() const {
    std::string out = Header(InventoryOffset()) + data + inventory_magic;
    PutU32(&out, count_override >= 0 ? uint32_t(count_override) : uint32_t(records.size()));
    for (const Record &r : records) {
      PutU32(&out, r.name_length);
      out += r.name;
      if (r.with_nul) out.push_back('\0');
      PutU64(&out, r.size);
      PutU64(&out, r.offset);
    }
    return out;
  }
};

class PackageTest : public RuntimeTest {
 protected:
  PackageTest() { require_clean_shutdown = true; }

  void TearDown() override {
    for (emb_package *p : packages_) emb__free_package(p);
    for (emb_stream *s : streams_) s->Destroy();
    packages_.clear();
    streams_.clear();
    RuntimeTest::TearDown();
  }

  // A package freed at the end of the test.
  emb_package *New(const std::string &path = "") {
    emb_package *p = emb__create_package(path.c_str());
    EXPECT_NE(p, nullptr);
    if (p) packages_.push_back(p);
    return p;
  }
  void Free(emb_package *p) {
    for (size_t i = 0; i < packages_.size(); ++i)
      if (packages_[i] == p) packages_.erase(packages_.begin() + long(i));
    emb__free_package(p);
  }
  emb_stream *Keep(emb_stream *s) {
    if (s) streams_.push_back(s);
    return s;
  }

  static void Add(emb_package *p, const std::string &name, const std::string &bytes) {
    ASSERT_TRUE(emb__add_package_data(p, name.c_str(), bytes.data(), bytes.size())) << name;
  }

  // A runtime stream holding the bytes, freed at the end of the test.
  emb_stream *StreamOf(const std::string &bytes) {
    emb_stream *s = Keep(emb__create_stream());
    EXPECT_NE(s, nullptr);
    if (s && !bytes.empty()) {
      EXPECT_TRUE(s->Assign(bytes.data(), bytes.size()));
    }
    return s;
  }

  // Reads the bytes into a new package through the memory reader.
  emb_package *ReadBytes(const std::string &bytes, uint32_t *result) {
    emb_package *p = New();
    *result = emb__load_package_stream(StreamOf(bytes), p);
    return p;
  }

  static std::string StreamBytes(const emb_stream *s) {
    if (!s || !s->data || s->size <= 0) return std::string();
    return std::string(s->data, size_t(s->size));
  }

  // The loaded data of the named entry, or "<absent>".
  static std::string EntryData(emb_package *p, const std::string &name) {
    emb_package_entry *e = emb__get_package_entry(p, name.c_str());
    if (!e) return "<absent>";
    return StreamBytes(&e->data);
  }

  static bool IsLoaded(const emb_package_entry *e) { return e->data.size >= 0 && uint64_t(e->data.size) == e->size; }

  // The stored entry of that name, loaded or not (null when absent).
  static emb_package_entry *Stored(emb_package *p, const std::string &name) {
    return p->entries.Find(XXH64(name.data(), name.size(), 0));
  }

  std::vector<emb_package *> packages_;
  std::vector<emb_stream *> streams_;
};
