// The real System of the platform the program is built for. The usage code
// sees only System; this class is implemented once per platform
// (posix/native_system_posix.cpp, win32/native_system_win32.cpp).
#pragma once

#include "usage/system.h"

namespace daylimit {

// How the files are held while they are read or written. The window holds
// its usage files against a second copy of itself. The guard holds nothing
// and is held up by nothing: a file a user can read is a file a user can
// lock, so on Linux it takes no advisory lock (on Windows its own files lie
// where no user can open them).
enum class FileHolding { kShared, kNone };

class NativeSystem : public System {
 public:
  explicit NativeSystem(FileHolding holding = FileHolding::kShared) : holding_(holding) {}
  std::uint32_t UptimeMilliseconds() override;
  CalendarDate LocalDate() override;
  DateFormat ShortDateFormat() override;
  bool FileExists(const std::string& name) override;
  std::unique_ptr<InputFile> OpenForReading(const std::string& name) override;
  void CreateEmptyFile(const std::string& name) override;
  void ReplaceFileContents(const std::string& name, const std::string& bytes) override;
  void WriteInPlace(const std::string& name, const std::string& bytes) override;
  void RequestShutdown(void* owner_window, const std::string& warning) override;

 protected:
  FileHolding holding() const { return holding_; }

 private:
  FileHolding holding_;
};

}  // namespace daylimit
