// The two failures the usage code raises: an I/O error carrying the code of
// the failed file operation, and the conversion error of an integer text.
// Both end the handler they happen in and reach the application's error box.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace daylimit {

// NOTE: not a std::runtime_error. Its message is a string of libstdc++'s
// older ABI, and a statically linked Windows exe would carry the whole of
// that second std::string (some 55 KB with what it brings) for it.
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class IoError : public Error {
 public:
  explicit IoError(int code);
  int code() const noexcept { return code_; }
  // No such file, or no such folder on its path: a file that is not there,
  // as opposed to one that cannot be read.
  bool missing() const noexcept { return code_ == kFileNotFound || code_ == kPathNotFound; }

  // Codes of the file routines themselves, beside the operating system's.
  static constexpr int kFileNotFound = 2;
  static constexpr int kPathNotFound = 3;
  static constexpr int kTooManyOpenFiles = 4;
  static constexpr int kAccessDenied = 5;
  static constexpr int kSharingViolation = 32;
  static constexpr int kDiskFullSystem = 112;
  static constexpr int kReadBeyondEnd = 100;
  static constexpr int kDiskFull = 101;
  static constexpr int kInvalidNumericInput = 106;

 private:
  int code_;
};

// The message shown for an I/O error code.
std::string IoErrorMessage(int code);

class ConvertError : public Error {
 public:
  explicit ConvertError(const std::string& text);
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

}  // namespace daylimit
