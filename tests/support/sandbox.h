// A temporary folder that a test works in: the current directory while the
// test runs, removed afterwards. The usage files are found by bare names,
// so the tests use real files here.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace daylimit::testing {

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static void WriteBytes(const std::string& name, const std::string& bytes);
  static std::string ReadBytes(const std::string& name);
  static bool Exists(const std::string& name);
  // Names in the folder, sorted.
  std::string Listing() const;

  std::filesystem::path folder_;

 private:
  std::filesystem::path previous_;
};

// Makes a file or folder refuse changes (read-only; on Linux immutable, which
// holds even for root). Returns false where this system cannot, or where the
// current user is not held back by it.
bool MakeReadOnly(const std::string& name);
void UndoReadOnly(const std::string& name);

// Holds a file open for reading the way another copy of the program does.
class HeldFile {
 public:
  explicit HeldFile(const std::string& name);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  long long handle_;
};

}  // namespace daylimit::testing
