// advpack: packs a folder into one ".pac" archive, or lists an archive.
//
//   advpack OUT.pac FOLDER     every file below FOLDER, named by its path
//                              relative to FOLDER ("\" between folders)
//   advpack --list IN.pac      one line per member: offset, size, name
//
// File names on disk are UTF-8; inside the archive they are CP932, so a name
// that CP932 cannot spell is refused.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/qel/pac_archive.h"
#include "platform/win32/codepage.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] = "usage: advpack OUT.pac FOLDER\n       advpack --list IN.pac\n";

// Asked for, the usage is the answer; given wrong arguments, it is an error.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int List(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "advpack: cannot open %s\n", path);
    return 1;
  }
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qel::PacIndex index;
  std::string error;
  if (!qel::PacParseIndex(data, data.size(), index, error)) {
    std::fprintf(stderr, "advpack: %s: %s\n", path, error.c_str());
    return 1;
  }
  for (const auto& e : index.entries)
    std::printf("%10u %10u %s\n", e.offset, e.size, win32::Cp932ToUtf8Lossy(e.name).c_str());
  return 0;
}

int Pack(const char* out, const char* folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    std::fprintf(stderr, "advpack: %s is not a folder\n", folder);
    return 1;
  }
  std::vector<qel::PacSource> members;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string relative = fs::relative(it->path(), folder, ec).generic_string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    qel::PacSource source;
    if (!win32::Utf8ToCp932(relative, source.name)) {
      std::fprintf(stderr, "advpack: %s: the name has characters CP932 cannot spell\n", relative.c_str());
      return 1;
    }
    source.realPath = it->path().string();
    members.push_back(std::move(source));
  }
  if (ec) {
    std::fprintf(stderr, "advpack: cannot read %s: %s\n", folder, ec.message().c_str());
    return 1;
  }
  // Byte order of the names: the same folder always packs to the same bytes.
  std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string error;
  if (!qel::PacWrite(out, members, error)) {
    std::fprintf(stderr, "advpack: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--list") return List(argv[2]);
  if (argc == 3 && argv[1][0] != '-') return Pack(argv[1], argv[2]);
  return Usage();
}
