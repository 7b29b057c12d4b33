// The System with record.txt in the guard's state folder: the usage steps
// find the record by its bare name, as the status window does in its
// current folder, while the guard keeps it where only the system can write.
#pragma once

#include <string>

#include "usage/system.h"

namespace daylimit {

class StateFolderSystem : public System {
 public:
  // record_path: record.txt in the state folder; the temporary file of a
  // save goes beside it.
  StateFolderSystem(System& system, std::string record_path)
      : system_(system), record_path_(std::move(record_path)) {}

  std::uint32_t UptimeMilliseconds() override { return system_.UptimeMilliseconds(); }
  CalendarDate LocalDate() override { return system_.LocalDate(); }
  DateFormat ShortDateFormat() override { return system_.ShortDateFormat(); }
  bool FileExists(const std::string& name) override { return system_.FileExists(Path(name)); }
  std::unique_ptr<InputFile> OpenForReading(const std::string& name) override {
    return system_.OpenForReading(Path(name));
  }
  void CreateEmptyFile(const std::string& name) override { system_.CreateEmptyFile(Path(name)); }
  void ReplaceFileContents(const std::string& name, const std::string& bytes) override {
    system_.ReplaceFileContents(Path(name), bytes);
  }
  void WriteInPlace(const std::string& name, const std::string& bytes) override {
    system_.WriteInPlace(Path(name), bytes);
  }
  void RequestShutdown(void* owner_window, const std::string& warning) override {
    system_.RequestShutdown(owner_window, warning);
  }

 private:
  std::string Path(const std::string& name) const;

  System& system_;
  const std::string record_path_;
};

}  // namespace daylimit
