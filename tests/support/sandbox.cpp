/*
 * Gives each test a fresh temporary folder as its current directory, so bare file names land
 * there. SetUp remembers the previous directory and TearDown goes back to it, lifts any read-only
 * state still recorded and deletes the folder.
 */
#include "support/sandbox.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

namespace daylimit::testing {

namespace fs = std::filesystem;

void SandboxTest::SetUp() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The counter keeps names apart when two tests in one process read the same clock value.
  folder_ = fs::temp_directory_path() /
            ("daylimit-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  fs::create_directories(folder_);
  previous_ = fs::current_path();
  fs::current_path(folder_);
}

void SandboxTest::TearDown() {
  fs::current_path(previous_);
  // Must come before remove_all, which could not delete files that still refuse changes.
  for (const auto& name : read_only_) SetReadOnly(name, false);
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void SandboxTest::WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << "cannot write " << name;
}

std::string SandboxTest::ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool SandboxTest::MakeReadOnly(const std::string& name) {
  // Kept as an absolute path because TearDown undoes it after leaving the folder, when a bare name
  // would point elsewhere.
  const std::string absolute = fs::absolute(name).string();
  if (!SetReadOnly(absolute, true)) return false;
  read_only_.push_back(absolute);
  return true;
}

void SandboxTest::UndoReadOnly(const std::string& name) {
  const std::string absolute = fs::absolute(name).string();
  SetReadOnly(absolute, false);
  // Drops every entry for this path, so TearDown does not undo it again.
  read_only_.erase(std::remove(read_only_.begin(), read_only_.end(), absolute), read_only_.end());
}

bool SandboxTest::Exists(const std::string& name) { return fs::exists(name); }

std::string SandboxTest::Listing() const {
  // directory_iterator gives no fixed order; the set sorts the names, so b.txt and a.txt are
  // listed as "a.txt b.txt", and an empty folder gives an empty string.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.insert(entry.path().filename().string());
  std::string listing;
  for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

}  // namespace daylimit::testing
