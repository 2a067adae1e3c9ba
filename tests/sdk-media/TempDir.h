#pragma once
// A fresh directory under /tmp for one test, removed with its files.
#include <filesystem>
#include <string>

#include <stdlib.h>

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/zq-media-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
  std::string path;
};
