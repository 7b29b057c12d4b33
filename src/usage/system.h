// Everything the usage code needs from the operating system, as plain values.
// One implementation per platform (src/platform/); tests replace the clock,
// the date and the shutdown tool and keep the real files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace daylimit {

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1..12
  int day = 0;    // 1..31
  int weekday = 0;  // 0 = Sunday
};

// The user's short date format. An empty pattern means the settings give
// none; a separator that is not one byte is not used.
struct DateFormat {
  std::string short_date_pattern;
  std::string date_separator;
  std::array<std::string, 12> short_month_names;
  std::array<std::string, 12> long_month_names;
  std::array<std::string, 7> short_day_names;  // Sunday first
  std::array<std::string, 7> long_day_names;
};

// A file open for reading. It holds the file with read sharing only until it
// is destroyed.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes; 0 at the end of the file. Throws IoError.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class System {
 public:
  virtual ~System() = default;

  // Milliseconds the computer has been running since it started, leaving out
  // time asleep, cut to 32 bits (it wraps after about 49.7 days).
  virtual std::uint32_t UptimeMilliseconds() = 0;

  virtual CalendarDate LocalDate() = 0;
  virtual DateFormat ShortDateFormat() = 0;

  // File names are bare names relative to the current directory. Every
  // failure throws IoError with the system's code.
  // True when a file (not a directory) of that name exists.
  virtual bool FileExists(const std::string& name) = 0;
  virtual std::unique_ptr<InputFile> OpenForReading(const std::string& name) = 0;
  // Opens the file for writing, creating or emptying it, and closes it.
  virtual void CreateEmptyFile(const std::string& name) = 0;
  // Replaces the whole file with bytes, all or nothing: on failure the old
  // file is untouched and no temporary file is left behind.
  virtual void ReplaceFileContents(const std::string& name, const std::string& bytes) = 0;
  // Writes bytes over the start of the file in place, creating it when it is
  // missing, and flushes them to the disk. A file already as long as bytes
  // takes no new space, so the write succeeds on a full volume; a torn write
  // leaves the old bytes after the point it reached.
  virtual void WriteInPlace(const std::string& name, const std::string& bytes) = 0;

  // Starts the system's shutdown tool with the warning (UTF-8) and does not
  // wait for it; failures to start it are not reported.
  virtual void RequestShutdown(void* owner_window, const std::string& warning) = 0;
};

}  // namespace daylimit
