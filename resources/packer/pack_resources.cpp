// The build-time packer of "resources.pkg": every NAME=FILE argument becomes
// one package entry named NAME holding the bytes of FILE. The package is
// written beside the old one and replaces it only when complete.
//
//   emb_pack_resources OUTPUT [NAME=FILE]...
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emberloom.h"
#include "package/package_internal.h"

namespace {

bool read_file(const std::string &path, std::vector<char> *bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// Stops at the first bad argument and saves only while status is still 0, so a failed argument
// never reaches the write. With OUTPUT alone the loop does not run and a package without entries
// is saved.
int pack(int argc, char **argv) {
  emb_package *package = emb__create_package(argv[1]);
  if (!package) {
    std::fprintf(stderr, "emb_pack_resources: out of memory\n");
    return 1;
  }
  int status = 0;
  for (int i = 2; i < argc && status == 0; ++i) {
    const char *equals = std::strchr(argv[i], '=');
    // The first equals sign splits the argument, so a path may contain one but a name cannot:
    // a=b=c stores file b=c as entry a. An empty name or an empty path is refused.
    if (!equals || equals == argv[i] || !equals[1]) {
      std::fprintf(stderr, "emb_pack_resources: \"%s\" is not NAME=FILE\n", argv[i]);
      status = 1;
      break;
    }
    std::string name(argv[i], size_t(equals - argv[i]));
    std::vector<char> bytes;
    if (!read_file(equals + 1, &bytes)) {
      std::fprintf(stderr, "emb_pack_resources: cannot read %s\n", equals + 1);
      status = 1;
    } else if (emb__file_in_package(package, name.c_str())) {
      std::fprintf(stderr, "emb_pack_resources: the entry %s is given twice\n", name.c_str());
      status = 1;
    } else if (!emb__add_package_data(package, name.c_str(), bytes.data(), bytes.size())) {
      std::fprintf(stderr, "emb_pack_resources: cannot add %s\n", name.c_str());
      status = 1;
    }
  }
  if (status == 0 && !emb__save_package_file(package)) {
    std::fprintf(stderr, "emb_pack_resources: cannot write %s\n", argv[1]);
    status = 1;
  }
  // Errors set status instead of returning, so that every path after creation frees the package
  // here.
  emb__free_package(package);
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: emb_pack_resources OUTPUT [NAME=FILE]...\n");
    return 2;
  }
  // The runtime is started before pack creates its package and ended after pack has freed it. A
  // usage error returns 2 before this point, while a failed pack returns 1.
  emb_InitialiseMemory(size_t(64) << 20, nullptr);
  int status = pack(argc, argv);
  emb_EndEmberloom();
  return status;
}
