// A temporary folder that a test works in: the current directory while the
// test runs, removed afterwards. The usage files are found by bare names,
// so the tests use real files here.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

  // Makes a file or folder refuse changes until UndoReadOnly or the end of
  // the test. False where this system cannot hold back the current user.
  bool MakeReadOnly(const std::string& name);
  void UndoReadOnly(const std::string& name);

  std::filesystem::path folder_;

 private:
  std::filesystem::path previous_;
  std::vector<std::string> read_only_;
};

// Read-only on this platform: the attribute on Windows (and under Wine, where
// it binds no one, the immutable flag on the Unix side); on Linux the
// immutable flag for root, who is not held back by permissions.
bool SetReadOnly(const std::string& absolute_name, bool on);

// Holds a file open for reading the way another copy of the program does,
// or, shutting out readers, the way any program that may read it can.
class HeldFile {
 public:
  explicit HeldFile(const std::string& name, bool shut_out_readers = false);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  long long handle_;
};

// A small volume mounted over a folder of the sandbox for as long as this
// lives, which Fill leaves without a byte free. Needs root (under Wine too,
// where the mount is made on the Unix side).
class FullVolume {
 public:
  explicit FullVolume(const std::string& folder);
  ~FullVolume();
  FullVolume(const FullVolume&) = delete;
  FullVolume& operator=(const FullVolume&) = delete;

  bool mounted() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // Writes a filler file until the volume refuses more; true when it did.
  bool Fill();

 private:
  std::string folder_;
  std::string why_;
};

}  // namespace daylimit::testing
