#pragma once

// Temporary files of the tests live under TMPDIR when it is set, else /tmp:
// scripts/test points TMPDIR at a folder of its own and fails when anything
// is left in it. Each test folder goes, with what it holds, at the end of
// its scope, so a test that creates several files removes them all.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace plcmon::testsupport {

// The folder temporary files go in.
inline std::string TempRoot() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// A new folder TempRoot()/PREFIX-XXXXXX, removed with its contents.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "plcmon-test") {
        std::string name = TempRoot() + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr) {
            throw std::runtime_error("mkdtemp " + name + " failed");
        }
        m_path = name;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

} // namespace plcmon::testsupport
